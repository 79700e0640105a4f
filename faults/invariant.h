// Invariants that a broken fast path would violate long before it printed
// anything implausible: the test and sanitizer builds compile the checks in
// (KNAPSACK_CHECK_INVARIANTS), so that such a path fails at the step that
// breaks one, not at a comparison of outputs that happens to agree. The
// release build and the package leave them out; a check must never change
// what a correct run does.
#pragma once

#if defined(KNAPSACK_CHECK_INVARIANTS) && KNAPSACK_CHECK_INVARIANTS
#include <cstdio>
#include <cstdlib>

namespace faults {

/// Ends the process at once, without the failure report (which would write
/// held-back output and so hide where the run went wrong), with SIGABRT's
/// status: a run that breaks an invariant never looks like one that failed.
[[noreturn]] inline void InvariantBroken(const char* what, const char* file, int line) {
  std::fprintf(stderr, "invariant broken at %s:%d: %s\n", file, line, what);
  std::abort();
}

}  // namespace faults

#define KNAPSACK_INVARIANT(condition, what) \
  ((condition) ? static_cast<void>(0) : ::faults::InvariantBroken(what, __FILE__, __LINE__))
#else
#define KNAPSACK_INVARIANT(condition, what) static_cast<void>(sizeof((condition) ? 1 : 0))
#endif

// The two programs that whole-run tests hold to each other, as the
// environment names them: KNAPSACK_EXE (default: the build's knapsack) and
// KNAPSACK_STRAIGHTFORWARD_EXE (default: knapsack_straightforward beside
// KNAPSACK_EXE, with its extension, or the build's own). A test that
// includes this defines KNAPSACK_DEFAULT_EXE and
// KNAPSACK_DEFAULT_STRAIGHTFORWARD_EXE.
#pragma once

#include <cstdlib>
#include <string>

namespace testing_support {

inline std::string Env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : fallback;
}

inline std::string FastProgram() { return Env("KNAPSACK_EXE", KNAPSACK_DEFAULT_EXE); }

inline std::string StraightforwardProgram() {
  const std::string named = Env("KNAPSACK_STRAIGHTFORWARD_EXE", "");
  if (!named.empty()) return named;
  const std::string fast = Env("KNAPSACK_EXE", "");
  if (fast.empty()) return KNAPSACK_DEFAULT_STRAIGHTFORWARD_EXE;
  const std::size_t slash = fast.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : fast.substr(0, slash + 1);
  const std::size_t dot = fast.rfind('.');
  const std::string extension = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? ""
                                                                                                         : fast.substr(dot);
  return dir + "knapsack_straightforward" + extension;
}

}  // namespace testing_support

// A few threads that share the steps of one partition.
#include "knapsack/team.h"

#include <new>
#include <system_error>

namespace knapsack {

namespace {

constexpr std::uint64_t kTasksMask = 0xFFFFFFFF;

}  // namespace

Team::Team(int threads, bool helpers_fail) {
  if (helpers_fail || threads < 2) return;
  try {
    helpers_.reserve(static_cast<std::size_t>(threads - 1));
    for (int k = 1; k < threads; ++k) helpers_.emplace_back([this] { Help(); });
  } catch (const std::system_error&) {
    // No more threads to be had: the steps are shared by those there are.
  } catch (const std::bad_alloc&) {
  }
}

Team::~Team() {
  over_.store(true, std::memory_order_release);
  for (std::thread& helper : helpers_) helper.join();
}

void Team::RunStep(std::int32_t count, const Step& step, bool last) {
  if (last) over_.store(true, std::memory_order_release);
  if (count <= 0) return;
  done_.store(0, std::memory_order_relaxed);
  step_.store(&step, std::memory_order_relaxed);
  ++steps_;
  const std::uint64_t ticket = (std::uint64_t{steps_} << 32) | static_cast<std::uint32_t>(count);
  ticket_.store(ticket, std::memory_order_release);
  DoTasks(ticket);
  // Helpers still in a task: each of them is running, not starting.
  while (done_.load(std::memory_order_acquire) < count) std::this_thread::yield();
}

// Claims and runs tasks of the ticket's step until none is left.
void Team::DoTasks(std::uint64_t ticket) {
  const std::uint64_t step_number = ticket >> 32;
  while ((ticket >> 32) == step_number && (ticket & kTasksMask) != 0) {
    if (!ticket_.compare_exchange_weak(ticket, ticket - 1, std::memory_order_acquire, std::memory_order_acquire)) {
      continue;
    }
    step_.load(std::memory_order_relaxed)->Do(static_cast<std::int32_t>((ticket & kTasksMask) - 1));
    done_.fetch_add(1, std::memory_order_release);
    ticket = ticket_.load(std::memory_order_acquire);
  }
}

// Between steps the caller works alone for microseconds: a helper yields
// its core and looks again rather than sleeping. Once no step is to come,
// it ends as soon as it finds no task (a helper that sees over_ before the
// last step is published ends without it: fewer threads, same result).
void Team::Help() {
  for (;;) {
    const bool over = over_.load(std::memory_order_acquire);
    const std::uint64_t ticket = ticket_.load(std::memory_order_acquire);
    if ((ticket & kTasksMask) != 0) {
      DoTasks(ticket);
    } else if (over) {
      return;
    } else {
      std::this_thread::yield();
    }
  }
}

}  // namespace knapsack

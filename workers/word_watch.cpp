// Waiting on a word: the bounded spin and the sleep.
#include "workers/word_watch.h"

#include <chrono>
#include <thread>

namespace workers {

// Batches from a pipe follow one another every tenth of a millisecond or so,
// and a core that went to sleep takes about as long again to wake up: a
// waiter spins first, for at most kSpinFor. Spinning yields the core, so
// that a thread that has work there (the process that writes the pipe, on
// two cores) gets it at once. Sleep is a condition variable of its own
// rather than std::atomic's wait: built with MinGW, the Windows program's
// helpers were seen asleep for good in that wait.
WordWatch::Awaited WordWatch::Await(const std::atomic<std::uint32_t>& word, std::uint32_t old, bool spin) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kSpinFor = std::chrono::microseconds(300);
  std::uint32_t now = word.load();
  if (now != old) return {now, false};
  const Clock::time_point until = Clock::now() + kSpinFor;
  if (spin) {
    do {
      std::this_thread::yield();
      now = word.load();
    } while (now == old && Clock::now() < until);
    if (now != old) return {now, false};
  }
  {
    std::unique_lock<std::mutex> lock(mutex_);
    ++sleeping_;
    // A change made after this count was raised finds it raised, and takes
    // the lock before it notifies: it cannot fall between check and sleep.
    while ((now = word.load()) == old) woken_.wait(lock);
    --sleeping_;
  }
  return {now, Clock::now() >= until};
}

void WordWatch::Changed() {
  if (sleeping_.load() == 0) return;
  { std::lock_guard<std::mutex> lock(mutex_); }
  woken_.notify_all();
}

}  // namespace workers

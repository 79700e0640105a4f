// The helper pool: its threads' loop, and waiting on words.
#include "app/helper_pool.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <system_error>

#include "arith/fpu.h"
#include "platform/platform.h"

namespace app {

// Batches from a pipe follow one another every tenth of a millisecond or so,
// and a core that went to sleep takes about as long again to wake up: a
// waiter spins first. Spinning yields the core, so that a thread that has
// work there (the process that writes the pipe, on two cores) gets it at
// once. Sleep is a condition variable of its own rather than std::atomic's
// wait: built with MinGW, the Windows program's helpers were seen asleep for
// good in that wait.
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

HelperPool::HelperPool(unsigned helpers) : wakes_(new Wake[helpers]) {
  try {
    threads_.reserve(helpers);
    for (unsigned id = 0; id < helpers; ++id) threads_.emplace_back([this, id] { Loop(id); });
  } catch (const std::system_error&) {
    // Fewer helpers: the caller does the rest.
  } catch (const std::bad_alloc&) {
  }
}

HelperPool::~HelperPool() {
  stop_generation_ = ++generation_;
  stop_.store(true, std::memory_order_release);
  WakeChildren(kCaller, stop_generation_, threads_.size());
  for (std::thread& t : threads_) t.join();
}

std::size_t HelperPool::Awake() const {
  std::size_t asleep = 0;
  for (std::size_t id = 0; id < threads_.size(); ++id) asleep += static_cast<std::size_t>(wakes_[id].watch.Sleeping());
  return threads_.size() - std::min(asleep, threads_.size());
}

void HelperPool::Start(std::size_t count, Job& job) {
  job_ = &job;
  tasks_ = static_cast<std::uint32_t>(count);
  done_.store(0, std::memory_order_relaxed);
  ++generation_;
  ticket_.store((std::uint64_t{generation_} << 32) | tasks_, std::memory_order_release);
  WakeHelpers(count);
}

void HelperPool::Wait() {
  RunTasks(false);
  for (std::uint32_t done = done_.load(std::memory_order_acquire); done != tasks_;) {
    done = watch_.AwaitChange(done_, done);
  }
}

void HelperPool::RunTasks(bool helper) noexcept {
  std::uint64_t ticket = ticket_.load(std::memory_order_acquire);
  while ((ticket & 0xFFFFFFFF) != 0) {
    if (!ticket_.compare_exchange_weak(ticket, ticket - 1, std::memory_order_acquire, std::memory_order_acquire)) {
      continue;
    }
    const std::uint32_t tasks = tasks_;
    const std::span<std::byte> later = job_->Run(tasks - static_cast<std::uint32_t>(ticket & 0xFFFFFFFF));
    if (done_.fetch_add(1, std::memory_order_release) + 1 == tasks) watch_.Changed();
    // The first write to each page stops its thread in the system, and a
    // batch waits for its slowest chunk: pages the next batch will likely
    // write are backed here, while the caller writes the prompts and reads
    // on (see docs/performance.md).
    if (helper && !later.empty()) (void)platform::PrepareForWriting(later.data(), later.size());
    ticket = ticket_.load(std::memory_order_acquire);
  }
}

// A wake-up costs the waker a system call and, on a virtual machine, an
// interrupt sent to the sleeper's core: about 15 us each here. The caller
// wakes two helpers and each helper two more before its own work, so that
// the last of 14 starts after four wake-ups rather than fourteen, and the
// caller is free for its own chunk at once.
void HelperPool::WakeHelpers(std::size_t count) {
  const std::size_t woken = std::min(count, threads_.size());
  woken_.store(woken, std::memory_order_relaxed);
  WakeChildren(kCaller, generation_, woken);
}

// Each word has one writer (the caller for helpers 0 and 1, else the
// helper above it), which stores the generations it sees in the order it
// sees them: a word never goes back to an earlier generation, even when
// the writer was woken late for an earlier batch.
void HelperPool::WakeChildren(std::size_t parent, std::uint32_t generation, std::size_t woken) {
  // Helper i wakes 2i + 2 and 2i + 3; the caller, 0 and 1.
  const std::size_t first = parent == kCaller ? 0 : 2 * parent + 2;
  for (std::size_t id = first; id < first + 2 && id < woken; ++id) {
    wakes_[id].generation.store(generation);
    wakes_[id].watch.Changed();
  }
}

void HelperPool::Loop(std::size_t id) noexcept {
  // A new thread may start with another precision (53 bits on Windows).
  arith::SetUpFloatingPoint();
  std::uint32_t seen = 0;
  bool spin = true;
  for (;;) {
    const WordWatch::Awaited next = wakes_[id].watch.Await(wakes_[id].generation, seen, spin);
    seen = next.value;
    // Batches come at the pace of whatever makes them: a pipe's writer
    // refills it within the spin, while a file's batches are paced by the
    // caller's own work between them (its prompts, stitching and the next
    // read), longer than the spin. A batch that came only after a sleep
    // will likely be followed as late, and spinning for it would only take
    // the core from other work.
    spin = !next.long_wait;
    // Woken late for an earlier batch, a helper may find the stop already
    // set: it passes the stop on to every helper below it before it ends.
    if (stop_.load(std::memory_order_acquire)) {
      WakeChildren(id, stop_generation_, threads_.size());
      return;
    }
    WakeChildren(id, seen, woken_.load(std::memory_order_relaxed));
    RunTasks(true);
  }
}

}  // namespace app

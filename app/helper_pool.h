// A small pool of helper threads that wait for jobs between batches, so that
// a batch costs no thread starts, and the waits on words they share.
//
// Who writes what, and what orders it:
// - Start (caller's thread) writes job_, tasks_ and done_, publishes the
//   tasks in ticket_ (release), then wakes helpers 0 and 1; a helper that
//   sees its word change wakes the two below it in the tree. Tasks are
//   claimed from ticket_ (acquire), by whichever thread is running: a
//   helper reads job_ and tasks_ only after a claim succeeds, and the
//   caller changes them only after Wait, when every task claimed is done,
//   so a claim always finds the job it was published with alive.
// - A task writes only what its job gives it, then counts itself in done_
//   (release); Wait (caller) claims what is left itself and returns once
//   done_ counts every task (acquire): from then on the caller may read
//   everything the tasks wrote. After that count the helper touches neither
//   the job nor the pool's fields but its own wake word: it only has the
//   system back the memory Run named (the caller may write there at once,
//   as the system keeps the contents).
// - WordWatch: a waiter raises its sleeping count and then loads the word; a
//   changer stores the word and then loads the count. Both pairs are
//   sequentially consistent operations (the atomics' default order): with any
//   weaker order each side could miss the other's store, and a waiter would
//   sleep through the change.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace app {

/// Waits for words to change: a spin that yields the core, then a sleep on
/// a condition variable of its own.
class WordWatch {
 public:
  /// Waits until `word` no longer holds `old`; returns what it holds then.
  std::uint32_t AwaitChange(const std::atomic<std::uint32_t>& word, std::uint32_t old) {
    return Await(word, old, true).value;
  }
  struct Awaited {
    std::uint32_t value;  // what the word holds
    bool long_wait;       // the change came only after the spin would have ended
  };
  /// AwaitChange; with `spin` false it sleeps at once.
  Awaited Await(const std::atomic<std::uint32_t>& word, std::uint32_t old, bool spin);
  /// To be called after every change of a word that may be awaited here.
  void Changed();
  /// Threads asleep in Await now (as they stood a moment ago).
  int Sleeping() const { return sleeping_.load(std::memory_order_relaxed); }

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  std::atomic<int> sleeping_{0};
};

class HelperPool {
 public:
  /// Tasks 0..count-1, each run once by whichever thread claims it first.
  class Job {
   public:
    /// Waited for by Wait(). Returns memory for a helper to have backed
    /// once the task counts as done, while the caller goes on (may be
    /// empty; the caller itself skips it).
    virtual std::span<std::byte> Run(std::size_t task) noexcept = 0;

   protected:
    ~Job() = default;
  };

  /// Starts up to `helpers` threads; Size() tells how many did start (fewer
  /// when the system refuses threads or memory).
  explicit HelperPool(unsigned helpers);
  ~HelperPool();
  HelperPool(const HelperPool&) = delete;
  HelperPool& operator=(const HelperPool&) = delete;

  std::size_t Size() const { return threads_.size(); }
  /// Helpers not asleep now: working, spinning for the next batch or
  /// having pages backed, so perhaps among the machine's ready threads.
  std::size_t Awake() const;
  /// The watch on which the jobs may await each other's words.
  WordWatch& watch() { return watch_; }

  /// Offers tasks 0..count-1 of `job` and wakes up to `count` helpers.
  /// Tasks are claimed in order: a task claimed finds every task before it
  /// claimed already, by a thread that is running it.
  void Start(std::size_t count, Job& job);
  /// Runs the tasks no helper has claimed, and returns when every task is
  /// done: it never waits for a helper the system has yet to run.
  void Wait();

 private:
  // One cache line each: a helper spinning on its word does not slow the
  // others' words down. Each with a sleep of its own, too: a helper left idle
  // by small batches sleeps, and the other words' changes, made many times a
  // batch, must not wake it each time.
  struct alignas(64) Wake {
    std::atomic<std::uint32_t> generation{0};
    WordWatch watch;
  };

  static constexpr std::size_t kCaller = SIZE_MAX;
  void WakeHelpers(std::size_t count);
  void WakeChildren(std::size_t parent, std::uint32_t generation, std::size_t woken);
  void Loop(std::size_t id) noexcept;
  // Claims and runs tasks until none is left; a helper has what a task
  // named backed after counting it done.
  void RunTasks(bool helper) noexcept;

  WordWatch watch_;
  std::unique_ptr<Wake[]> wakes_;
  // The tasks' generation (high half) and how many are unclaimed (low half).
  std::atomic<std::uint64_t> ticket_{0};
  std::atomic<std::uint32_t> done_{0};
  std::atomic<bool> stop_{false};
  std::uint32_t stop_generation_ = 0;  // written before stop_, read after it
  std::uint32_t generation_ = 0;
  // Helpers the generation wakes. Atomic: a helper woken late for an
  // earlier batch may read it as the caller writes it for the next one,
  // and then wakes the next one's children: no harm, as every task is
  // claimed through ticket_.
  std::atomic<std::size_t> woken_{0};
  std::uint32_t tasks_ = 0;
  Job* job_ = nullptr;
  std::vector<std::thread> threads_;
};

}  // namespace app

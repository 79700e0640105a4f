// The run's threads: one pool of helpers for the whole run, the two ways to
// hand them work (a parallel loop and a queue of ranges), the one place that
// decides how many helpers a hand-off wakes, and the waits the tasks make on
// each other's words.
//
// Who writes what, and what orders it:
// - The pool's lock (mutex_) guards the free loop slots, the queues' rings
//   and counts, the load look, the start of the helpers and every offer.
// - A helper's state is idle, offered or busy. An offer (a loop slot with
//   its generation, or a queue, and the helpers it wakes in turn) is given
//   under the lock to a helper that is idle, or busy in a loop with no task
//   left to claim (a compare-and-swap from busy, which the helper may be
//   leaving for idle at that moment), by the thread that marks it offered.
//   That thread writes the offer, then bumps the helper's wake word
//   (sequentially consistent, see WordWatch); the helper reads the offer
//   only after it sees the bump, copies it while still offered, then marks
//   itself busy. It marks itself idle again without the lock (so that the
//   helpers coming back from a batch do not queue for it): at its loop's
//   last claim (it may then still be finishing a task's work after
//   TaskEnd::Done, and takes the next offer when that returns), or when it
//   has nothing left to do; one offered meanwhile keeps its offer.
// - A helper marked idle then looks at the count of ranges waiting, a
//   pusher counts its range before it looks for helpers, and a pool that
//   ends sets its flag before it does: all sequentially consistent, so that
//   either side sees the other and no range or stop is missed.
// - A loop: its caller holds a slot from the loop's start to its end. It
//   writes the slot's job and count and resets its done count, then
//   publishes them in the slot's ticket (release). A task is claimed from
//   the ticket (acquire) only while it holds the loop's generation, so a
//   helper late for an earlier loop in the slot claims nothing, and the job
//   and count are read only after a claim succeeded. A task writes only what
//   its job gives it and then counts itself done (TaskEnd::Done, release);
//   the caller returns once the done count reaches the count (acquire), and
//   then sees everything the tasks wrote. After Done a task touches nothing
//   its caller owns: the caller may have returned.
// - A queue: its ring and counts are written under the pool's lock; a
//   range's items are written by the one thread that took it, after the
//   pusher wrote them (before its push, under the lock), and WorkUntilDone
//   returns only after every range taken was counted done under the lock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>

#include "faults/helper_memory.h"
#include "platform/platform.h"
#include "workers/policy.h"
#include "workers/word_watch.h"

namespace workers {

/// A claim ticket: a generation (high half) and the tasks still unclaimed
/// (low half). Tasks are claimed in ascending order, each once.
class Ticket {
 public:
  /// Offers tasks 0..count-1 under `generation` (release: what was written
  /// before is seen by every claim that succeeds).
  void Open(std::uint32_t generation, std::uint32_t count);
  /// Claims the next task of `generation`: returns how many were unclaimed
  /// before (task count - that is the one claimed), or 0 when none is left
  /// or the ticket holds another generation.
  std::uint32_t Claim(std::uint32_t generation);
  /// No task of `generation` is left to claim.
  bool Exhausted(std::uint32_t generation) const;

 private:
  std::atomic<std::uint64_t> word_{0};
};

struct PoolOptions {
  /// The machine's load, for the policy; none: every helper idle is free.
  LoadProbe load = nullptr;
  std::chrono::microseconds look_every = LoadLook::kLookEvery;
  /// Every thread start refused, as under a limit on threads.
  bool refuse_threads = false;
};

class QueueBase;

/// The helpers of a run, started at the first hand-off that has work for
/// them and kept until the pool ends. Each loads the program's x87 control
/// word before its first task. A refused thread or refused memory gives
/// fewer helpers (none at worst: the callers do every task themselves),
/// never a fault.
class Pool {
 public:
  /// `threads`: the run's ceiling, the caller's thread included.
  explicit Pool(int threads, const PoolOptions& options = {});
  ~Pool();  // no hand-off may be open; ends and joins the helpers
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  int Threads() const { return threads_; }
  /// The helpers started so far.
  int Started() const { return started_.load(std::memory_order_acquire); }
  /// Of `wanted` helpers, how many a hand-off made now would wake: those
  /// idle (or yet to start) that the machine's load leaves a core for.
  int HelpersFor(int wanted);
  /// The watch on which tasks may await each other's words.
  WordWatch& Watch() { return watch_; }

  /// What a loop's task is given besides its number.
  class TaskEnd {
   public:
    /// Counts the task done, at most once (the pool does it when the task
    /// returns, if the task did not). From then on the task touches nothing
    /// its caller owns, the job included: the caller may have returned. A
    /// helper with no task of the loop left to claim may from then on be
    /// offered the next hand-off, which it takes once this task returns.
    void Done();
    /// Whether the task runs on a helper rather than the loop's caller.
    bool OnHelper() const { return helper_state_ != nullptr; }

   private:
    friend class Pool;
    TaskEnd(std::atomic<std::uint32_t>& done, std::uint32_t count, WordWatch& watch, const Ticket* ticket,
            std::uint32_t generation, std::atomic<std::uint32_t>* helper_state)
        : done_(&done), count_(count), watch_(&watch), ticket_(ticket), generation_(generation),
          helper_state_(helper_state) {}
    std::atomic<std::uint32_t>* done_;
    std::uint32_t count_;
    WordWatch* watch_;
    const Ticket* ticket_;
    std::uint32_t generation_;
    std::atomic<std::uint32_t>* helper_state_;  // none on the caller
  };
  class Job {
   public:
    /// Task `task` of the loop. Must not throw.
    virtual void Run(std::int32_t task, TaskEnd& end) noexcept = 0;

   protected:
    ~Job() = default;
  };

  /// Runs tasks 0..count-1 of `job`, each once, claimed in ascending order
  /// (a task claimed finds every task before it claimed already, by a
  /// thread that is running it), on the caller and on up to `most_helpers`
  /// helpers (as many as HelpersFor gives); returns once all are done. The
  /// caller runs only this loop's tasks while it waits. Loops may be open on
  /// several threads at once, and a task may open one of its own.
  void LoopJob(std::int32_t count, int most_helpers, Job& job);
  /// LoopJob with task(k) for each k, counted done when it returns.
  template <typename Task>
  void Loop(std::int32_t count, int most_helpers, const Task& task) {
    struct Bound final : Job {
      explicit Bound(const Task& t) : task(t) {}
      void Run(std::int32_t k, TaskEnd&) noexcept override { task(k); }
      const Task& task;
    };
    Bound job(task);
    LoopJob(count, most_helpers, job);
  }

 private:
  friend class QueueBase;
  enum class OfferKind : std::uint8_t { kNone, kLoop, kQueue, kStop };
  struct Slot;
  struct Helper;
  static constexpr int kNoHelper = -1;
  // A helper's state: idle (it takes the next offer at once, or once its
  // last task returns), offered (an offer waits for it) or busy.
  static constexpr std::uint32_t kIdle = 0;
  static constexpr std::uint32_t kOffered = 1;
  static constexpr std::uint32_t kBusy = 2;

  // The helpers an offer wakes first; each woken helper wakes two more.
  struct Roots {
    int first = kNoHelper;
    int second = kNoHelper;
  };

  static void HelperEntry(void* helper);
  void HelperLoop(Helper& helper);
  // `helper_state`: the helper's, or none on the loop's caller.
  void ServeLoop(Slot& slot, std::uint32_t generation, std::atomic<std::uint32_t>* helper_state);
  // Under the lock: how many of `wanted` the policy gives now; with
  // `start`, the helpers are started first if they never were.
  int GrantLocked(int wanted, bool start);
  void StartHelpersLocked();
  // Under the lock: takes `count` idle helpers and gives each the offer.
  Roots OfferLocked(int count, OfferKind kind, Slot* slot, std::uint32_t generation, QueueBase* queue);
  void Wake(int helper);
  void Wake(Roots roots);
  // A helper done with its offer: a queue's waiting ranges, then idle;
  // false once the pool is ending.
  bool NextOrIdle(Helper& helper);
  // Under the lock: serves every queue with ranges waiting.
  void ServeQueuesLocked(std::unique_lock<std::mutex>& lock);
  static bool FreeLocked(const Helper& helper);
  int IdleLocked() const;

  const int threads_;
  const PoolOptions options_;
  std::mutex mutex_;
  LoadLook look_;
  WordWatch watch_;
  faults::HeapObjects<Helper> helpers_;
  faults::HeapObjects<Slot> slots_;
  int slot_count_ = 0;
  faults::HeapArray<int> taken_;  // the helpers an offer takes, under the lock
  faults::HeapArray<int> free_slots_;  // a stack of slot ids
  int free_slot_count_ = 0;
  bool start_tried_ = false;
  std::atomic<bool> stopping_{false};
  std::atomic<int> started_{0};
  std::atomic<int> waiting_ranges_{0};  // in every queue
  QueueBase* queues_ = nullptr;  // a list through QueueBase::next_
};

/// A queue of ranges for one ordering, of an element type of its own (see
/// Queue): a range left by one thread is taken by whichever thread is free
/// first, the oldest first.
class QueueBase {
 public:
  QueueBase(const QueueBase&) = delete;
  QueueBase& operator=(const QueueBase&) = delete;

 protected:
  static constexpr int kRefused = -2;
  explicit QueueBase(Pool& pool);
  ~QueueBase();  // after WorkUntilDone: waits for helpers still leaving it
  /// Under the lock: room for one more range, given `capacity` in all.
  void SetCapacity(std::size_t capacity) { capacity_ = capacity; }
  /// Queue::Push, out of line: a caller that tests a range's length first
  /// stays small enough to be inlined where ranges are short.
  bool PushBase(const void* range);
  void WorkUntilDone();
  std::mutex& Lock() { return pool_.mutex_; }

 private:
  friend class Pool;
  // Under the lock: kRefused when there is no room, or no helper would
  // ever take a range pushed now; else the helper woken for it (the policy
  // permitting) or none.
  int AcceptLocked();
  // Copies the range into the ring at `at`, under the lock.
  virtual void Store(std::size_t at, const void* range) = 0;
  // Takes the oldest range and orders it with the lock released.
  virtual void TakeAndOrder(std::unique_lock<std::mutex>& lock, std::size_t at) = 0;
  void OrderOneLocked(std::unique_lock<std::mutex>& lock);

  void ServeLocked(std::unique_lock<std::mutex>& lock);

  Pool& pool_;
  std::size_t capacity_ = 0;
  std::size_t first_ = 0;
  std::size_t count_ = 0;       // waiting
  std::size_t unfinished_ = 0;  // pushed and not yet done
  int attached_ = 0;            // helpers serving it
  std::condition_variable changed_;
  QueueBase* next_ = nullptr;
};

/// A queue of `T` (the ordering's own ranges), ordered by `worker(t)`.
template <typename T>
class Queue final : public QueueBase {
 public:
  class Worker {
   public:
    /// Orders the range; may push more. Must not throw.
    virtual void Order(const T& range) = 0;

   protected:
    ~Worker() = default;
  };
  /// Room for `most_waiting` ranges at once (none without memory for them).
  Queue(Pool& pool, std::size_t most_waiting, Worker& worker)
      : QueueBase(pool), worker_(worker) {
    if (most_waiting == 0) return;
    ring_ = faults::TryMakeEach<T>(most_waiting);
    if (!ring_) return;
    const std::lock_guard<std::mutex> lock(Lock());
    SetCapacity(most_waiting);
  }
  ~Queue() { WorkUntilDone(); }

  /// Leaves the range for whichever thread is free first; never blocks.
  /// False when there is no room or no helper would take it: the caller
  /// orders it itself.
  bool Push(const T& range) { return PushBase(&range); }
  /// The caller, once its own range is done: takes waiting ranges too until
  /// none waits and none is being ordered.
  void WorkUntilDone() { QueueBase::WorkUntilDone(); }

 private:
  void Store(std::size_t at, const void* range) override { ring_[at] = *static_cast<const T*>(range); }
  void TakeAndOrder(std::unique_lock<std::mutex>& lock, std::size_t at) override {
    const T range = ring_[at];
    lock.unlock();
    worker_.Order(range);
    lock.lock();
  }
  Worker& worker_;
  faults::HeapObjects<T> ring_;
};

}  // namespace workers

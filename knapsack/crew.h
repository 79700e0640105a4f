// The ordering's threads: ranges that wait for a thread, taken by whichever
// thread is free, and the count of cores not in use.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace knapsack {

/// Helper threads, started once for a whole ordering, that take ranges
/// from one shared list as they come free: a half left waiting by one
/// thread is taken by the first thread that is free, whichever thread made
/// it. A helper takes a range only while it holds one of the spare cores,
/// so that the ranges and the teams of a shared partition (which take cores
/// too) never run on more threads than there are cores. The caller holds a
/// core of its own, which counts as spare while it waits in WorkUntilDone.
///
/// Who writes what: the list, the counts and `over_` are written under the
/// mutex only. A range's items are written by the one thread that took it;
/// the thread that pushed it wrote them before its push (under the mutex),
/// and WorkUntilDone returns only after every taken range was counted done
/// under the mutex, so the caller then sees all their writes.
class Crew {
 public:
  struct Task {
    std::int32_t l, r;
    int depth_left, lopsided_run;
    bool all_equal = false;  // every ratio in l..r is the same
  };
  class Worker {
   public:
    /// Orders the task's range; may push more tasks. Must not throw.
    virtual void Order(const Task& task) = 0;

   protected:
    ~Worker() = default;
  };

  /// Up to `helpers` threads (none when `threads_fail`, or without memory
  /// for a list of `most_waiting` tasks), started at the first push: an
  /// ordering that hands nothing over starts none. `spare_cores` are the
  /// cores beside the caller's.
  Crew(Worker& worker, int helpers, int spare_cores, std::size_t most_waiting, bool threads_fail);
  ~Crew();  // ends and joins the helpers
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;

  /// The helpers started so far; for the thread that made the crew.
  int Helpers() const { return static_cast<int>(helpers_.size()); }

  /// Leaves the task for whichever thread is free first. False when there
  /// is no helper or no room: the caller then orders it itself.
  bool Push(const Task& task);
  /// The caller, once its own range is done: takes waiting tasks too until
  /// none waits and none is being ordered.
  void WorkUntilDone();

  /// Takes up to `most` spare cores; returns how many it took.
  int TakeCores(int most);
  void GiveCores(int count);

 private:
  void StartHelpers();
  void Help();
  void OrderOneLocked(std::unique_lock<std::mutex>& lock);

  Worker& worker_;
  int wanted_helpers_ = 0;
  std::once_flag started_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::unique_ptr<Task[]> waiting_;  // a ring of `capacity_`
  std::size_t capacity_ = 0;
  std::size_t first_ = 0;
  std::size_t count_ = 0;
  std::size_t unfinished_ = 0;  // pushed and not yet done
  int spare_cores_;
  bool over_ = false;
  std::vector<std::thread> helpers_;
};

}  // namespace knapsack

// A few threads that share the steps of one partition while it lasts.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace knapsack {

/// The thread that makes a team (the caller) runs its steps one after
/// another; each step is a number of tasks, and the caller and the helpers
/// claim them one at a time until none is left. A step ends when every task
/// is done, by whichever threads ran them: a helper still starting finds the
/// tasks taken, so no step waits for a helper to start, and a team whose
/// helpers could not start is the caller alone. (The end of the team joins
/// every helper, a late one once it has started and found nothing to do.)
///
/// Who writes what: the caller alone writes step_ and resets done_, both
/// before it publishes the step in ticket_ (release); a helper reads step_
/// only after a claim on that ticket succeeds (acquire), and counts the task
/// in done_ (release) once it is done. The caller reads the tasks' results
/// after done_ reaches the count (acquire), and writes the next step only
/// then, when no helper can still be reading this one.
class Team {
 public:
  /// Starts up to `threads - 1` helpers: fewer when the system refuses
  /// threads, none when `helpers_fail` (as if it refused every one).
  explicit Team(int threads, bool helpers_fail = false);
  ~Team();  // ends and joins the helpers
  Team(const Team&) = delete;
  Team& operator=(const Team&) = delete;

  int Helpers() const { return static_cast<int>(helpers_.size()); }

  /// Runs task(0) .. task(count - 1), each once, on the team's threads, the
  /// caller's included, and returns once all are done. Tasks must not throw.
  template <typename Task>
  void Run(std::int32_t count, const Task& task) {
    RunBound(count, task, false);
  }
  /// Run, for the team's last step: a helper that finds no task left ends
  /// at once instead of waiting for another step.
  template <typename Task>
  void RunLast(std::int32_t count, const Task& task) {
    RunBound(count, task, true);
  }

 private:
  struct Step {
    virtual void Do(std::int32_t k) const = 0;

   protected:
    ~Step() = default;
  };

  template <typename Task>
  void RunBound(std::int32_t count, const Task& task, bool last) {
    struct Bound final : Step {
      explicit Bound(const Task& t) : task(t) {}
      void Do(std::int32_t k) const override { task(k); }
      const Task& task;
    };
    const Bound step(task);
    RunStep(count, step, last);
  }
  void RunStep(std::int32_t count, const Step& step, bool last);
  void DoTasks(std::uint64_t ticket);
  void Help();

  // The step's number (high half) and how many of its tasks are unclaimed
  // (low half); a claim takes the highest.
  std::atomic<std::uint64_t> ticket_{0};
  std::atomic<const Step*> step_{nullptr};
  std::atomic<std::int32_t> done_{0};
  std::atomic<bool> over_{false};  // no step comes after the one in ticket_
  std::uint32_t steps_ = 0;
  std::vector<std::thread> helpers_;
};

}  // namespace knapsack

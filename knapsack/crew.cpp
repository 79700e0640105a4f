// The ordering's helper threads and the ranges they share.
#include "knapsack/crew.h"

#include <new>
#include <system_error>

namespace knapsack {

Crew::Crew(Worker& worker, int helpers, int spare_cores, std::size_t most_waiting, bool threads_fail)
    : worker_(worker), spare_cores_(spare_cores) {
  if (threads_fail || helpers < 1 || most_waiting == 0) return;
  waiting_.reset(new (std::nothrow) Task[most_waiting]);
  if (!waiting_) return;
  capacity_ = most_waiting;
  wanted_helpers_ = helpers;
}

// Threads a run never hands work to cost their start and their end, and
// in a run ordered only as far as the fill gets most often none is needed.
// The first push may come from several threads at once (a team's tasks
// push too): the helpers start once, and every push sees them started.
void Crew::StartHelpers() {
  std::call_once(started_, [this] {
    try {
      helpers_.reserve(static_cast<std::size_t>(wanted_helpers_));
      for (int k = 0; k < wanted_helpers_; ++k) helpers_.emplace_back([this] { Help(); });
    } catch (const std::system_error&) {
      // No more threads to be had: the ranges are shared by those there are.
    } catch (const std::bad_alloc&) {
    }
  });
}

Crew::~Crew() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    over_ = true;
  }
  changed_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

bool Crew::Push(const Task& task) {
  if (wanted_helpers_ == 0) return false;
  StartHelpers();
  if (helpers_.empty()) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == capacity_) return false;
    waiting_[(first_ + count_) % capacity_] = task;
    ++count_;
    ++unfinished_;
  }
  changed_.notify_one();
  return true;
}

// While the caller waits its core counts as spare, and it takes ranges like
// any helper: a range need not wait for a helper the system has yet to run.
void Crew::WorkUntilDone() {
  std::unique_lock<std::mutex> lock(mutex_);
  ++spare_cores_;
  while (unfinished_ != 0) {
    if (count_ == 0 || spare_cores_ == 0) {
      changed_.wait(lock);
      continue;
    }
    OrderOneLocked(lock);
  }
  --spare_cores_;
}

int Crew::TakeCores(int most) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int taken = most < spare_cores_ ? most : spare_cores_;
  if (taken <= 0) return 0;
  spare_cores_ -= taken;
  return taken;
}

void Crew::GiveCores(int count) {
  if (count <= 0) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    spare_cores_ += count;
    if (count_ == 0) return;
  }
  changed_.notify_all();
}

// A helper sleeps until a range waits and a core is spare, so that a helper
// not running takes nothing, and an idle one costs no CPU.
void Crew::Help() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (over_) return;
    if (count_ == 0 || spare_cores_ == 0) {
      changed_.wait(lock);
      continue;
    }
    OrderOneLocked(lock);
  }
}

// Takes the oldest waiting task and a spare core, and orders the task with
// the mutex released. The oldest first: it is the longest, and the one
// whose thread has gone on furthest, so the work is spread in the largest
// pieces there are.
void Crew::OrderOneLocked(std::unique_lock<std::mutex>& lock) {
  --spare_cores_;
  const Task task = waiting_[first_];
  first_ = (first_ + 1) % capacity_;
  --count_;
  lock.unlock();
  worker_.Order(task);
  lock.lock();
  ++spare_cores_;
  if (--unfinished_ == 0) changed_.notify_all();
}

}  // namespace knapsack

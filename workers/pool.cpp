// The pool's helpers: their start, their wait between offers, the loops'
// claims and the queues' ranges.
#include "workers/pool.h"

#include <algorithm>

#include "arith/fpu.h"

namespace workers {

namespace {

constexpr std::uint64_t kUnclaimedMask = 0xFFFFFFFF;

}  // namespace

void Ticket::Open(std::uint32_t generation, std::uint32_t count) {
  word_.store((std::uint64_t{generation} << 32) | count, std::memory_order_release);
}

std::uint32_t Ticket::Claim(std::uint32_t generation) {
  std::uint64_t word = word_.load(std::memory_order_acquire);
  while ((word >> 32) == generation && (word & kUnclaimedMask) != 0) {
    if (word_.compare_exchange_weak(word, word - 1, std::memory_order_acquire, std::memory_order_acquire)) {
      return static_cast<std::uint32_t>(word & kUnclaimedMask);
    }
  }
  return 0;
}

bool Ticket::Exhausted(std::uint32_t generation) const {
  const std::uint64_t word = word_.load(std::memory_order_acquire);
  return (word >> 32) != generation || (word & kUnclaimedMask) == 0;
}

// One cache line each: a thread claiming from one loop does not slow the
// claims of another down.
struct alignas(64) Pool::Slot {
  Ticket ticket;
  std::atomic<std::uint32_t> done{0};
  std::uint32_t count = 0;
  std::uint32_t generation = 0;  // under the pool's lock
  Job* job = nullptr;
};

// One cache line each, and a sleep of its own: a helper's wake-up wakes no
// other helper.
struct alignas(64) Pool::Helper {
  std::atomic<std::uint32_t> wake{0};  // bumped once per offer
  std::atomic<std::uint32_t> state{kIdle};
  WordWatch watch;
  // The offer, written while the helper is idle (see the note at the top).
  OfferKind kind = OfferKind::kNone;
  Slot* slot = nullptr;
  std::uint32_t generation = 0;
  QueueBase* queue = nullptr;
  int children[2] = {kNoHelper, kNoHelper};
  Pool* pool = nullptr;
  platform::ThreadStart start{};
};

void Pool::TaskEnd::Done() {
  if (done_ == nullptr) return;
  if (helper_state_ != nullptr && ticket_->Exhausted(generation_)) {
    // Before the count, after which the loop's slot may serve another.
    std::uint32_t busy = kBusy;
    helper_state_->compare_exchange_strong(busy, kIdle);
  }
  std::atomic<std::uint32_t>* const done = done_;
  done_ = nullptr;
  if (done->fetch_add(1) + 1 == count_) watch_->Changed();
}

Pool::Pool(int threads, const PoolOptions& options)
    : threads_(std::max(1, threads)), options_(options), look_(options.load, options.look_every) {}

Pool::~Pool() {
  std::unique_lock<std::mutex> lock(mutex_);
  stopping_.store(true);
  // A helper busy now ends when it next marks itself idle.
  int stops = 0;
  const int started = Started();
  for (int id = 0; id < started; ++id) {
    Helper& helper = helpers_[id];
    if (helper.state.load() != kIdle) continue;
    helper.state.store(kOffered);
    helper.kind = OfferKind::kStop;
    taken_[stops++] = id;
  }
  lock.unlock();
  for (int k = 0; k < stops; ++k) Wake(taken_[k]);
  for (int id = 0; id < started; ++id) platform::JoinThread(helpers_[id].start);
}

int Pool::HelpersFor(int wanted) {
  const std::lock_guard<std::mutex> lock(mutex_);
  return GrantLocked(wanted, false);
}

// Idle, or offered or busy in a loop none of whose tasks is left to claim:
// the loop's caller may already have gone on while the helper finishes its
// last task or wakes to find none. One busy takes the next offer once it
// has; one offered cannot be offered again, but is free for the count,
// within microseconds.
bool Pool::FreeLocked(const Helper& helper) {
  const std::uint32_t state = helper.state.load();
  if (state == kIdle) return true;
  return helper.kind == OfferKind::kLoop && helper.slot->ticket.Exhausted(helper.generation);
}

int Pool::IdleLocked() const {
  int idle = 0;
  const int started = Started();
  for (int id = 0; id < started; ++id) idle += FreeLocked(helpers_[id]) ? 1 : 0;
  return idle;
}

int Pool::GrantLocked(int wanted, bool start) {
  if (wanted <= 0 || threads_ < 2 || options_.refuse_threads) return 0;
  if (!start_tried_) {
    // Every helper would be idle: none is started for a hand-off that the
    // machine's load would give none.
    const auto may = static_cast<int>(look_.Helpers(static_cast<std::size_t>(threads_ - 1), 0));
    if (!start || may == 0) return std::min(wanted, may);
    StartHelpersLocked();
  }
  const int idle = IdleLocked();
  if (idle == 0) return 0;
  const int started = Started();
  int asleep = 0;
  for (int id = 0; id < started; ++id) asleep += helpers_[id].watch.Sleeping();
  const auto awake = static_cast<std::size_t>(started - std::min(asleep, started));
  return std::min(wanted, static_cast<int>(look_.Helpers(static_cast<std::size_t>(idle), awake)));
}

// Every helper at once: a run hands work over many times, and the helpers
// then wait for it asleep at no cost. Without memory for them, none.
void Pool::StartHelpersLocked() {
  start_tried_ = true;
  const int helpers = threads_ - 1;
  // Each open loop holds a slot: every thread may be the caller of one, and
  // of one more from inside a task; without a slot a loop runs on its caller.
  const int slots = 2 * threads_;
  helpers_ = faults::TryMakeEach<Helper>(static_cast<std::size_t>(helpers));
  slots_ = faults::TryMakeEach<Slot>(static_cast<std::size_t>(slots));
  taken_ = faults::TryAllocate<int>(static_cast<std::size_t>(helpers));
  free_slots_ = faults::TryAllocate<int>(static_cast<std::size_t>(slots));
  if (!helpers_ || !slots_ || !taken_ || !free_slots_) return;
  slot_count_ = slots;
  for (int k = 0; k < slots; ++k) free_slots_[k] = k;
  free_slot_count_ = slots;
  int started = 0;
  for (; started < helpers; ++started) {
    Helper& helper = helpers_[started];
    helper.pool = this;
    helper.start = {HelperEntry, &helper, 0};
    if (!platform::StartThread(helper.start)) break;  // fewer helpers
  }
  started_.store(started, std::memory_order_release);
}

// The lowest idle helpers first: a batch that takes fewer than all leaves
// the same ones asleep each time. Those still finishing a loop come last,
// where they wake no others.
Pool::Roots Pool::OfferLocked(int count, OfferKind kind, Slot* slot, std::uint32_t generation, QueueBase* queue) {
  // The idle from the front of taken_, those finishing from its back.
  int idle = 0;
  int finishing = 0;
  const int started = Started();
  for (int id = 0; id < started && idle + finishing < count; ++id) {
    Helper& helper = helpers_[id];
    if (helper.state.load() == kIdle) {
      taken_[idle++] = id;
      continue;
    }
    if (!FreeLocked(helper)) continue;
    // Busy until it marks itself idle, which it may be doing now; one still
    // offered keeps its offer.
    std::uint32_t busy = kBusy;
    if (helper.state.compare_exchange_strong(busy, kOffered) || busy == kIdle) {
      taken_[started - 1 - finishing++] = id;
    }
  }
  // Right after the idle ones (the source never begins before the target).
  if (idle != started - finishing) std::copy(&taken_[started - finishing], &taken_[started], &taken_[idle]);
  const int taken = idle + finishing;
  // The j-th taken wakes the (2j + 2)-th and the (2j + 3)-th, the caller the
  // first two: the last of 14 starts after four wake-ups rather than
  // fourteen.
  const auto at = [this, taken](int j) { return j < taken ? taken_[j] : kNoHelper; };
  for (int j = 0; j < taken; ++j) {
    Helper& helper = helpers_[taken_[j]];
    helper.state.store(kOffered);
    helper.kind = kind;
    helper.slot = slot;
    helper.generation = generation;
    helper.queue = queue;
    helper.children[0] = at(2 * j + 2);
    helper.children[1] = at(2 * j + 3);
  }
  return {at(0), at(1)};
}

void Pool::Wake(int helper) {
  if (helper == kNoHelper) return;
  Helper& h = helpers_[helper];
  h.wake.fetch_add(1);
  h.watch.Changed();
}

void Pool::Wake(Roots roots) {
  Wake(roots.first);
  Wake(roots.second);
}

void Pool::HelperEntry(void* helper) {
  Helper& h = *static_cast<Helper*>(helper);
  h.pool->HelperLoop(h);
}

void Pool::HelperLoop(Helper& helper) {
  // A new thread may start with another precision (53 bits on Windows).
  arith::SetUpFloatingPoint();
  std::uint32_t seen = 0;
  bool spin = true;
  for (;;) {
    const WordWatch::Awaited next = helper.watch.Await(helper.wake, seen, spin);
    seen = next.value;
    // Hand-offs come at the pace of whatever makes them: a pipe's writer
    // refills it within the spin, while a file's batches are paced by the
    // caller's own work between them, longer than the spin. An offer that
    // came only after a sleep will likely be followed as late, and spinning
    // for it would only take the core from other work.
    spin = !next.long_wait;
    // Copied while still offered: once busy in a loop whose tasks are all
    // claimed, the helper may be given the next offer.
    const OfferKind kind = helper.kind;
    Slot* const slot = helper.slot;
    const std::uint32_t generation = helper.generation;
    QueueBase* const queue = helper.queue;
    const int children[2] = {helper.children[0], helper.children[1]};
    helper.state.store(kBusy);
    if (kind == OfferKind::kStop) return;
    Wake(children[0]);
    Wake(children[1]);
    if (kind == OfferKind::kLoop) {
      ServeLoop(*slot, generation, &helper.state);
    } else if (kind == OfferKind::kQueue) {
      std::unique_lock<std::mutex> lock(mutex_);
      queue->ServeLocked(lock);
    }
    if (!NextOrIdle(helper)) return;
  }
}

void Pool::ServeLoop(Slot& slot, std::uint32_t generation, std::atomic<std::uint32_t>* helper_state) {
  for (;;) {
    const std::uint32_t unclaimed = slot.ticket.Claim(generation);
    if (unclaimed == 0) return;
    const std::uint32_t count = slot.count;
    TaskEnd end(slot.done, count, watch_, &slot.ticket, generation, helper_state);
    slot.job->Run(static_cast<std::int32_t>(count - unclaimed), end);
    end.Done();
  }
}

bool Pool::NextOrIdle(Helper& helper) {
  for (;;) {
    // Idle already when its loop's last claim was made; offered when an
    // offer came since.
    std::uint32_t was = kBusy;
    helper.state.compare_exchange_strong(was, kIdle);
    if (was == kOffered) return true;
    if (stopping_.load()) return false;
    if (waiting_ranges_.load() == 0) return true;
    // A range came as this helper went idle: it takes itself back, unless
    // an offer came for it meanwhile.
    std::unique_lock<std::mutex> lock(mutex_);
    if (helper.state.load() != kIdle) return true;
    helper.state.store(kBusy);
    ServeQueuesLocked(lock);
  }
}

void Pool::ServeQueuesLocked(std::unique_lock<std::mutex>& lock) {
  for (;;) {
    QueueBase* queue = queues_;
    while (queue != nullptr && queue->count_ == 0) queue = queue->next_;
    if (queue == nullptr) return;
    ++queue->attached_;
    queue->ServeLocked(lock);
  }
}

void Pool::LoopJob(std::int32_t count, int most_helpers, Job& job) {
  if (count <= 0) return;
  Slot* slot = nullptr;
  int slot_id = 0;
  std::uint32_t generation = 0;
  Roots roots;
  if (count > 1 && most_helpers > 0) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const int helpers = GrantLocked(std::min(most_helpers, count - 1), true);
    if (helpers > 0 && free_slot_count_ > 0) {
      slot_id = free_slots_[--free_slot_count_];
      slot = &slots_[slot_id];
      generation = ++slot->generation;
      slot->job = &job;
      slot->count = static_cast<std::uint32_t>(count);
      slot->done.store(0, std::memory_order_relaxed);
      slot->ticket.Open(generation, static_cast<std::uint32_t>(count));
      roots = OfferLocked(helpers, OfferKind::kLoop, slot, generation, nullptr);
    }
  }
  if (slot == nullptr) {
    // The caller alone: a count of 0 in the end marks no loop to tell.
    std::atomic<std::uint32_t> done{0};
    for (std::int32_t k = 0; k < count; ++k) {
      TaskEnd end(done, 0, watch_, nullptr, 0, nullptr);
      job.Run(k, end);
    }
    return;
  }
  Wake(roots);
  ServeLoop(*slot, generation, nullptr);
  const auto all = static_cast<std::uint32_t>(count);
  for (std::uint32_t done = slot->done.load(std::memory_order_acquire); done != all;) {
    done = watch_.AwaitChange(slot->done, done);
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  free_slots_[free_slot_count_++] = slot_id;
}

QueueBase::QueueBase(Pool& pool) : pool_(pool) {
  const std::lock_guard<std::mutex> lock(pool_.mutex_);
  next_ = pool_.queues_;
  pool_.queues_ = this;
}

QueueBase::~QueueBase() {
  std::unique_lock<std::mutex> lock(pool_.mutex_);
  while (attached_ != 0) changed_.wait(lock);
  QueueBase** link = &pool_.queues_;
  while (*link != this) link = &(*link)->next_;
  *link = next_;
}

int QueueBase::AcceptLocked() {
  if (count_ == capacity_) return kRefused;
  // Counted before any helper is looked at (see the note in pool.h).
  pool_.waiting_ranges_.fetch_add(1);
  if (pool_.GrantLocked(1, true) > 0) {
    const int woken = pool_.OfferLocked(1, Pool::OfferKind::kQueue, nullptr, 0, this).first;
    if (woken != Pool::kNoHelper) {
      ++attached_;
      return woken;
    }
  }
  // A helper busy now takes it once it is free.
  if (attached_ > 0 || pool_.IdleLocked() < pool_.Started()) return Pool::kNoHelper;
  pool_.waiting_ranges_.fetch_sub(1);
  return kRefused;
}

bool QueueBase::PushBase(const void* range) {
  std::unique_lock<std::mutex> lock(pool_.mutex_);
  const int woken = AcceptLocked();
  if (woken == kRefused) return false;
  Store((first_ + count_) % capacity_, range);
  ++count_;
  ++unfinished_;
  lock.unlock();
  // The caller may be waiting in WorkUntilDone with nothing to take.
  changed_.notify_all();
  pool_.Wake(woken);
  return true;
}

void QueueBase::WorkUntilDone() {
  std::unique_lock<std::mutex> lock(pool_.mutex_);
  while (unfinished_ != 0) {
    if (count_ != 0) {
      OrderOneLocked(lock);
      continue;
    }
    changed_.wait(lock);
  }
}

// The oldest first: it is the longest, and the one whose thread has gone on
// furthest, so the work is spread in the largest pieces there are.
void QueueBase::OrderOneLocked(std::unique_lock<std::mutex>& lock) {
  const std::size_t at = first_;
  first_ = (first_ + 1) % capacity_;
  --count_;
  pool_.waiting_ranges_.fetch_sub(1);
  TakeAndOrder(lock, at);
  if (--unfinished_ == 0) changed_.notify_all();
}

void QueueBase::ServeLocked(std::unique_lock<std::mutex>& lock) {
  while (count_ != 0) OrderOneLocked(lock);
  if (--attached_ == 0) changed_.notify_all();
}

}  // namespace workers

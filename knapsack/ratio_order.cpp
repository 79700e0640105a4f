// The ordering made only as far as the fill asks (RatioOrder). It is exact
// because the order a range ends in depends only on the items it holds:
// the partitions on the way down to the item asked for are the whole
// ordering's own, nothing on the way down touches the part each leaves on
// its right, and a part left waiting is ordered later, when asked for,
// exactly as it would have been at once.
#include "knapsack/ordering.h"

#include <cstdint>

#include "faults/helper_memory.h"
#include "knapsack/sorter.h"
#include "workers/pool.h"

namespace knapsack {

namespace sorting {

// The order of a range depends only on its own items, so ranges that lie
// past the item asked for wait, untouched, until a later call asks for one
// of their items; their order is then made as it would have been. The
// ranges waiting are the ones the partitions on the way down left on their
// right, in table order; the input already in order is ordered here, as in
// Sort, but for input of one ratio, which the way down orders two levels at
// a time as far as asked (the whole ordering would reach the same order
// through the non-increasing shortcut, which orders each group of one ratio
// as SortEqual does).
void Sorter::Begin(Range all, TaskQueue& queue) {
  queue_ = &queue;
  all_r_ = all.r;
  if (all.Trivial()) return;
  all_size_ = all.r - all.l + 1;
  if (IsAllEqual(all)) {
    Postpone({all, FreshBudget(all), true});
    return;
  }
  LeftToOrder rest;
  if (!SortIfOrdered(all, rest)) rest.first = all;
  queue.WorkUntilDone();
  const Split split = InTableOrder(rest);
  Postpone(split.second);
  Postpone(split.first);
}

// Only the first call partitions its way down to the item asked for. A
// fill that asks again goes on past the first few thousand kinds, and may go
// on to the last: every range still waiting is then ordered at once, on all
// the threads, as the whole ordering orders its halves, so that a fill that
// goes far costs little more than the whole ordering. Ordering the waiting
// ranges one after another as they were reached (each about as long as all
// before it) would leave the threads idle at the end of each, and
// partitioning down to each in turn would make every partition on the
// caller's thread (docs/performance.md).
std::int32_t Sorter::OrderThrough(std::int32_t i) {
  if (i <= InPlaceThrough()) return InPlaceThrough();
  if (went_down_) {
    OrderAllWaiting();
  } else {
    PartitionDownTo(i);
    went_down_ = true;
  }
  return InPlaceThrough();
}

void Sorter::PartitionDownTo(std::int32_t i) {
  // Ranges this short are ordered whole once reached: a few microseconds.
  constexpr std::int32_t kOrderedWhole = std::int32_t{1} << 12;
  // The splits on the way to the item asked for are one partition after
  // another, each bound by memory traffic, and a shared partition passes
  // over its range twice: shared, they take as long as on this thread alone
  // for several times the CPU (see docs/performance.md), so each is made
  // here alone.
  constexpr int kWayDownTeam = 1;
  while (pending_count_ > 0 && pending_[static_cast<std::size_t>(pending_count_ - 1)].range.l <= i) {
    Part part = pending_[static_cast<std::size_t>(--pending_count_)];
    all_size_ = part.range.r - part.range.l + 1;
    part.all_equal = part.all_equal || (all_size_ > kOrderedWhole && IsAllEqual(part.range));
    if (all_size_ <= kOrderedWhole || pending_count_ + 4 > kMostPending) {
      OrderPart(part);
    } else if (part.all_equal) {
      // A range of one ratio: its first two levels are one exchange of
      // halves, whose four parts are again of one ratio; of them only those
      // that reach the item asked for are ordered now, as the partitions
      // would go on with them (SortEqual hands the other three over).
      const std::array<Range, 4> parts = ExchangeEqualLevels(part.range);
      for (std::size_t k = parts.size(); k-- > 0;) Postpone({parts[k], part.budget, true});
    } else {
      const Split split = SplitRange(part.range, part.budget, kWayDownTeam);
      Postpone(split.second);
      Postpone(split.first);
    }
    queue_->WorkUntilDone();
  }
}

void Sorter::OrderPart(const Part& part) {
  if (part.all_equal) {
    SortEqual(part.range);
  } else {
    SortRange(part.range, part.budget);
  }
}

// Every item before the leftmost range waiting is in place.
std::int32_t Sorter::InPlaceThrough() const {
  return pending_count_ > 0 ? pending_[static_cast<std::size_t>(pending_count_ - 1)].range.l - 1 : all_r_;
}

// The longest first (the first waiting, furthest right): the queue gives the
// oldest first. The leftmost stays with the caller.
void Sorter::OrderAllWaiting() {
  if (pending_count_ == 0) return;
  all_size_ = all_r_ - pending_[static_cast<std::size_t>(pending_count_ - 1)].range.l + 1;
  for (int k = 0; k + 1 < pending_count_; ++k) {
    const Part& part = pending_[static_cast<std::size_t>(k)];
    if (part.all_equal) {
      HandOffEqual(part.range);
    } else {
      HandOff(part.range, part.budget);
    }
  }
  const Part last = pending_[static_cast<std::size_t>(pending_count_ - 1)];
  pending_count_ = 0;
  OrderPart(last);
  queue_->WorkUntilDone();
}

void Sorter::Postpone(const Part& part) {
  if (!part.range.Trivial()) pending_[static_cast<std::size_t>(pending_count_++)] = part;
}

}  // namespace sorting

// The sorter and its queue, made without an exception: their memory is had
// first, in TryMake, and the queue's ring within the queue's own making.
class RatioOrder::Ahead {
 public:
  Ahead(TItem* items, Range all, workers::Pool& pool, const SortTuning& tuning, SortProbe* probe) noexcept
      : sorter_(items, pool, tuning, probe != nullptr), queue_(pool, sorting::Sorter::MostWaiting(all), sorter_),
        probe_(probe), all_(all) {}
  void Begin() {
    sorter_.Begin(all_, queue_);
    if (probe_ != nullptr) sorter_.Report(*probe_);
  }
  std::int32_t OrderThrough(std::int32_t i) {
    const std::int32_t k = sorter_.OrderThrough(i);
    if (probe_ != nullptr) sorter_.Report(*probe_);
    return k;
  }

 private:
  sorting::Sorter sorter_;
  sorting::TaskQueue queue_;
  SortProbe* probe_;
  Range all_;
};

RatioOrder::RatioOrder(TList& Items, std::int32_t L, std::int32_t R, workers::Pool& pool, const SortTuning& tuning,
                       SortProbe* probe)
    : items_(Items), l_(L), r_(R), pool_(pool), tuning_(tuning), probe_(probe),
      ahead_(tuning.helper_heap ? faults::TryMake<Ahead>(Items.Data(), Range{L, R}, pool, tuning, probe)
                                : faults::HeapObject<Ahead>(nullptr, faults::DestroyEach<Ahead>{0})) {
  if (ahead_) ahead_->Begin();
}

RatioOrder::~RatioOrder() = default;

std::int32_t RatioOrder::OrderThrough(std::int32_t i) {
  if (ahead_) return ahead_->OrderThrough(i);
  if (!whole_) {
    whole_ = true;
    SortByRatio(items_, l_, r_, pool_, tuning_, probe_);
  }
  return r_;
}

}  // namespace knapsack

// The ordering's driver: which way each range is ordered, and on which thread.
#include "knapsack/ordering.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <limits>
#include <span>

#include "faults/helper_memory.h"

#include "knapsack/partitions.h"
#include "knapsack/ratio_tree.h"
#include "workers/pool.h"

// The order is that of the plain recursion, exchange for exchange; only the
// way to it changes:
// - plain partitions (scanning a block at a time), the two halves of each on
//   different threads, while they split well;
// - a range already in order, either way, or ascending but for a few items
//   at its ends, is ordered by rules that give the same result in about
//   linear time;
// - any other range on which partitions stop splitting well is partitioned
//   with scans that jump through a tree of per-block ratio bounds, which
//   bounds the work by O(n log^2 n).

namespace knapsack {

namespace {

// Ranges this short are ordered by the plain recursion: even when their
// partitions degenerate, the quadratic cost stays a few dozen comparisons
// per item.
constexpr std::int32_t kPlainRecursionRange = 48;
// A partition that leaves less than 1/kLopsided of its range on one side
// did little; a few of them in a row mark the input as ordered. On random
// input three in a row come once in 2^21, so that a large range does not
// lose its threads to the block tree by bad luck.
constexpr std::int32_t kLopsided = 256;
constexpr int kLopsidedRunLimit = 3;
// Halves longer than this wait for whichever thread is free first; shorter
// ones are ordered by the thread that made them. A hand-over costs a lock
// and a few microseconds, against about 0.5 ms for a half of 2^13 random
// kinds; much longer halves are taken late at the end of the ordering and
// leave a tail on a few threads (see docs/performance.md).
constexpr std::int32_t kParallelRange = std::int32_t{1} << 13;
// Halves smaller than this are not worth giving up the block tree for.
constexpr std::int32_t kTreeHandOver = std::int32_t{1} << 12;
// Items outside an ordered run are looked at one by one; past this many on
// either side the block tree is cheaper.
constexpr std::int32_t kRunMargin = 64;

struct Range {
  std::int32_t l, r;
  bool Trivial() const { return l >= r; }  // nothing to order
};

// What is left to order after a split of a range, in up to two disjoint ranges.
struct LeftToOrder {
  Range first{0, -1};
  Range second{0, -1};
};

// After the exchange of halves of a range of m items, its first ceil(m/2)
// and its last floor(m/2) each split after their first ceil(half / 2): the
// four parts left, some of them empty; and the items the two levels'
// partitions look at: the range, and each half of two or more items.
struct ExchangedParts {
  std::array<Range, 4> parts;
  std::int64_t looked_at;
};

ExchangedParts PartsAfterExchange(Range range) {
  const std::int32_t size = range.r - range.l + 1;
  const std::int32_t second = size / 2;
  const std::int32_t first = size - second;
  const std::int32_t split_first = range.l + (first + 1) / 2 - 1;
  const std::int32_t split_second = range.l + first + (second + 1) / 2 - 1;
  return {{Range{range.l, split_first}, Range{split_first + 1, range.l + first - 1},
           Range{range.l + first, split_second}, Range{split_second + 1, range.r}},
          std::int64_t{size} + (first >= 2 ? first : 0) + (second >= 2 ? second : 0)};
}

struct Budget {
  int depth_left;    // plain partitions allowed on the way down
  int lopsided_run;  // lopsided partitions in a row just above this range
};

Budget FreshBudget(Range range) {
  // Random input goes about 1.4 log2 n deep on average and seldom beyond
  // 3 log2 n; four times log2 n leaves room for bad luck and still bounds
  // the plain partitions to O(n log n).
  return Budget{4 * static_cast<int>(std::bit_width(static_cast<std::uint32_t>(range.r - range.l + 1))), 0};
}

// A range and the budget its ordering goes on with.
struct Part {
  Range range{0, -1};
  Budget budget{0, 0};
};

// What SplitRange leaves to order of a range, in table order; the rest of the
// range is in place.
struct Split {
  Part first;
  Part second;
};

// What is left after the first look at the input or a degenerate range, in
// table order, each part with a budget of its own.
Split InTableOrder(LeftToOrder rest) {
  if (rest.first.Trivial() || (!rest.second.Trivial() && rest.second.l < rest.first.l)) {
    std::swap(rest.first, rest.second);
  }
  return {{rest.first, FreshBudget(rest.first)}, {rest.second, FreshBudget(rest.second)}};
}

// A range left for whichever thread is free first, with the budget its
// ordering goes on with.
struct Task {
  std::int32_t l, r;
  int depth_left, lopsided_run;
  bool all_equal = false;  // every ratio in l..r is the same
};
using TaskQueue = workers::Queue<Task>;

class Sorter final : public TaskQueue::Worker {
 public:
  Sorter(TItem* items, workers::Pool& pool, const SortTuning& tuning, bool counting) noexcept
      : items_(items), pool_(pool), threads_(pool.Threads()), tuning_(tuning) {
    if (counting) tally_ = Tally(&looked_at_);
  }

  void Sort(Range all);
  void Report(SortProbe& probe) const;
  // The ordering made only as far as asked for (RatioOrder): the queue
  // serves every call.
  void Begin(Range all, TaskQueue& queue);
  std::int32_t OrderThrough(std::int32_t i);
  // The most ranges that wait at once in the queue for ordering `all`.
  static std::size_t MostWaiting(Range all);
  void Order(const Task& task) override {
    if (task.all_equal) {
      SortEqual({task.l, task.r});
    } else {
      SortRange({task.l, task.r}, Budget{task.depth_left, task.lopsided_run});
    }
  }

 private:
  void SortRange(Range range, Budget budget);
  // A shared partition's threads, at most, when nothing else limits them.
  static constexpr int kAnyTeam = std::numeric_limits<int>::max();
  Split SplitRange(Range range, Budget budget, int most_team = kAnyTeam);
  void Postpone(const Part& part);
  void PartitionDownTo(std::int32_t i);
  void OrderAllWaiting();
  std::int32_t InPlaceThrough() const;
  std::int32_t PartitionRange(Range range, int most_team);
  Range KeepFirstHandOffSecond(const LeftToOrder& rest);
  void HandOff(Range range, Budget budget);
  LeftToOrder SortDegenerate(Range range);
  bool SortIfOrdered(Range range, LeftToOrder& rest);
  bool SortIfStrictlyMonotone(Range range);
  bool SortIfNonIncreasing(Range range);
  enum class Shared { kRises, kSorted, kNotShared };
  Shared SortIfNonIncreasingShared(Range range);
  bool IsNonIncreasing(Range range);
  bool IsAllEqual(Range range);
  void SortEqualGroups(Range range);
  void SortGroups(Range range);
  void SortEqualRange(Range range);
  void SortEqual(Range range);
  void HandOffEqual(Range range);
  LeftToOrder SortAroundRun(Range range, OrderedRun run);
  LeftToOrder PartitionAroundRun(RunPartition& partition, Range range);
  LeftToOrder SortWithTree(Range range);
  LeftToOrder PartitionThroughTree(RatioTree& tree, Range range);
  void SortShort(Range range) { knapsack::SortShort(items_, range.l, range.r, tally_); }
  // Helper memory, or none when the heap refuses or the tuning says it
  // would.
  template <typename T>
  faults::HeapArray<T> HelperArray(std::size_t count) const {
    return tuning_.helper_heap ? faults::TryAllocate<T>(count) : faults::HeapArray<T>();
  }
  template <typename T>
  faults::FixedList<T> HelperList(std::size_t room) const {
    return tuning_.helper_heap ? faults::FixedList<T>::TryMake(room) : faults::FixedList<T>();
  }
  // A range's share of the threads, by its length, rounded up.
  int ShareOf(std::int32_t size) const {
    return static_cast<int>((std::int64_t{threads_} * size + all_size_ - 1) / all_size_);
  }

  TItem* items_;
  workers::Pool& pool_;
  int threads_;  // the pool's ceiling
  std::int32_t all_size_ = 1;  // of the range Sort was given
  TaskQueue* queue_ = nullptr;  // while Sort runs
  const SortTuning tuning_;
  Tally tally_;  // counts only for a probe
  std::atomic<std::int64_t> looked_at_{0};
  std::atomic<std::int32_t> trees_{0};
  std::atomic<std::int32_t> trees_in_reserve_{0};
  std::atomic<std::int32_t> widest_block_{0};
  // For OrderThrough: the ranges not yet ordered, the leftmost last; every
  // item outside them is in place. Past kMostPending ranges a range is
  // ordered whole, so that nothing here is ever refused.
  static constexpr int kMostPending = 64;
  std::array<Part, kMostPending> pending_;
  int pending_count_ = 0;
  std::int32_t all_r_ = 0;
  bool went_down_ = false;  // the first call is over
};

std::size_t Sorter::MostWaiting(Range all) {
  // Every range handed over is longer than kParallelRange and the ranges
  // waiting are disjoint, so the queue never holds more than this.
  const auto most_waiting = static_cast<std::size_t>((all.r - all.l + 1) / (kParallelRange + 1));
  return most_waiting >= 2 ? most_waiting : 0;
}

void Sorter::Sort(Range all) {
  if (all.Trivial()) return;
  all_size_ = all.r - all.l + 1;
  TaskQueue queue(pool_, MostWaiting(all), *this);
  queue_ = &queue;
  // Input already in order need not wait for partitions to degenerate.
  LeftToOrder rest;
  if (!SortIfOrdered(all, rest)) rest.first = all;
  const Range first = KeepFirstHandOffSecond(rest);
  SortRange(first, FreshBudget(first));
  queue.WorkUntilDone();
  queue_ = nullptr;
}

// The order of a range depends only on its own items, so ranges that lie
// past the item asked for wait, untouched, until a later call asks for one
// of their items; their order is then made as it would have been. The
// ranges waiting are the ones the partitions on the way down left on their
// right, in table order; the input already in order is ordered here, as in
// Sort.
void Sorter::Begin(Range all, TaskQueue& queue) {
  queue_ = &queue;
  all_r_ = all.r;
  if (all.Trivial()) return;
  all_size_ = all.r - all.l + 1;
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
    const Part part = pending_[static_cast<std::size_t>(--pending_count_)];
    all_size_ = part.range.r - part.range.l + 1;
    if (all_size_ <= kOrderedWhole || pending_count_ + 2 > kMostPending) {
      SortRange(part.range, part.budget);
    } else {
      const Split split = SplitRange(part.range, part.budget, kWayDownTeam);
      Postpone(split.second);
      Postpone(split.first);
    }
    queue_->WorkUntilDone();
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
    HandOff(part.range, part.budget);
  }
  const Part last = pending_[static_cast<std::size_t>(pending_count_ - 1)];
  pending_count_ = 0;
  SortRange(last.range, last.budget);
  queue_->WorkUntilDone();
}

void Sorter::Postpone(const Part& part) {
  if (!part.range.Trivial()) pending_[static_cast<std::size_t>(pending_count_++)] = part;
}

// Plain partitions while they split well; once they stop doing so, or the
// recursion gets deep, the rest of the range goes through the block tree.
// The shorter part of each split goes to whichever thread is free, and this
// one goes on with the other.
void Sorter::SortRange(Range range, Budget budget) {
  while (range.r - range.l >= kPlainRecursionRange) {
    const Split split = SplitRange(range, budget);
    const bool keep_second = split.first.range.r - split.first.range.l < split.second.range.r - split.second.range.l;
    const Part& handed = keep_second ? split.first : split.second;
    const Part& kept = keep_second ? split.second : split.first;
    HandOff(handed.range, handed.budget);
    range = kept.range;
    budget = kept.budget;
  }
  SortShort(range);
}

// One split of a range longer than kPlainRecursionRange: a partition,
// or, on a range of one ratio or one where partitions have stopped splitting
// well, as much of the range as those ways order at once. Whatever the split
// handed to other threads is done only once the queue has no work left.
Split Sorter::SplitRange(Range range, Budget budget, int most_team) {
  if (IsAllEqual(range)) {
    SortEqual(range);
    return {};
  }
  if (budget.depth_left <= 0 || budget.lopsided_run >= kLopsidedRunLimit) return InTableOrder(SortDegenerate(range));
  const std::int32_t size = range.r - range.l + 1;
  const std::int32_t j = PartitionRange(range, most_team);
  const std::int32_t shorter = std::min(j - range.l + 1, range.r - j);
  budget.depth_left -= 1;
  budget.lopsided_run = shorter < size / kLopsided ? budget.lopsided_run + 1 : 0;
  return {{{range.l, j}, budget}, {{j + 1, range.r}, budget}};
}

// A long range takes its share of the threads, by its length, for as many
// of them as the pool gives; the partition is the same on any number.
std::int32_t Sorter::PartitionRange(Range range, int most_team) {
  const std::int32_t size = range.r - range.l + 1;
  const int share = ShareOf(size);
  if (size >= tuning_.shared_from && share >= tuning_.shared_team) {
    const int helpers = pool_.HelpersFor(std::min(share, most_team) - 1);
    if (helpers + 1 >= tuning_.least_team && tuning_.helper_heap) {
      return PartitionInParallel(items_, range.l, range.r, pool_, helpers, tally_);
    }
  }
  return Partition(items_, range.l, range.r, tally_);
}

// The split after a degenerate range or the first look at the input: the
// second of what is left goes to a worker, the first stays with the caller.
Range Sorter::KeepFirstHandOffSecond(const LeftToOrder& rest) {
  HandOff(rest.second, FreshBudget(rest.second));
  return rest.first;
}

// Leaves `range` to whichever thread is free first when it is long enough,
// else orders it here.
void Sorter::HandOff(Range range, Budget budget) {
  if (range.Trivial()) return;
  if (range.r - range.l >= kParallelRange &&
      queue_->Push({range.l, range.r, budget.depth_left, budget.lopsided_run})) {
    return;
  }
  SortRange(range, budget);
}

// For a range on which plain partitions have stopped splitting well:
// ordered input, or nearly so, or just a hard case for the block tree.
// Returns what is left to order.
LeftToOrder Sorter::SortDegenerate(Range range) {
  LeftToOrder rest;
  if (SortIfOrdered(range, rest)) return rest;
  return SortWithTree(range);
}

// Orders a range that is in ratio order, either way, or nearly ascending,
// setting `rest` to what is left to order (see SortAroundRun). False, with
// nothing done, for any other range; finding out stops at the first item
// out of order for most of them.
bool Sorter::SortIfOrdered(Range range, LeftToOrder& rest) {
  rest = {};
  if (SortIfStrictlyMonotone(range)) return true;
  if (SortIfNonIncreasing(range)) return true;
  const OrderedRun run = MiddleRun(items_, range.l, range.r);
  tally_.Add(std::int64_t{run.last} - run.first + 2);
  if (run.first - range.l > kRunMargin || range.r - run.last > kRunMargin) return false;
  rest = SortAroundRun(range, run);
  return true;
}

// Strictly monotone ranges have all ratios distinct, so the one descending
// order is the result whatever the partitions would do. True when done.
bool Sorter::SortIfStrictlyMonotone(Range range) {
  bool descending = true;
  bool ascending = true;
  std::int32_t k = range.l;
  for (; k < range.r && (descending || ascending); ++k) {
    descending = descending && items_[k].Ratio > items_[k + 1].Ratio;
    ascending = ascending && items_[k].Ratio < items_[k + 1].Ratio;
  }
  tally_.Add(std::int64_t{k} - range.l + 1);
  if (ascending) std::reverse(items_ + range.l, items_ + range.r + 1);
  return descending || ascending;
}

// Orders a non-increasing range by its groups of equal ratios (see
// SortEqualGroups); false, with nothing done, for any other range. A long
// one is looked at by its share of the threads: a pass over it is bound by
// one core's reading, and an all-equal range is passed over twice
// (docs/performance.md).
bool Sorter::SortIfNonIncreasing(Range range) {
  if (range.r - range.l + 1 >= tuning_.shared_from) {
    // Most ranges that are not non-increasing show it within a few items:
    // those are told apart here, before any thread is taken.
    for (std::int32_t k = range.l; k < range.r && k - range.l < tuning_.scan_chunk; ++k) {
      if (items_[k].Ratio < items_[k + 1].Ratio) {
        tally_.Add(std::int64_t{k} - range.l + 2);
        return false;
      }
    }
    const Shared shared = SortIfNonIncreasingShared(range);
    if (shared != Shared::kNotShared) return shared == Shared::kSorted;
  }
  if (!IsNonIncreasing(range)) return false;
  SortEqualGroups(range);
  return true;
}

// The pairs of neighbours in chunks, one pass finding in each chunk the
// first rise (an item below the next) and its first and last drops (an item
// not equal to the next). With no rise anywhere, the groups between a
// chunk's first and last drops are ordered by that chunk's thread, and the
// groups that run across chunks, the caller's, next: an all-equal range is
// one such group, which SortEqualRange shares out again. The items looked at
// are counted as IsNonIncreasing and SortEqualGroups count them.
Sorter::Shared Sorter::SortIfNonIncreasingShared(Range range) {
  constexpr std::int32_t kNone = -1;
  const std::int32_t chunk = tuning_.scan_chunk;
  const std::int32_t size = range.r - range.l + 1;
  const int helpers = pool_.HelpersFor(ShareOf(size) - 1);
  struct ChunkScan {
    std::int32_t first_rise, first_drop, last_drop;
  };
  if (helpers == 0) return Shared::kNotShared;
  const std::int32_t chunks = (size - 2) / chunk + 1;  // of the size - 1 pairs
  const faults::HeapArray<ChunkScan> memory = HelperArray<ChunkScan>(static_cast<std::size_t>(chunks));
  if (!memory) return Shared::kNotShared;
  const std::span<ChunkScan> scans(memory.get(), static_cast<std::size_t>(chunks));
  bool rises = false;
  pool_.Loop(chunks, helpers, [this, &scans, range, chunk](std::int32_t c) {
    const std::int32_t first = range.l + c * chunk;
    const std::int32_t last = std::min(range.r - 1, first + (chunk - 1));
    ChunkScan scan{kNone, kNone, kNone};
    for (std::int32_t k = first; k <= last; ++k) {
      if (items_[k].Ratio < items_[k + 1].Ratio) {
        scan.first_rise = k;
        break;
      }
      if (!(items_[k].Ratio == items_[k + 1].Ratio)) {
        if (scan.first_drop == kNone) scan.first_drop = k;
        scan.last_drop = k;
      }
    }
    scans[static_cast<std::size_t>(c)] = scan;
  });
  for (const ChunkScan& scan : scans) {
    if (scan.first_rise != kNone) {
      tally_.Add(std::int64_t{scan.first_rise} - range.l + 2);
      rises = true;
      break;
    }
  }
  if (!rises) {
    tally_.Add(size);
    pool_.Loop(chunks, helpers, [this, &scans](std::int32_t c) {
      const ChunkScan& scan = scans[static_cast<std::size_t>(c)];
      if (scan.first_drop != kNone) SortGroups({scan.first_drop + 1, scan.last_drop});
    });
  }
  if (rises) return Shared::kRises;
  std::int32_t start = range.l;
  for (const ChunkScan& scan : scans) {
    if (scan.first_drop == kNone) continue;
    if (scan.first_drop > start) SortEqualRange({start, scan.first_drop});
    start = scan.last_drop + 1;
  }
  if (range.r > start) SortEqualRange({start, range.r});
  tally_.Add(size);
  return Shared::kSorted;
}

// Ranges of one ratio are what partitions on tables of few ratios end in,
// and what they spend most of their levels on (docs/performance.md). Three
// ratios compared tell most other ranges apart at once; the rest are looked
// at up to their first other ratio.
bool Sorter::IsAllEqual(Range range) {
  const double p = items_[range.l].Ratio;
  if (!(items_[range.r].Ratio == p && items_[range.l + (range.r - range.l) / 2].Ratio == p)) return false;
  std::int32_t k = range.l + 1;
  while (k <= range.r && items_[k].Ratio == p) ++k;
  tally_.Add(std::int64_t{k} - range.l);
  return k > range.r;
}

bool Sorter::IsNonIncreasing(Range range) {
  for (std::int32_t k = range.l; k < range.r; ++k) {
    if (items_[k].Ratio < items_[k + 1].Ratio) {
      tally_.Add(std::int64_t{k} - range.l + 2);
      return false;
    }
  }
  tally_.Add(std::int64_t{range.r} - range.l + 1);
  return true;
}

// In a non-increasing range every item below P stops neither scan before
// the crossing, so each partition only exchanges items of the leading group
// equal to P, exactly as it would with that group alone: the result is that
// of ordering every group of equal ratios on its own.
void Sorter::SortEqualGroups(Range range) {
  SortGroups(range);
  tally_.Add(std::int64_t{range.r} - range.l + 1);
}

// The groups of a non-increasing range that begins and ends with one, each
// ordered on its own.
void Sorter::SortGroups(Range range) {
  std::int32_t l = range.l;
  while (l <= range.r) {
    std::int32_t end = l;
    while (end < range.r && items_[end + 1].Ratio == items_[l].Ratio) ++end;
    if (end > l) SortEqualRange({l, end});
    l = end + 1;
  }
}

// Every partition of a range of equal ratios pairs its k-th item with its
// k-th from the end: it reverses the range and splits it at
// l + ceil(m/2) - 1, and both halves are again of equal ratios. Two levels
// of it are one exchange of halves (ExchangeEqualHalves). So a long one is
// ordered two levels at a time: each pair of levels' exchanges shared by the
// range's share of the threads, until there are a few ranges per thread,
// which are then left to whichever threads are free. Without threads or
// memory for the lists of ranges and tasks, the range is ordered here.
void Sorter::SortEqualRange(Range range) {
  constexpr std::int32_t kRangesPerThread = 4;
  constexpr std::int32_t kItemsPerTask = std::int32_t{1} << 14;
  const std::int32_t size = range.r - range.l + 1;
  const int helpers = size >= tuning_.shared_from ? pool_.HelpersFor(ShareOf(size) - 1) : 0;
  if (helpers == 0) {
    SortEqual(range);
    return;
  }
  // The exchange of halves in pieces: items l + k and second_start + k
  // change places for k in [first, end); then, in an odd range, the items
  // [from, to) of the run that ends with its leftover item move up by one,
  // `in` taking the place at `from` (read before any piece moves).
  struct Exchange {
    std::int32_t l, second_start, first, end;
  };
  struct Shift {
    std::int32_t from, to;
    TItem in;
  };
  const std::int32_t threads = helpers + 1;
  const std::size_t wanted = std::size_t{kRangesPerThread} * static_cast<std::size_t>(threads);
  // All the memory at once, so that nothing is refused once a level is begun.
  const std::size_t most_tasks = static_cast<std::size_t>(size / kItemsPerTask) + 4 * wanted + 1;
  // Two lists alike: each level's parts go to the other, which then takes
  // its place.
  // cppcheck-suppress duplicateAssignExpression
  auto level = HelperList<Range>(4 * wanted);
  auto next = HelperList<Range>(4 * wanted);
  auto exchanges = HelperList<Exchange>(most_tasks);
  auto shifts = HelperList<Shift>(most_tasks);
  if (!level.Usable() || !next.Usable() || !exchanges.Usable() || !shifts.Usable()) {
    SortEqual(range);
    return;
  }
  level.push_back(range);
  while (level.size() < wanted && level.front().r - level.front().l >= kPlainRecursionRange) {
    exchanges.clear();
    for (const Range& r : level) {
      const std::int32_t second = (r.r - r.l + 1) / 2;
      for (std::int32_t k = 0; k < second; k += kItemsPerTask) {
        exchanges.push_back({r.l, r.r + 1 - second, k, std::min(second, k + kItemsPerTask)});
      }
    }
    pool_.Loop(static_cast<std::int32_t>(exchanges.size()), helpers, [this, &exchanges](std::int32_t t) {
      const Exchange& e = exchanges[static_cast<std::size_t>(t)];
      std::swap_ranges(items_ + e.l + e.first, items_ + e.l + e.end, items_ + e.second_start + e.first);
    });
    shifts.clear();
    for (const Range& r : level) {
      const std::int32_t size_r = r.r - r.l + 1;
      if (size_r % 2 == 0) continue;
      // The run items[l..l+second]: its last item goes to the front.
      const std::int32_t last = r.l + size_r / 2;
      for (std::int32_t from = r.l; from <= last; from += kItemsPerTask) {
        const std::int32_t to = std::min(last + 1, from + kItemsPerTask);
        shifts.push_back({from, to, items_[from == r.l ? last : from - 1]});
      }
    }
    pool_.Loop(static_cast<std::int32_t>(shifts.size()), helpers, [this, &shifts](std::int32_t t) {
      const Shift& s = shifts[static_cast<std::size_t>(t)];
      std::move_backward(items_ + s.from, items_ + s.to - 1, items_ + s.to);
      items_[s.from] = s.in;
    });
    next.clear();
    for (const Range& r : level) {
      const ExchangedParts exchanged = PartsAfterExchange(r);
      tally_.Add(exchanged.looked_at);
      for (const Range& part : exchanged.parts) next.push_back(part);
    }
    level.swap(next);
  }
  // The ranges left go to whichever threads are free, like any halves.
  for (const Range& r : level) HandOffEqual(r);
}

// A range of equal ratios, two levels of partitions at a time: the two
// levels' reversals make one exchange of halves (ExchangeEqualHalves), which
// moves each item once where they moved it twice. Three of the four parts
// left go to whichever thread is free, when long enough, like any halves.
// The items looked at are counted as the partitions count them.
void Sorter::SortEqual(Range range) {
  while (range.r > range.l) {
    ExchangeEqualHalves(items_, range.l, range.r);
    const ExchangedParts exchanged = PartsAfterExchange(range);
    tally_.Add(exchanged.looked_at);
    HandOffEqual(exchanged.parts[1]);
    HandOffEqual(exchanged.parts[2]);
    HandOffEqual(exchanged.parts[3]);
    range = exchanged.parts[0];
  }
}

void Sorter::HandOffEqual(Range range) {
  if (range.Trivial()) return;
  if (range.r - range.l >= kParallelRange && queue_->Push({range.l, range.r, 0, 0, true})) return;
  SortEqual(range);
}

// Returns what is left to order: a side that came out longer than the side
// with the run, so that the caller loops on it rather than recursing.
LeftToOrder Sorter::SortAroundRun(Range range, OrderedRun run) {
  RunPartition partition(items_, run);
  const LeftToOrder rest = PartitionAroundRun(partition, range);
  tally_.Add(partition.ItemsLookedAt());
  return rest;
}

LeftToOrder Sorter::PartitionAroundRun(RunPartition& partition, Range range) {
  auto [l, r] = range;
  while (r - l >= kPlainRecursionRange) {
    OrderedRun run = partition.run();
    if (run.first > run.last || run.first - l > kRunMargin || r - run.last > kRunMargin) {
      return SortWithTree({l, r});
    }
    // An ascending run with few ties costs two partitions per pair of
    // items put in place, one after the other: the pairs between ties go
    // at the pace of memory instead.
    if (run.first == l && run.last == r) {
      const std::int32_t pairs = partition.ExchangeUntiedEnds(l, r, kPlainRecursionRange);
      if (pairs != 0) {
        l += pairs;
        r -= pairs;
        continue;
      }
    }
    const std::int32_t j = partition.Partition(l, r);
    run = partition.run();
    const Range left{l, j};
    const Range right{j + 1, r};
    const bool has_run = run.first <= run.last;
    const bool run_in_left = has_run && j >= run.last;
    const bool run_in_right = has_run && j < run.first;
    const Range with_run = run_in_left ? left : right;
    const Range other = run_in_left ? right : left;
    if ((!run_in_left && !run_in_right) || other.r - other.l > with_run.r - with_run.l) {
      // Nothing to gain from the run on the longer side: recurse on the
      // shorter side only and leave the longer to the caller's loop.
      const bool left_shorter = j - l < r - j;
      const Range shorter = left_shorter ? left : right;
      SortRange(shorter, FreshBudget(shorter));
      return {left_shorter ? right : left};
    }
    if (!other.Trivial()) SortRange(other, FreshBudget(other));
    l = with_run.l;
    r = with_run.r;
  }
  SortShort({l, r});
  return {};
}

// Orders the range on this thread, every scan through the block tree.
// A scan costs two blocks and two walks of the tree, plus one block and one
// walk for each bound it finds too wide; there are two scans per partition
// and two per exchange, and each exchange leaves at most two bounds too
// wide. An exchange leaves one item on each side of the split, so a
// partition makes no more exchanges than its smaller side has items, and
// those counts add up to O(n log n) over the whole recursion: O(n log^2 n)
// in all, whatever the input. In the reserve's coarser blocks (at most 64
// times as wide, for the largest table) a block costs more, not the count.
//
// The tree serves one thread. When a partition splits well and nothing else
// waits for the tree, it is dropped and the two halves, returned, go back
// to plain partitions and to several threads.
LeftToOrder Sorter::SortWithTree(Range range) {
  if (SortIfStrictlyMonotone(range)) return {};
  RatioTree tree;
  tree.Build(items_, range.l, range.r, tuning_.tree_memory);
  trees_.fetch_add(1, std::memory_order_relaxed);
  if (tree.InReserve()) trees_in_reserve_.fetch_add(1, std::memory_order_relaxed);
  std::int32_t widest = widest_block_.load(std::memory_order_relaxed);
  const std::int32_t block = std::int32_t{1} << tree.BlockShift();
  while (widest < block && !widest_block_.compare_exchange_weak(widest, block, std::memory_order_relaxed)) {
  }
  const LeftToOrder rest = PartitionThroughTree(tree, range);
  tally_.Add(tree.ItemsLookedAt());
  return rest;
}

LeftToOrder Sorter::PartitionThroughTree(RatioTree& tree, Range whole) {
  // The longer half of each partition waits and the shorter goes on, so
  // each range waiting is at least twice as long as the one after it: for
  // fewer than 2^31 items, fewer than 32 wait at once. A fixed stack, so
  // that nothing here can be refused.
  Range pending[32];
  int waiting = 0;
  pending[waiting++] = whole;
  while (waiting > 0) {
    Range range = pending[--waiting];
    while (range.r - range.l >= kPlainRecursionRange) {
      const std::int32_t j = PartitionWithTree(tree, items_, range.l, range.r);
      const std::int32_t shortest = std::min(j - range.l + 1, range.r - j);
      if (waiting == 0 && shortest >= kTreeHandOver && shortest >= (range.r - range.l + 1) / kLopsided) {
        return {{range.l, j}, {j + 1, range.r}};
      }
      Range longer{j + 1, range.r};
      Range shorter{range.l, j};
      if (j - range.l >= range.r - j) std::swap(longer, shorter);
      if (longer.r - longer.l >= kPlainRecursionRange) {
        pending[waiting++] = longer;
      } else {
        SortShort(longer);
      }
      range = shorter;
    }
    // Finished parts may change behind the tree's back: see RatioTree.
    SortShort(range);
  }
  return {};
}

void Sorter::Report(SortProbe& probe) const {
  probe.items_looked_at = looked_at_.load();
  probe.trees = trees_.load();
  probe.trees_in_reserve = trees_in_reserve_.load();
  probe.widest_block = widest_block_.load();
}

}  // namespace

void SortByRatio(TList& Items, std::int32_t L, std::int32_t R, workers::Pool& pool, const SortTuning& tuning,
                 SortProbe* probe) {
  Sorter sorter(Items.Data(), pool, tuning, probe != nullptr);
  sorter.Sort({L, R});
  if (probe != nullptr) sorter.Report(*probe);
}

// The sorter and its queue, made without an exception: their memory is had
// first, in TryMake, and the queue's ring within the queue's own making.
class RatioOrder::Ahead {
 public:
  Ahead(TItem* items, Range all, workers::Pool& pool, const SortTuning& tuning, SortProbe* probe) noexcept
      : sorter_(items, pool, tuning, probe != nullptr), queue_(pool, Sorter::MostWaiting(all), sorter_),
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
  Sorter sorter_;
  TaskQueue queue_;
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

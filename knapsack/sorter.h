// The ordering's inner parts, shared by its three files: the Sorter, which
// orders ranges on the pool's threads, and what it hands between them. Its
// work is split by job: ordering.cpp decides which way each range goes and
// on which thread, ratio_order.cpp orders only as far as the fill asks, and
// shortcuts.cpp orders ranges of a known shape by rules equal to the
// partitions'. Nothing here is meant for use outside those files.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <limits>
#include <utility>

#include "faults/helper_memory.h"
#include "knapsack/ordering.h"
#include "knapsack/partition_rule.h"
#include "knapsack/partitions.h"
#include "knapsack/ratio_tree.h"
#include "workers/pool.h"

namespace knapsack::sorting {

// Ranges this short are ordered by the plain recursion: even when their
// partitions degenerate, the quadratic cost stays a few dozen comparisons
// per item.
inline constexpr std::int32_t kPlainRecursionRange = 48;
// A partition that leaves less than 1/kLopsided of its range on one side
// did little; a few of them in a row mark the input as ordered. On random
// input three in a row come once in 2^21, so that a large range does not
// lose its threads to the block tree by bad luck.
inline constexpr std::int32_t kLopsided = 256;
inline constexpr int kLopsidedRunLimit = 3;
// Halves longer than this wait for whichever thread is free first; shorter
// ones are ordered by the thread that made them. A hand-over costs a lock
// and a few microseconds, against about 0.5 ms for a half of 2^13 random
// kinds; much longer halves are taken late at the end of the ordering and
// leave a tail on a few threads (see docs/performance.md).
inline constexpr std::int32_t kParallelRange = std::int32_t{1} << 13;
// Halves smaller than this are not worth giving up the block tree for.
inline constexpr std::int32_t kTreeHandOver = std::int32_t{1} << 12;
// Items outside an ordered run are looked at one by one; past this many on
// either side the block tree is cheaper.
inline constexpr std::int32_t kRunMargin = 64;

// What is left to order after a split of a range, in up to two disjoint ranges.
struct LeftToOrder {
  Range first{0, -1};
  Range second{0, -1};
};

struct Budget {
  int depth_left;    // plain partitions allowed on the way down
  int lopsided_run;  // lopsided partitions in a row just above this range
};

inline Budget FreshBudget(Range range) {
  // Random input goes about 1.4 log2 n deep on average and seldom beyond
  // 3 log2 n; four times log2 n leaves room for bad luck and still bounds
  // the plain partitions to O(n log n).
  return Budget{4 * static_cast<int>(std::bit_width(static_cast<std::uint32_t>(range.r - range.l + 1))), 0};
}

// A range and the budget its ordering goes on with.
struct Part {
  Range range{0, -1};
  Budget budget{0, 0};
  bool all_equal = false;  // every ratio in the range is the same
};

// What SplitRange leaves to order of a range, in table order; the rest of the
// range is in place.
struct Split {
  Part first;
  Part second;
};

// What is left after the first look at the input or a degenerate range, in
// table order, each part with a budget of its own.
inline Split InTableOrder(LeftToOrder rest) {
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

// Orders ranges of one table. Sort orders a whole range; Begin and
// OrderThrough order it as far as asked (RatioOrder). Its threads meet in
// the queue, where a range left by one is taken by another, and in the
// pool's parallel loops, whose tasks write disjoint items; the counters they
// all add to are atomic.
class Sorter final : public TaskQueue::Worker {
 public:
  Sorter(TItem* items, workers::Pool& pool, const SortTuning& tuning, bool counting) noexcept
      : items_(items), pool_(pool), threads_(std::max(1, std::min(pool.Threads(), tuning.most_threads))),
        tuning_(tuning) {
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
  // The driver (ordering.cpp). A short range goes straight to the plain
  // recursion, here: the shortcuts, in a file of their own, leave many.
  void SortRange(Range range, Budget budget) {
    if (range.r - range.l < kPlainRecursionRange) {
      SortShort(range);
    } else {
      SortLongRange(range, budget);
    }
  }
  void SortLongRange(Range range, Budget budget);
  // A shared partition's threads, at most, when nothing else limits them.
  static constexpr int kAnyTeam = std::numeric_limits<int>::max();
  Split SplitRange(Range range, Budget budget, int most_team = kAnyTeam);
  std::int32_t PartitionRange(Range range, int most_team);
  Range KeepFirstHandOffSecond(const LeftToOrder& rest);
  void HandOff(Range range, Budget budget);
  LeftToOrder SortDegenerate(Range range);
  LeftToOrder SortWithTree(Range range);
  LeftToOrder PartitionThroughTree(RatioTree& tree, Range range);
  void SortShort(Range range) { knapsack::SortShort(items_, range.l, range.r, tally_); }

  // Only as far as asked (ratio_order.cpp).
  void Postpone(const Part& part);
  void OrderPart(const Part& part);
  void PartitionDownTo(std::int32_t i);
  void OrderAllWaiting();
  std::int32_t InPlaceThrough() const;

  // The shortcuts (shortcuts.cpp).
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
  // The first two levels of a range of one ratio, made at once; the four
  // parts they leave, in table order, each again of one ratio.
  std::array<Range, 4> ExchangeEqualLevels(Range range);
  void HandOffEqual(Range range);
  LeftToOrder SortAroundRun(Range range, OrderedRun run);
  LeftToOrder PartitionAroundRun(RunPartition& partition, Range range);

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
  int threads_;  // the pool's ceiling, or the ordering's where it is lower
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

}  // namespace knapsack::sorting

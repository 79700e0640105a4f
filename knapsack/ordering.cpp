// The ordering's driver: which way each range is ordered, and on which
// thread. The order is that of the plain recursion, exchange for exchange
// (the rule of partition_rule.h); only the way to it changes:
// - plain partitions (scanning a block at a time, or shared by several
//   threads near the top), the two halves of each on different threads,
//   while they split well;
// - a range of a shape that the shortcuts know (shortcuts.cpp: in order
//   either way, of one ratio, non-increasing, ascending but for a few items
//   at its ends) is ordered by rules proven to give the same result, in
//   about linear time;
// - any other range on which partitions stop splitting well is partitioned
//   with scans that jump through a tree of per-block ratio bounds, which
//   bounds the work by O(n log^2 n).
// Each of these is exact for the reason given beside it; the partitions
// themselves are held to the rule in partitions.cpp.
#include "knapsack/ordering.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <utility>

#include "knapsack/partition_rule.h"
#include "knapsack/partitions.h"
#include "knapsack/ratio_tree.h"
#include "knapsack/sorter.h"
#include "workers/pool.h"

namespace knapsack {

namespace sorting {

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

// Plain partitions while they split well; once they stop doing so, or the
// recursion gets deep, the rest of the range goes through the block tree.
// The shorter part of each split goes to whichever thread is free, and this
// one goes on with the other.
void Sorter::SortLongRange(Range range, Budget budget) {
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
  const Halves halves = SplitAfter(range, j);
  return {{halves.left, budget}, {halves.right, budget}};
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
      const Halves halves = SplitAfter(range, j);
      const std::int32_t shortest = std::min(j - range.l + 1, range.r - j);
      if (waiting == 0 && shortest >= kTreeHandOver && shortest >= (range.r - range.l + 1) / kLopsided) {
        return {halves.left, halves.right};
      }
      Range longer = halves.right;
      Range shorter = halves.left;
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

}  // namespace sorting

void SortByRatio(TList& Items, std::int32_t L, std::int32_t R, workers::Pool& pool, const SortTuning& tuning,
                 SortProbe* probe) {
  sorting::Sorter sorter(Items.Data(), pool, tuning, probe != nullptr);
  sorter.Sort({L, R});
  if (probe != nullptr) sorter.Report(*probe);
}

}  // namespace knapsack

// Ordering the item kinds by ratio, highest first.
//
// Items of equal ratio end in the order that one exact sequence of
// exchanges gives, and the fill depends on that order. Where the rule is:
// partition_rule.h names the partition's pivot, its two scans' stopping
// tests, the exchange and the split point, once. The ways to the result and
// how each relates to it:
// - the literal steps (literal.cpp, the straightforward run's own) are the
//   rule's loop as written, one item at a time;
// - the block partition, the shared partition's chunk counts (partitions.cpp)
//   and the scans that jump through the block tree (PartitionWithTree,
//   ratio_tree.cpp) or pass an ordered run (RunPartition) keep loops of
//   their own but ask the rule's tests and make its exchanges; each says
//   beside its loop why the exchanges are the same;
// - the shortcuts (shortcuts.cpp: strictly monotone, non-increasing, one
//   ratio, ascending but for its ends; in partitions.cpp the two levels at
//   once of ExchangeEqualHalves and the insertion sort of short ranges of
//   distinct ratios) reach the same result by rules of their own, each
//   proven equal beside it;
// - the driver (ordering.cpp) picks a way for each range and a thread for
//   it; the lazy ordering (ratio_order.cpp) orders only as far as asked,
//   which a range's order, depending on its own items alone, allows.
// The program and the straightforward run share the rule, so a wrong rule
// would show in neither against the other: tests/reference/ keeps a copy of
// the rule that includes none of this, and ordering_test and
// ordering_exact_test hold every way to it.
#pragma once

#include <cstdint>

#include "faults/helper_memory.h"
#include "knapsack/fill.h"
#include "knapsack/items.h"
#include "knapsack/ratio_tree.h"
#include "workers/pool.h"

namespace knapsack {

/// Where the ordering hands work to several threads at once, and where its
/// block trees' memory may come from. The defaults are the program's; tests
/// lower the thresholds so that tables of thousands of items take the paths
/// that the program's tables take from a million on, and refuse the heap or
/// use less of the reserve to reach the coarse blocks with small tables.
/// None of these changes the result.
struct SortTuning {
  // Ranges at least this long are partitioned, looked at for order or
  // reversed by several threads at once. A shared partition passes over its
  // range twice, where the block partition's one pass is bound by memory
  // bandwidth: it pays only near the top, where the threads would otherwise
  // wait for the range to split (docs/performance.md).
  std::int32_t shared_from = std::int32_t{1} << 20;
  // A range is partitioned by several threads only when its share of the
  // threads, by its length, is at least this many: a range alone on 2 or 4
  // threads is no faster.
  int shared_team = 8;
  // ... and then on as many helpers as the pool gives, when they make at
  // least this many threads with the caller's: the second half of the first
  // partition finds only the threads the first half's partition leaves
  // idle, and alone it would keep them waiting.
  int least_team = 4;
  // The threads a range's share is counted in, the caller's included, at
  // most: the shared partitions, scans and exchanges of halves are bound by
  // the memory's bandwidth, which 8 threads fill. Of 10^7 kinds on 15 cores,
  // ordered whole, random took as long with shares of 8 as of 15 (40 ms) and
  // equal 15 against 25 ms. The halves left to the queue
  // are not limited: below the top they fit the caches, and limiting their
  // helpers to 7 took random's whole ordering from 40 to 66 ms
  // (docs/performance.md).
  int most_threads = 8;
  // A long non-increasing range is looked at in chunks of this many pairs.
  std::int32_t scan_chunk = std::int32_t{1} << 16;
  // false: as if the heap refused every list the ordering's shared work
  // needs (the trees' memory has its own switch), and RatioOrder's state.
  bool helper_heap = true;
  RatioTree::Memory tree_memory;
};

/// What the ordering did: for tests and measurements. Counting the items
/// looked at costs an atomic addition per partition, so only a probe asks
/// for it.
struct SortProbe {
  std::int64_t items_looked_at = 0;  // items compared with a pivot or scanned for order
  std::int32_t trees = 0;  // block trees built
  std::int32_t trees_in_reserve = 0;
  std::int32_t widest_block = 0;  // items per block of the coarsest tree (0: no tree)
};

/// Orders Items[L..R] by Ratio, descending, with a quicksort that partitions
/// each range Hoare-style around the ratio of its first element and splits it
/// after the final j. Items of equal ratio end in the order that this exact
/// sequence of exchanges gives, and the fill depends on it.
/// Ex: ratios (1 from 2/2), (1 from 3/3) -> (3/3), (2/2)
/// Ex: four equal ratios K1 K2 K3 K4 -> K3 K4 K1 K2
/// Work is O(n log^2 n) at worst, whatever the ratios, and the halves of a
/// partition go to the pool's helpers, as many as it gives; the result does
/// not depend on them, nor on `tuning`. Nothing it needs can be refused:
/// without heap memory for its helper tree it uses a fixed reserve, and
/// without helpers it does the work on the caller's thread; nothing is
/// thrown. A `probe`, when given, is filled in with what it did.
void SortByRatio(TList& Items, std::int32_t L, std::int32_t R, workers::Pool& pool,
                 const SortTuning& tuning = SortTuning{}, SortProbe* probe = nullptr);

/// SortByRatio(Items, L, R, pool), made only as far as asked for: the
/// order of a range depends on its own items alone, so a range that lies
/// wholly past every item asked for is left as it is. The greedy fill most
/// often ends within the first few kinds, and then the rest of the table
/// is never ordered. Like SortByRatio, it is refused nothing: without heap
/// memory it orders the whole range at the first call.
class RatioOrder final : public OrderedKinds {
 public:
  /// `tuning` and `probe` as for SortByRatio; the probe, when given, is
  /// filled in as the calls go on.
  RatioOrder(TList& Items, std::int32_t L, std::int32_t R, workers::Pool& pool,
             const SortTuning& tuning = SortTuning{}, SortProbe* probe = nullptr);
  ~RatioOrder();
  RatioOrder(const RatioOrder&) = delete;
  RatioOrder& operator=(const RatioOrder&) = delete;

  /// Puts Items[L..i] (L <= i <= R) where SortByRatio puts them, and
  /// returns the last k >= i such that Items[L..k] are all in place.
  /// The first call partitions its way down to i, a few passes over the
  /// range; a later call for an item not yet in place orders all the rest
  /// at once, as SortByRatio would; a call for an item in place does nothing.
  std::int32_t OrderThrough(std::int32_t i) override;

 private:
  class Ahead;
  TList& items_;
  std::int32_t l_, r_;
  workers::Pool& pool_;
  SortTuning tuning_;
  SortProbe* probe_;
  faults::HeapObject<Ahead> ahead_;
  bool whole_ = false;  // ordered whole, without an Ahead
};

}  // namespace knapsack

// Ordering the item kinds by ratio, highest first.
//
// The tie rule, and the files that must change together: items of equal
// ratio end in the order that one exact sequence of exchanges gives, that of
// the literal partition steps (literal.cpp, the reference), and the fill
// depends on that order. Every fast way to the result makes the very same
// exchanges, or reaches the same result by a rule proven equal to them:
// the plain partition and the short-range recursion (partitions.cpp), the
// partition that jumps through the block tree (PartitionWithTree in
// partitions.cpp, over ratio_tree.*), the partition around an ordered run
// (RunPartition in partitions.*), and the shortcuts in ordering.cpp (a range
// strictly monotone, non-increasing in groups of equal ratios, or ordered but
// for a few items at its ends). A change to the pivot, the scans' stopping
// rules or the split point in any one of them is a change to the tie order:
// make it in all of them at once, and ordering_exact_test holds each against
// the literal steps.
#pragma once

#include <cstdint>
#include <memory>

#include "knapsack/fill.h"
#include "knapsack/items.h"
#include "workers/pool.h"

namespace knapsack {

/// Orders Items[L..R] by Ratio, descending, with a quicksort that partitions
/// each range Hoare-style around the ratio of its first element and splits it
/// after the final j. Items of equal ratio end in the order that this exact
/// sequence of exchanges gives, and the fill depends on it.
/// Ex: ratios (1 from 2/2), (1 from 3/3) -> (3/3), (2/2)
/// Ex: four equal ratios K1 K2 K3 K4 -> K3 K4 K1 K2
/// Work is O(n log^2 n) at worst, whatever the ratios, and the halves of a
/// partition go to the pool's helpers, as many as it gives; the result does
/// not depend on them. Nothing it needs can be refused: without heap memory
/// for its helper tree it uses a fixed reserve, and without helpers it does
/// the work on the caller's thread; nothing is thrown.
void SortByRatio(TList& Items, std::int32_t L, std::int32_t R, workers::Pool& pool);

/// What the ordering may have, and what it did: for tests and measurements.
struct SortProbe {
  // In: failures to arrange.
  bool heap_for_trees = true;  // false: every block tree in the reserve, as when the heap is exhausted
  std::int32_t reserve_leaves = 0;  // above 0: only this much of the reserve (a power of two)
  std::int32_t shared_from = 0;  // above 0: ranges this long are partitioned by any two or more threads
  // Out.
  std::int64_t items_looked_at = 0;  // items compared with a pivot or scanned for order
  std::int32_t trees = 0;  // block trees built
  std::int32_t trees_in_reserve = 0;
  std::int32_t widest_block = 0;  // items per block of the coarsest tree (0: no tree)
};

/// SortByRatioWithThreads, arranged and traced by `probe`; the result is the
/// same whatever the probe asks for.
void SortByRatioWithThreads(TList& Items, std::int32_t L, std::int32_t R, workers::Pool& pool, SortProbe& probe);

/// SortByRatio(Items, L, R, pool), made only as far as asked for: the
/// order of a range depends on its own items alone, so a range that lies
/// wholly past every item asked for is left as it is. The greedy fill most
/// often ends within the first few kinds, and then the rest of the table
/// is never ordered. Like SortByRatio, it is refused nothing: without heap
/// memory it orders the whole range at the first call.
class RatioOrder final : public OrderedKinds {
 public:
  RatioOrder(TList& Items, std::int32_t L, std::int32_t R, workers::Pool& pool);
  /// Arranged and traced by `probe` (filled in as the calls go on); the
  /// result is the same whatever the probe asks for.
  RatioOrder(TList& Items, std::int32_t L, std::int32_t R, workers::Pool& pool, SortProbe& probe);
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
  SortProbe* probe_;
  std::unique_ptr<Ahead> ahead_;
  bool whole_ = false;  // ordered whole, without an Ahead
};

}  // namespace knapsack

// The leaf steps of the ordering: one partition of a range, plain, through
// the block tree or around an ordered run, and the ordering of short ranges.
#pragma once

#include <atomic>
#include <cstdint>

#include "knapsack/items.h"
#include "knapsack/ratio_tree.h"
#include "workers/pool.h"

namespace knapsack {

/// Where the partitions count the items they compare with a pivot, for the
/// tests of the ordering's work; made without a counter, it counts nothing.
class Tally {
 public:
  Tally() = default;
  explicit Tally(std::atomic<std::int64_t>* counter) : counter_(counter) {}
  void Add(std::int64_t items) const {
    if (counter_ != nullptr) counter_->fetch_add(items, std::memory_order_relaxed);
  }

 private:
  std::atomic<std::int64_t>* counter_ = nullptr;
};

/// One Hoare partition of items[l..r] (l < r) around items[l].Ratio:
/// i scans from the left for a ratio not above P, j from the right for one
/// not below P, the two are exchanged while i < j; returns the final j
/// (l <= j < r). Every partition below makes exactly these exchanges.
/// Ex: ratios 2 1 3 -> 3 1 2, returns l (the split after 3)
/// Ex: ratios 1 1 1 1 -> exchanges (l, r), (l+1, r-1), returns l+1
std::int32_t Partition(TItem* items, std::int32_t l, std::int32_t r, const Tally& tally);

/// Partition with its scans and exchanges shared by the caller and up to
/// `most_helpers` of the pool's helpers (fewer when the pool gives fewer),
/// on items[l..r] cut into chunks of `chunk` items (a multiple of 64; 0:
/// chosen from the range). The same exchanges and the same result as
/// Partition. Meant for ranges of millions of items: it passes over the
/// range twice. Without heap memory for its counts (about 1/32 byte per
/// item) it is Partition on the caller's thread.
std::int32_t PartitionInParallel(TItem* items, std::int32_t l, std::int32_t r, workers::Pool& pool,
                                 int most_helpers, const Tally& tally, std::int32_t chunk = 0);

/// Partition with scans that jump through `tree`, which covers l..r.
std::int32_t PartitionWithTree(RatioTree& tree, const TItem* items, std::int32_t l, std::int32_t r);

/// The first two levels of the plain recursion on items[l..r] (l < r), all
/// of one ratio, at once: a partition of such a range reverses it and
/// splits it after its first ceil(m/2) items, and the two reversals of the
/// halves that follow undo the first within each half, so that the last
/// ceil(m/2) items come first, in their order, and the first floor(m/2)
/// after them. Each of the four parts of the halves' splits is then left to
/// order.
/// Ex: K1 K2 K3 K4 K5 -> K3 K4 K5 K1 K2 (parts K3 K4 | K5 | K1 | K2)
void ExchangeEqualHalves(TItem* items, std::int32_t l, std::int32_t r);

/// Orders items[l..r] by the plain recursion, exchange for exchange. Meant
/// for short ranges: its partitions may degenerate.
/// Ex: ratios 1 2 2 (entered as K1 K2 K3) -> K2 K3 K1
void SortShort(TItem* items, std::int32_t l, std::int32_t r, const Tally& tally);

/// Most items of a range in non-decreasing order: items[first..last] of it.
/// Empty when first > last.
struct OrderedRun {
  std::int32_t first;
  std::int32_t last;
};

/// The longest non-decreasing run through the middle of items[l..r].
/// Ex: ratios 5 1 2 3 0 over 0..4 -> {1, 3}
OrderedRun MiddleRun(const TItem* items, std::int32_t l, std::int32_t r);

/// Partitions of a range whose middle is a non-decreasing run. In the run
/// the least ratio comes first and the greatest last, so a scan that reaches
/// it stops on its first (i) or last (j) item or passes it at once; an item
/// the partition exchanges leaves the run, which shrinks from its ends. The
/// split never falls inside the run, so one side is the run with what is
/// around it and the other is short. Each partition costs what lies outside
/// the run, plus two.
class RunPartition {
 public:
  RunPartition(TItem* items, OrderedRun run) : items_(items), run_(run) {}

  OrderedRun run() const { return run_; }
  /// Items compared with a pivot so far.
  std::int64_t ItemsLookedAt() const { return looked_at_; }

  /// Partition of items[l..r] (l < r, the run inside it).
  std::int32_t Partition(std::int32_t l, std::int32_t r);
  /// While items[l..r] is the run itself and neither of its ends ties with
  /// its neighbour, two partitions in a row exchange items l and r and
  /// leave items[l+1..r-1], again all run, to order: the first (P the least
  /// ratio, at l) puts it at r and splits it off, the second (P the
  /// greatest, now at l) splits off l. Makes those exchanges at once, for as
  /// long as both partitions of a pair would be made on a range of more
  /// than `shortest` items, and returns how many pairs it made: the range
  /// left is items[l+pairs..r-pairs].
  /// Ex: ratios 1 2 3 4 5 6 (shortest 2) -> 6 5 3 4 2 1, returns 2
  std::int32_t ExchangeUntiedEnds(std::int32_t l, std::int32_t r, std::int32_t shortest);

 private:
  std::int32_t FirstNotAbove(std::int32_t k, double p);
  std::int32_t LastNotBelow(std::int32_t k, double p);

  TItem* items_;
  OrderedRun run_;
  std::int64_t looked_at_ = 0;
};

}  // namespace knapsack

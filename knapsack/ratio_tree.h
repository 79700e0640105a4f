// Per-block bounds of Ratio over a stretch of the item table, so that the
// partition scans can jump over long runs they would only step through.
#pragma once

#include <cstdint>
#include <memory>

#include "faults/helper_memory.h"
#include "knapsack/items.h"

namespace knapsack {

/// Keeps bounds of Ratio for every block of items of items[first..last], and
/// for every group of blocks in a binary tree above them. A bound may be
/// wider than the block's items (an exchange only widens it; a scan that
/// finds nothing in a block narrows it again), never narrower: a bound that
/// is too wide costs a wasted look at one block, never a missed item. Items
/// inside the stretch must be exchanged through Swap; a part of the stretch
/// that is finished with may be reordered behind the tree's back, for the
/// same reason.
///
/// Blocks hold kFineBlockSize items when the heap can give the memory for
/// them. When it cannot, the tree takes the finest blocks it can still get
/// from the heap, halving the tree while it is larger than the reserve, and
/// then goes into one fixed reserve, part of the program's image from its
/// start and so never refused, with blocks as wide as the reserve needs:
/// still 64 items up to 2^21 items, at most 4096 for the largest table. A
/// block then costs up to 64 times more to step through, and the ordering
/// keeps its O(n log^2 n) bound with that larger constant.
class RatioTree {
 public:
  static constexpr int kFineBlockShift = 6;
  static constexpr std::int32_t kFineBlockSize = std::int32_t{1} << kFineBlockShift;
  /// Leaves the reserve holds (2 * kReserveLeaves nodes of 16 bytes: 1 MiB).
  static constexpr std::int32_t kReserveLeaves = std::int32_t{1} << 15;

  /// Where a tree's memory may come from. The defaults are the program's;
  /// tests refuse the heap or use less of the reserve to reach the coarse
  /// blocks with small tables.
  struct Memory {
    bool heap = true;  // false: as if the heap had nothing to give
    std::int32_t reserve_leaves = kReserveLeaves;  // a power of two, at most kReserveLeaves
  };

  struct Bounds {
    double low;
    double high;
  };

  RatioTree() = default;
  RatioTree(const RatioTree&) = delete;
  RatioTree& operator=(const RatioTree&) = delete;
  ~RatioTree();  // gives the reserve back to the next tree

  /// Summarises items[first..last] (first <= last). Never fails: without
  /// heap memory it waits until no other thread's tree holds the reserve.
  void Build(TItem* items, std::int32_t first, std::int32_t last, const Memory& memory);

  /// First k in from..last_ with items[k].Ratio <= p. Such a k must exist.
  std::int32_t FirstNotAbove(std::int32_t from, double p);
  /// Last k in first_..from with items[k].Ratio >= p. Such a k must exist.
  std::int32_t LastNotBelow(std::int32_t from, double p);

  /// Exchanges two items of the stretch and brings the bounds up to date.
  void Swap(std::int32_t a, std::int32_t b);

  /// log2 of the items per block: kFineBlockShift unless in a small reserve.
  int BlockShift() const { return block_shift_; }
  bool InReserve() const { return in_reserve_; }
  /// Items compared with a pivot or measured so far, building included.
  std::int64_t ItemsLookedAt() const { return looked_at_; }

 private:
  std::int32_t BlockOf(std::int32_t k) const { return (k - first_) >> block_shift_; }
  std::int32_t BlockFirst(std::int32_t block) const { return first_ + (block << block_shift_); }
  std::int32_t BlockLast(std::int32_t block) const;
  Bounds Measure(std::int32_t block);
  Bounds Merged(std::int32_t node) const;  // from the node's two children
  void Refresh(std::int32_t block);
  void Widen(std::int32_t block, double ratio);
  void Release();

  TItem* items_ = nullptr;
  std::int32_t first_ = 0;
  std::int32_t last_ = -1;
  int block_shift_ = kFineBlockShift;
  std::int32_t leaves_ = 0;  // a power of two, at least the number of blocks
  Bounds* nodes_ = nullptr;  // heap order: node 1 is the root, leaves_ + b is block b
  faults::HeapArray<Bounds> owned_;  // the nodes, unless they are the reserve
  bool in_reserve_ = false;
  std::int64_t looked_at_ = 0;
};

}  // namespace knapsack

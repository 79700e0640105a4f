// Per-block bounds of Ratio over a stretch of the item table, so that the
// partition scans can jump over long runs they would only step through.
#pragma once

#include <cstdint>
#include <memory>

#include "knapsack/items.h"

namespace knapsack {

/// Keeps bounds of Ratio for every block of kBlockSize items of
/// items[first..last], and for every group of blocks in a binary tree above
/// them. A bound may be wider than the block's items (an exchange only
/// widens it; a scan that finds nothing in a block narrows it again), never
/// narrower: a bound that is too wide costs a wasted look at one block, never
/// a missed item. Items inside the stretch must be exchanged through Swap; a
/// part of the stretch that is finished with may be reordered behind the
/// tree's back, for the same reason.
class RatioTree {
 public:
  static constexpr int kBlockShift = 6;
  static constexpr std::int32_t kBlockSize = std::int32_t{1} << kBlockShift;

  /// Bytes the tree needs for a stretch of `count` items.
  static std::int64_t BytesFor(std::int64_t count);

  /// Summarises items[first..last] (first <= last). False when the memory
  /// for the tree cannot be had; the tree is then unusable.
  bool Build(TItem* items, std::int32_t first, std::int32_t last);

  /// First k in from..last_ with items[k].Ratio <= p. Such a k must exist.
  std::int32_t FirstNotAbove(std::int32_t from, double p);
  /// Last k in first_..from with items[k].Ratio >= p. Such a k must exist.
  std::int32_t LastNotBelow(std::int32_t from, double p);

  /// Exchanges two items of the stretch and brings the bounds up to date.
  void Swap(std::int32_t a, std::int32_t b);

 private:
  struct Bounds {
    double low;
    double high;
  };

  std::int32_t BlockOf(std::int32_t k) const { return (k - first_) >> kBlockShift; }
  std::int32_t BlockFirst(std::int32_t block) const { return first_ + (block << kBlockShift); }
  std::int32_t BlockLast(std::int32_t block) const;
  Bounds Measure(std::int32_t block) const;
  Bounds Merged(std::int32_t node) const;  // from the node's two children
  void Refresh(std::int32_t block);
  void Widen(std::int32_t block, double ratio);

  TItem* items_ = nullptr;
  std::int32_t first_ = 0;
  std::int32_t last_ = -1;
  std::int32_t leaves_ = 0;  // a power of two, at least the number of blocks
  std::unique_ptr<Bounds[]> nodes_;  // heap order: node 1 is the root, leaves_ + b is block b
};

}  // namespace knapsack

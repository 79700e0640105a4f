#include "knapsack/ratio_tree.h"

#include <algorithm>
#include <limits>
#include <new>

#include "knapsack/ordering.h"

namespace knapsack {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

std::int32_t LeavesFor(std::int64_t count) {
  const std::int64_t blocks = (count + RatioTree::kBlockSize - 1) >> RatioTree::kBlockShift;
  std::int32_t leaves = 1;
  while (leaves < blocks) leaves <<= 1;
  return leaves;
}

}  // namespace

std::int64_t RatioTree::BytesFor(std::int64_t count) {
  return std::int64_t{2} * LeavesFor(count) * static_cast<std::int64_t>(sizeof(Bounds));
}

bool RatioTree::Build(TItem* items, std::int32_t first, std::int32_t last) {
  items_ = items;
  first_ = first;
  last_ = last;
  leaves_ = LeavesFor(std::int64_t{last} - first + 1);
  nodes_.reset(new (std::nothrow) Bounds[2 * static_cast<std::size_t>(leaves_)]);
  if (!nodes_) return false;
  const std::int32_t blocks = BlockOf(last) + 1;
  for (std::int32_t b = 0; b < blocks; ++b) nodes_[leaves_ + b] = Measure(b);
  // Padding leaves can never stop a scan.
  for (std::int32_t b = blocks; b < leaves_; ++b) nodes_[leaves_ + b] = {kInfinity, -kInfinity};
  for (std::int32_t n = leaves_ - 1; n >= 1; --n) nodes_[n] = Merged(n);
  return true;
}

std::int32_t RatioTree::BlockLast(std::int32_t block) const {
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(last_, std::int64_t{first_} + (std::int64_t{block} << kBlockShift) + kBlockSize - 1));
}

RatioTree::Bounds RatioTree::Merged(std::int32_t node) const {
  const Bounds& left = nodes_[static_cast<std::size_t>(node) * 2];
  const Bounds& right = nodes_[static_cast<std::size_t>(node) * 2 + 1];
  return {std::min(left.low, right.low), std::max(left.high, right.high)};
}

RatioTree::Bounds RatioTree::Measure(std::int32_t block) const {
  Bounds bounds{kInfinity, -kInfinity};
  const std::int32_t end = BlockLast(block);
  for (std::int32_t k = BlockFirst(block); k <= end; ++k) {
    bounds.low = std::min(bounds.low, items_[k].Ratio);
    bounds.high = std::max(bounds.high, items_[k].Ratio);
  }
  return bounds;
}

void RatioTree::Refresh(std::int32_t block) {
  std::int32_t n = leaves_ + block;
  nodes_[n] = Measure(block);
  for (n >>= 1; n >= 1; n >>= 1) {
    const Bounds merged = Merged(n);
    if (merged.low == nodes_[n].low && merged.high == nodes_[n].high) break;
    nodes_[n] = merged;
  }
}

void RatioTree::Widen(std::int32_t block, double ratio) {
  for (std::int32_t n = leaves_ + block; n >= 1; n >>= 1) {
    Bounds& bounds = nodes_[n];
    if (ratio >= bounds.low && ratio <= bounds.high) break;
    bounds.low = std::min(bounds.low, ratio);
    bounds.high = std::max(bounds.high, ratio);
  }
}

void RatioTree::Swap(std::int32_t a, std::int32_t b) {
  SwapItems(items_[a], items_[b]);
  // Within one block nothing changes; otherwise each block takes in one
  // ratio. The one it gave away may leave its bound too wide.
  if (BlockOf(a) == BlockOf(b)) return;
  Widen(BlockOf(a), items_[a].Ratio);
  Widen(BlockOf(b), items_[b].Ratio);
}

std::int32_t RatioTree::FirstNotAbove(std::int32_t from, double p) {
  std::int32_t block = BlockOf(from);
  std::int32_t k = from;
  for (bool whole = false;; whole = true) {
    const std::int32_t end = BlockLast(block);
    for (; k <= end; ++k) {
      if (items_[k].Ratio <= p) return k;
    }
    if (whole) Refresh(block);  // its bound was too wide
    // The next block to the right whose least ratio is low enough: climb
    // while the node is a right child, step right, then go down leftmost.
    std::int32_t n = leaves_ + block + 1;
    while (nodes_[n].low > p) {
      while (n & 1) n >>= 1;
      ++n;
    }
    while (n < leaves_) {
      n *= 2;
      if (nodes_[n].low > p) ++n;
    }
    block = n - leaves_;
    k = BlockFirst(block);
  }
}

std::int32_t RatioTree::LastNotBelow(std::int32_t from, double p) {
  std::int32_t block = BlockOf(from);
  std::int32_t k = from;
  for (bool whole = false;; whole = true) {
    const std::int32_t begin = BlockFirst(block);
    for (; k >= begin; --k) {
      if (items_[k].Ratio >= p) return k;
    }
    if (whole) Refresh(block);  // its bound was too wide
    std::int32_t n = leaves_ + block - 1;
    while (nodes_[n].high < p) {
      while (!(n & 1)) n >>= 1;
      --n;
    }
    while (n < leaves_) {
      n = 2 * n + 1;
      if (nodes_[n].high < p) --n;
    }
    block = n - leaves_;
    k = BlockLast(block);
  }
}

}  // namespace knapsack

// Per-block bounds of Ratio: building the tree, in the heap or in the
// reserve, and the scans that jump through it.
#include "knapsack/ratio_tree.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <new>

#include "knapsack/partition_rule.h"

namespace knapsack {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Static storage: mapped with the image before the first statement runs, so
// that no limit on memory met later can take it away. Its pages cost nothing
// until a tree is built in them.
RatioTree::Bounds g_reserve[2 * static_cast<std::size_t>(RatioTree::kReserveLeaves)];
// Held by the tree built in the reserve, from Build to Release on its one
// thread; another thread that needs the reserve sleeps until then.
std::mutex g_reserve_lock;

std::int32_t LeavesFor(std::int64_t count, int block_shift) {
  const std::int64_t blocks = (count + (std::int64_t{1} << block_shift) - 1) >> block_shift;
  std::int32_t leaves = 1;
  while (leaves < blocks) leaves <<= 1;
  return leaves;
}

RatioTree::Bounds* TakeReserve() {
  // Only a tree that is being used holds the reserve, and its owner waits for
  // nothing while it does, so the wait ends.
  g_reserve_lock.lock();
  return g_reserve;
}

}  // namespace

RatioTree::~RatioTree() { Release(); }

void RatioTree::Release() {
  owned_.reset();
  if (in_reserve_) g_reserve_lock.unlock();
  in_reserve_ = false;
  nodes_ = nullptr;
}

void RatioTree::Build(TItem* items, std::int32_t first, std::int32_t last, const Memory& memory) {
  Release();
  items_ = items;
  first_ = first;
  last_ = last;
  const std::int64_t count = std::int64_t{last} - first + 1;
  // The finest tree the heap can give, halving it while it is larger than
  // the reserve; then the reserve, with blocks as fine as it allows.
  const std::int32_t room = std::clamp(memory.reserve_leaves, std::int32_t{1}, kReserveLeaves);
  for (block_shift_ = kFineBlockShift;; ++block_shift_) {
    leaves_ = LeavesFor(count, block_shift_);
    if (!memory.heap || leaves_ <= room) break;
    owned_ = faults::TryAllocate<Bounds>(2 * static_cast<std::size_t>(leaves_));
    if (owned_) break;
  }
  if (owned_) {
    nodes_ = owned_.get();
  } else {
    nodes_ = TakeReserve();
    in_reserve_ = true;
    for (block_shift_ = kFineBlockShift; LeavesFor(count, block_shift_) > room;) ++block_shift_;
    leaves_ = LeavesFor(count, block_shift_);
  }
  const std::int32_t blocks = BlockOf(last) + 1;
  for (std::int32_t b = 0; b < blocks; ++b) nodes_[leaves_ + b] = Measure(b);
  // Padding leaves can never stop a scan.
  for (std::int32_t b = blocks; b < leaves_; ++b) nodes_[leaves_ + b] = {kInfinity, -kInfinity};
  for (std::int32_t n = leaves_ - 1; n >= 1; --n) nodes_[n] = Merged(n);
}

std::int32_t RatioTree::BlockLast(std::int32_t block) const {
  return static_cast<std::int32_t>(std::min<std::int64_t>(
      last_, std::int64_t{first_} + ((std::int64_t{block} + 1) << block_shift_) - 1));
}

RatioTree::Bounds RatioTree::Merged(std::int32_t node) const {
  const Bounds& left = nodes_[static_cast<std::size_t>(node) * 2];
  const Bounds& right = nodes_[static_cast<std::size_t>(node) * 2 + 1];
  return {std::min(left.low, right.low), std::max(left.high, right.high)};
}

RatioTree::Bounds RatioTree::Measure(std::int32_t block) {
  Bounds bounds{kInfinity, -kInfinity};
  const std::int32_t begin = BlockFirst(block);
  const std::int32_t end = BlockLast(block);
  for (std::int32_t k = begin; k <= end; ++k) {
    bounds.low = std::min(bounds.low, items_[k].Ratio);
    bounds.high = std::max(bounds.high, items_[k].Ratio);
  }
  looked_at_ += end - begin + 1;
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
  Exchange(items_[a], items_[b]);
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
    const std::int32_t begin = k;
    const std::int32_t end = BlockLast(block);
    for (; k <= end; ++k) {
      if (StopsLeftScan(items_[k].Ratio, p)) {
        looked_at_ += k - begin + 1;
        return k;
      }
    }
    looked_at_ += end - begin + 1;
    if (whole) Refresh(block);  // its bound was too wide
    // The next block to the right that may stop the scan (one whose least
    // ratio passes it holds no stop): climb while the node is a right
    // child, step right, then go down leftmost.
    std::int32_t n = leaves_ + block + 1;
    while (LeftScanPasses(nodes_[n].low, p)) {
      while (n & 1) n >>= 1;
      ++n;
    }
    while (n < leaves_) {
      n *= 2;
      if (LeftScanPasses(nodes_[n].low, p)) ++n;
    }
    block = n - leaves_;
    k = BlockFirst(block);
  }
}

std::int32_t RatioTree::LastNotBelow(std::int32_t from, double p) {
  std::int32_t block = BlockOf(from);
  std::int32_t k = from;
  for (bool whole = false;; whole = true) {
    const std::int32_t end = k;
    const std::int32_t begin = BlockFirst(block);
    for (; k >= begin; --k) {
      if (StopsRightScan(items_[k].Ratio, p)) {
        looked_at_ += end - k + 1;
        return k;
      }
    }
    looked_at_ += end - begin + 1;
    if (whole) Refresh(block);  // its bound was too wide
    std::int32_t n = leaves_ + block - 1;
    while (RightScanPasses(nodes_[n].high, p)) {
      while (!(n & 1)) n >>= 1;
      --n;
    }
    while (n < leaves_) {
      n = 2 * n + 1;
      if (RightScanPasses(nodes_[n].high, p)) --n;
    }
    block = n - leaves_;
    k = BlockLast(block);
  }
}

}  // namespace knapsack

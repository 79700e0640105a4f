#include "knapsack/ordering.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <thread>
#include <vector>

#include "knapsack/ratio_tree.h"

namespace knapsack {

namespace {

// Ranges this short are ordered by the plain recursion: even when their
// partitions degenerate, the quadratic cost stays a few hundred comparisons
// per item.
constexpr std::int32_t kShortRange = 48;
// A partition that leaves less than 1/kLopsided of its range on one side
// did little; a few of them in a row mark the input as ordered.
constexpr std::int32_t kLopsided = 16;
constexpr int kLopsidedRunLimit = 3;
// Halves smaller than this are not worth a thread.
constexpr std::int32_t kParallelRange = std::int32_t{1} << 16;

// One partition of items[l..r] around items[l].Ratio; returns the split
// point j (l <= j < r).
std::int32_t Partition(TItem* items, std::int32_t l, std::int32_t r) {
  const double p = items[l].Ratio;
  std::int32_t i = l - 1;
  std::int32_t j = r + 1;
  while (i < j) {
    do ++i; while (items[i].Ratio > p);
    do --j; while (items[j].Ratio < p);
    if (i < j) SwapItems(items[i], items[j]);
  }
  return j;
}

// The same partition with scans that jump over blocks in which they would
// not stop; the exchanges, and so the result, are the same.
std::int32_t PartitionWithTree(RatioTree& tree, const TItem* items, std::int32_t l, std::int32_t r) {
  const double p = items[l].Ratio;
  std::int32_t i = l - 1;
  std::int32_t j = r + 1;
  while (i < j) {
    i = tree.FirstNotAbove(i + 1, p);
    j = tree.LastNotBelow(j - 1, p);
    if (i < j) tree.Swap(i, j);
  }
  return j;
}

void SortShort(TItem* items, std::int32_t l, std::int32_t r) {
  while (l < r) {
    const std::int32_t j = Partition(items, l, r);
    if (j - l < r - j) {
      SortShort(items, l, j);
      l = j + 1;
    } else {
      SortShort(items, j + 1, r);
      r = j;
    }
  }
}

// Strictly monotone ranges have all ratios distinct, so the one descending
// order is the result whatever the partitions would do. True when done.
bool SortIfStrictlyMonotone(TItem* items, std::int32_t l, std::int32_t r) {
  bool descending = true;
  bool ascending = true;
  for (std::int32_t k = l; k < r && (descending || ascending); ++k) {
    descending = descending && items[k].Ratio > items[k + 1].Ratio;
    ascending = ascending && items[k].Ratio < items[k + 1].Ratio;
  }
  if (ascending) std::reverse(items + l, items + r + 1);
  return descending || ascending;
}

// Orders items[l..r] on this thread, every scan through the block tree.
// Each scan costs at most two blocks and two walks of the tree, and there
// is one per exchange plus two per partition. An exchange leaves one item on
// each side of the split, so a partition makes no more exchanges than its
// smaller side has items, and those counts add up to O(n log n) over the
// whole recursion: O(n log^2 n) in all, whatever the input.
void SortWithTree(TItem* items, std::int32_t l, std::int32_t r) {
  if (SortIfStrictlyMonotone(items, l, r)) return;
  RatioTree tree;
  if (!tree.Build(items, l, r)) {
    SortShort(items, l, r);
    return;
  }
  struct Range {
    std::int32_t l, r;
  };
  std::vector<Range> pending;
  pending.push_back({l, r});
  while (!pending.empty()) {
    Range range = pending.back();
    pending.pop_back();
    while (range.r - range.l >= kShortRange) {
      const std::int32_t j = PartitionWithTree(tree, items, range.l, range.r);
      // The shorter half waits; the stack stays logarithmic.
      if (j - range.l < range.r - j) {
        pending.push_back({range.l, j});
        range.l = j + 1;
      } else {
        pending.push_back({j + 1, range.r});
        range.r = j;
      }
    }
    // Finished parts may change behind the tree's back: see RatioTree.
    SortShort(items, range.l, range.r);
  }
}

// Hands out the helper threads; the caller's own thread is not counted.
class Workers {
 public:
  explicit Workers(int spare) : spare_(spare) {}
  bool TryTake() {
    int now = spare_.load(std::memory_order_relaxed);
    while (now > 0) {
      if (spare_.compare_exchange_weak(now, now - 1, std::memory_order_relaxed)) return true;
    }
    return false;
  }
  void Give() { spare_.fetch_add(1, std::memory_order_relaxed); }

 private:
  std::atomic<int> spare_;
};

struct Budget {
  int depth_left;       // literal partitions allowed on the way down
  int lopsided_run;     // lopsided partitions in a row just above this range
};

void SortRange(TItem* items, std::int32_t l, std::int32_t r, Budget budget, Workers& workers);

void SortOnWorker(TItem* items, std::int32_t l, std::int32_t r, Budget budget, Workers& workers,
                  std::vector<std::thread>& started) {
  if (r - l >= kParallelRange && workers.TryTake()) {
    try {
      started.emplace_back([items, l, r, budget, &workers] {
        SortRange(items, l, r, budget, workers);
        workers.Give();
      });
      return;
    } catch (...) {
      workers.Give();  // no thread to be had: do it here
    }
  }
  SortRange(items, l, r, budget, workers);
}

// Plain partitions while they split well; once they stop doing so, or the
// recursion gets deep, the rest of the range goes through the block tree.
void SortRange(TItem* items, std::int32_t l, std::int32_t r, Budget budget, Workers& workers) {
  std::vector<std::thread> started;
  while (r - l >= kShortRange) {
    if (budget.depth_left <= 0 || budget.lopsided_run >= kLopsidedRunLimit) {
      SortWithTree(items, l, r);
      l = r;
      break;
    }
    const std::int32_t size = r - l + 1;
    const std::int32_t j = Partition(items, l, r);
    const std::int32_t shorter = std::min(j - l + 1, r - j);
    budget.depth_left -= 1;
    budget.lopsided_run = shorter < size / kLopsided ? budget.lopsided_run + 1 : 0;
    if (j - l < r - j) {
      SortOnWorker(items, l, j, budget, workers, started);
      l = j + 1;
    } else {
      SortOnWorker(items, j + 1, r, budget, workers, started);
      r = j;
    }
  }
  SortShort(items, l, r);
  for (auto& thread : started) thread.join();
}

}  // namespace

void SortByRatio(TList& Items, std::int32_t L, std::int32_t R) {
  if (L >= R) return;
  if (SortIfStrictlyMonotone(Items.Data(), L, R)) return;
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  Workers workers(cores - 1);
  // Random input goes about 1.4 log2 n deep; three times log2 n leaves
  // room for bad luck and still bounds the plain partitions to O(n log n).
  const int depth = 3 * std::bit_width(static_cast<std::uint32_t>(R - L + 1));
  SortRange(Items.Data(), L, R, Budget{depth, 0}, workers);
}

}  // namespace knapsack

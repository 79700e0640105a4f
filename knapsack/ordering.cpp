#include "knapsack/ordering.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <thread>
#include <vector>

#include "knapsack/ratio_tree.h"

// The order is that of the plain recursion, exchange for exchange; only the
// way to it changes:
// - plain partitions (scanning a block at a time), the two halves of each on
//   different threads, while they split well;
// - a range already in order, either way, or ascending but for a few items
//   at its ends, is ordered by rules that give the same result in about
//   linear time;
// - any other range on which partitions stop splitting well is partitioned
//   with scans that jump through a tree of per-block ratio bounds, which
//   bounds the work by O(n log^2 n).

namespace knapsack {

namespace {

// Ranges this short are ordered by the plain recursion: even when their
// partitions degenerate, the quadratic cost stays a few dozen comparisons
// per item.
constexpr std::int32_t kShortRange = 48;
// A partition that leaves less than 1/kLopsided of its range on one side
// did little; a few of them in a row mark the input as ordered. On random
// input three in a row come once in 2^21, so that a large range does not
// lose its threads to the block tree by bad luck.
constexpr std::int32_t kLopsided = 256;
constexpr int kLopsidedRunLimit = 3;
// Halves smaller than this are not worth a thread.
constexpr std::int32_t kParallelRange = std::int32_t{1} << 16;
// Halves smaller than this are not worth giving up the block tree for.
constexpr std::int32_t kTreeHandOver = std::int32_t{1} << 12;

// One partition of items[l..r] around items[l].Ratio; returns the split
// point j (l <= j < r).
//
// The k-th exchange always pairs the k-th item from the left whose ratio is
// not above P with the k-th from the right not below P, for as long as the
// two have not crossed. So far from the crossing the scans go a block at a
// time, noting where they would stop without a branch per item, and the
// exchanges pair the notes up; near the crossing the item-by-item loop takes
// over from the equivalent state. The exchanges are the same ones.
std::int32_t Partition(TItem* items, std::int32_t l, std::int32_t r) {
  constexpr int kBlock = 64;
  const double p = items[l].Ratio;
  std::uint8_t left[kBlock];
  std::uint8_t right[kBlock];
  int left_start = 0, left_count = 0, right_start = 0, right_count = 0;
  std::int32_t lo = l;  // first item no scan has looked at
  std::int32_t hi = r;  // last one
  while (hi - lo + 1 >= 2 * kBlock) {
    if (left_count == 0) {
      left_start = 0;
      for (int k = 0; k < kBlock; ++k) {
        left[left_count] = static_cast<std::uint8_t>(k);
        left_count += items[lo + k].Ratio <= p;
      }
      lo += kBlock;
    }
    if (right_count == 0) {
      right_start = 0;
      for (int k = 0; k < kBlock; ++k) {
        right[right_count] = static_cast<std::uint8_t>(k);
        right_count += items[hi - k].Ratio >= p;
      }
      hi -= kBlock;
    }
    const int pairs = std::min(left_count, right_count);
    for (int k = 0; k < pairs; ++k) {
      SwapItems(items[lo - kBlock + left[left_start + k]], items[hi + kBlock - right[right_start + k]]);
    }
    left_start += pairs;
    left_count -= pairs;
    right_start += pairs;
    right_count -= pairs;
  }
  // Each scan resumes just before its next stop not yet paired, or after
  // all it has looked at.
  std::int32_t i = left_count > 0 ? lo - kBlock + left[left_start] - 1 : lo - 1;
  std::int32_t j = right_count > 0 ? hi + kBlock - right[right_start] + 1 : hi + 1;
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

// Ranges this short are first tried with an insertion sort of a copy.
constexpr std::int32_t kInsertionRange = 24;

// Insertion sort of items[l..r] when no two of its ratios are equal, which
// is then the only possible result. False, with the range untouched, when
// two are equal: an equal one is met right where the second would go.
bool SortIfDistinct(TItem* items, std::int32_t l, std::int32_t r) {
  TItem sorted[kInsertionRange];
  const std::int32_t count = r - l + 1;
  for (std::int32_t k = 0; k < count; ++k) {
    const TItem item = items[l + k];
    std::int32_t at = k;
    while (at > 0 && sorted[at - 1].Ratio < item.Ratio) {
      sorted[at] = sorted[at - 1];
      --at;
    }
    if (at > 0 && sorted[at - 1].Ratio == item.Ratio) return false;
    sorted[at] = item;
  }
  std::copy(sorted, sorted + count, items + l);
  return true;
}

void SortShort(TItem* items, std::int32_t l, std::int32_t r) {
  if (l >= r || (r - l < kInsertionRange && SortIfDistinct(items, l, r))) return;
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

struct Range {
  std::int32_t l, r;
};

// What is left to order after a step, in up to two disjoint ranges.
struct Halves {
  Range first{0, -1};
  Range second{0, -1};
};

struct Budget {
  int depth_left;    // plain partitions allowed on the way down
  int lopsided_run;  // lopsided partitions in a row just above this range
};

class Workers;
void SortRange(TItem* items, std::int32_t l, std::int32_t r, Budget budget, Workers& workers);
Budget FreshBudget(std::int32_t l, std::int32_t r);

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
// A scan costs two blocks and two walks of the tree, plus one block and one
// walk for each bound it finds too wide; there are two scans per partition
// and two per exchange, and each exchange leaves at most two bounds too
// wide. An exchange leaves one item on each side of the split, so a
// partition makes no more exchanges than its smaller side has items, and
// those counts add up to O(n log n) over the whole recursion: O(n log^2 n)
// in all, whatever the input.
//
// The tree serves one thread. When a partition splits well and nothing else
// waits for the tree, it is dropped and the two halves, returned, go back
// to plain partitions and to several threads.
Halves SortWithTree(TItem* items, std::int32_t l, std::int32_t r) {
  if (SortIfStrictlyMonotone(items, l, r)) return {};
  RatioTree tree;
  if (!tree.Build(items, l, r)) {
    SortShort(items, l, r);
    return {};
  }
  std::vector<Range> pending;
  pending.push_back({l, r});
  while (!pending.empty()) {
    Range range = pending.back();
    pending.pop_back();
    while (range.r - range.l >= kShortRange) {
      const std::int32_t j = PartitionWithTree(tree, items, range.l, range.r);
      const std::int32_t shortest = std::min(j - range.l + 1, range.r - j);
      if (pending.empty() && shortest >= kTreeHandOver && shortest >= (range.r - range.l + 1) / kLopsided) {
        return {{range.l, j}, {j + 1, range.r}};
      }
      // The longer half waits, so the stack holds at most log2 n ranges;
      // a short one is finished at once.
      Range longer{j + 1, range.r};
      Range shorter{range.l, j};
      if (j - range.l >= range.r - j) std::swap(longer, shorter);
      if (longer.r - longer.l >= kShortRange) {
        pending.push_back(longer);
      } else {
        SortShort(items, longer.l, longer.r);
      }
      range = shorter;
    }
    // Finished parts may change behind the tree's back: see RatioTree.
    SortShort(items, range.l, range.r);
  }
  return {};
}

// In a non-increasing range every item below P stops neither scan before
// the crossing, so each partition only exchanges items of the leading group
// equal to P, exactly as it would with that group alone: the result is that
// of ordering every group of equal ratios on its own.
void SortEqualGroups(TItem* items, std::int32_t l, std::int32_t r, Workers& workers) {
  while (l <= r) {
    std::int32_t end = l;
    while (end < r && items[end + 1].Ratio == items[l].Ratio) ++end;
    if (end > l) SortRange(items, l, end, FreshBudget(l, end), workers);
    l = end + 1;
  }
}

bool IsNonIncreasing(const TItem* items, std::int32_t l, std::int32_t r) {
  for (std::int32_t k = l; k < r; ++k) {
    if (items[k].Ratio < items[k + 1].Ratio) return false;
  }
  return true;
}

// Most items of a range in non-decreasing order: items[first..last] of it.
struct Run {
  std::int32_t first;
  std::int32_t last;
};

// The longest non-decreasing run through the middle of items[l..r].
Run MiddleRun(const TItem* items, std::int32_t l, std::int32_t r) {
  Run run{l + (r - l) / 2, l + (r - l) / 2};
  while (run.first > l && items[run.first - 1].Ratio <= items[run.first].Ratio) --run.first;
  while (run.last < r && items[run.last].Ratio <= items[run.last + 1].Ratio) ++run.last;
  return run;
}

// Items outside the run are looked at one by one; past this many on either
// side the block tree is cheaper.
constexpr std::int32_t kRunMargin = 64;

// Partitions of a range whose middle is a non-decreasing run. In the run the
// least ratio comes first and the greatest last, so a scan that reaches it
// stops on its first (i) or last (j) item or passes it at once; an item the
// partition exchanges leaves the run, which shrinks from its ends. The split
// never falls inside the run, so one side is the run with what is around it
// and the other is short.
class RunPartition {
 public:
  RunPartition(TItem* items, Run run) : items_(items), run_(run) {}

  Run run() const { return run_; }

  std::int32_t Partition(std::int32_t l, std::int32_t r) {
    const double p = items_[l].Ratio;
    std::int32_t i = l - 1;
    std::int32_t j = r + 1;
    while (i < j) {
      i = FirstNotAbove(i + 1, p);
      j = LastNotBelow(j - 1, p);
      if (i < j) {
        SwapItems(items_[i], items_[j]);
        if (i == run_.first) ++run_.first;
        if (j == run_.last) --run_.last;
      }
    }
    return j;
  }

 private:
  // The i scan never starts inside the run past its first item, nor the
  // j scan past its last: they stop there, and the run then gives it up.
  std::int32_t FirstNotAbove(std::int32_t k, double p) const {
    for (; k < run_.first; ++k) {
      if (items_[k].Ratio <= p) return k;
    }
    if (k <= run_.last) {
      if (items_[k].Ratio <= p) return k;
      k = run_.last + 1;
    }
    while (items_[k].Ratio > p) ++k;
    return k;
  }

  std::int32_t LastNotBelow(std::int32_t k, double p) const {
    for (; k > run_.last; --k) {
      if (items_[k].Ratio >= p) return k;
    }
    if (k >= run_.first) {
      if (items_[k].Ratio >= p) return k;
      k = run_.first - 1;
    }
    while (items_[k].Ratio < p) --k;
    return k;
  }

  TItem* items_;
  Run run_;
};

// Returns what is left to order: a side that came out longer than the side
// with the run, so that the caller loops on it rather than recursing.
Halves SortAroundRun(TItem* items, std::int32_t l, std::int32_t r, Run run, Workers& workers) {
  RunPartition partition(items, run);
  while (r - l >= kShortRange) {
    run = partition.run();
    if (run.first > run.last || run.first - l > kRunMargin || r - run.last > kRunMargin) {
      return SortWithTree(items, l, r);
    }
    const std::int32_t j = partition.Partition(l, r);
    run = partition.run();
    const Range left{l, j};
    const Range right{j + 1, r};
    const bool has_run = run.first <= run.last;
    const bool run_in_left = has_run && j >= run.last;
    const bool run_in_right = has_run && j < run.first;
    const Range with_run = run_in_left ? left : right;
    const Range other = run_in_left ? right : left;
    if ((!run_in_left && !run_in_right) || other.r - other.l > with_run.r - with_run.l) {
      // Nothing to gain from the run on the longer side: recurse on the
      // shorter side only and leave the longer to the caller's loop.
      const bool left_shorter = j - l < r - j;
      const Range shorter = left_shorter ? left : right;
      SortRange(items, shorter.l, shorter.r, FreshBudget(shorter.l, shorter.r), workers);
      return {left_shorter ? right : left};
    }
    if (other.l < other.r) SortRange(items, other.l, other.r, FreshBudget(other.l, other.r), workers);
    l = with_run.l;
    r = with_run.r;
  }
  SortShort(items, l, r);
  return {};
}

// Orders a range that is in ratio order, either way, or nearly ascending,
// setting `rest` to what is left to order (see SortAroundRun). False, with
// nothing done, for any other range; finding out stops at the first item
// out of order for most of them.
bool SortIfOrdered(TItem* items, std::int32_t l, std::int32_t r, Workers& workers, Halves& rest) {
  rest = {};
  if (SortIfStrictlyMonotone(items, l, r)) return true;
  if (IsNonIncreasing(items, l, r)) {
    SortEqualGroups(items, l, r, workers);
    return true;
  }
  const Run run = MiddleRun(items, l, r);
  if (run.first - l > kRunMargin || r - run.last > kRunMargin) return false;
  rest = SortAroundRun(items, l, r, run, workers);
  return true;
}

// For a range on which plain partitions have stopped splitting well:
// ordered input, or nearly so, or just a hard case for the block tree.
// Returns what is left to order.
Halves SortDegenerate(TItem* items, std::int32_t l, std::int32_t r, Workers& workers) {
  Halves rest;
  if (SortIfOrdered(items, l, r, workers, rest)) return rest;
  return SortWithTree(items, l, r);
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
      const Halves rest = SortDegenerate(items, l, r, workers);
      const Range& second = rest.second;
      if (second.l < second.r) SortOnWorker(items, second.l, second.r, FreshBudget(second.l, second.r), workers, started);
      l = rest.first.l;
      r = rest.first.r;
      budget = FreshBudget(l, r);
      continue;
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

Budget FreshBudget(std::int32_t l, std::int32_t r) {
  // Random input goes about 1.4 log2 n deep on average and seldom beyond
  // 3 log2 n; four times log2 n leaves room for bad luck and still bounds
  // the plain partitions to O(n log n).
  return Budget{4 * static_cast<int>(std::bit_width(static_cast<std::uint32_t>(r - l + 1))), 0};
}

}  // namespace

namespace {
std::atomic<int> worker_budget{0};
}  // namespace

void SetWorkerBudget(int threads) { worker_budget.store(threads, std::memory_order_relaxed); }

void SortByRatio(TList& Items, std::int32_t L, std::int32_t R) {
  const int budget = worker_budget.load(std::memory_order_relaxed);
  SortByRatioWithThreads(Items, L, R, budget > 0 ? budget : static_cast<int>(std::thread::hardware_concurrency()));
}

void SortByRatioWithThreads(TList& Items, std::int32_t L, std::int32_t R, int threads) {
  if (L >= R) return;
  Workers workers(std::max(1, threads) - 1);
  // Input already in order need not wait for partitions to degenerate.
  Halves rest;
  if (!SortIfOrdered(Items.Data(), L, R, workers, rest)) rest.first = {L, R};
  std::vector<std::thread> started;
  TItem* items = Items.Data();
  const Range& second = rest.second;
  if (second.l < second.r) SortOnWorker(items, second.l, second.r, FreshBudget(second.l, second.r), workers, started);
  SortRange(items, rest.first.l, rest.first.r, FreshBudget(rest.first.l, rest.first.r), workers);
  for (auto& thread : started) thread.join();
}

}  // namespace knapsack

// The leaf steps of the ordering: partitions and short ranges.
#include "knapsack/partitions.h"

#include <algorithm>

namespace knapsack {

// The k-th exchange always pairs the k-th item from the left whose ratio is
// not above P with the k-th from the right not below P, for as long as the
// two have not crossed. So far from the crossing the scans go a block at a
// time, noting where they would stop without a branch per item, and the
// exchanges pair the notes up; near the crossing the item-by-item loop takes
// over from the equivalent state. The exchanges are the same ones.
std::int32_t Partition(TItem* items, std::int32_t l, std::int32_t r, const Tally& tally) {
  constexpr int kBlock = 64;
  tally.Add(std::int64_t{r} - l + 1);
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

// The scans jump over blocks in which they would not stop; the exchanges,
// and so the result, are the same.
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

namespace {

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

}  // namespace

void SortShort(TItem* items, std::int32_t l, std::int32_t r, const Tally& tally) {
  if (l >= r || (r - l < kInsertionRange && SortIfDistinct(items, l, r))) return;
  while (l < r) {
    const std::int32_t j = Partition(items, l, r, tally);
    if (j - l < r - j) {
      SortShort(items, l, j, tally);
      l = j + 1;
    } else {
      SortShort(items, j + 1, r, tally);
      r = j;
    }
  }
}

Run MiddleRun(const TItem* items, std::int32_t l, std::int32_t r) {
  Run run{l + (r - l) / 2, l + (r - l) / 2};
  while (run.first > l && items[run.first - 1].Ratio <= items[run.first].Ratio) --run.first;
  while (run.last < r && items[run.last].Ratio <= items[run.last + 1].Ratio) ++run.last;
  return run;
}

std::int32_t RunPartition::Partition(std::int32_t l, std::int32_t r) {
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

// The i scan never starts inside the run past its first item, nor the
// j scan past its last: they stop there, and the run then gives it up.
std::int32_t RunPartition::FirstNotAbove(std::int32_t k, double p) {
  for (; k < run_.first; ++k) {
    ++looked_at_;
    if (items_[k].Ratio <= p) return k;
  }
  if (k <= run_.last) {
    ++looked_at_;
    if (items_[k].Ratio <= p) return k;
    k = run_.last + 1;
  }
  for (++looked_at_; items_[k].Ratio > p; ++looked_at_) ++k;
  return k;
}

std::int32_t RunPartition::LastNotBelow(std::int32_t k, double p) {
  for (; k > run_.last; --k) {
    ++looked_at_;
    if (items_[k].Ratio >= p) return k;
  }
  if (k >= run_.first) {
    ++looked_at_;
    if (items_[k].Ratio >= p) return k;
    k = run_.first - 1;
  }
  for (++looked_at_; items_[k].Ratio < p; ++looked_at_) --k;
  return k;
}

}  // namespace knapsack

#include "knapsack/ordering.h"

namespace knapsack {

namespace {

// One partition of Items[l..r]; returns the split point j (l <= j < r).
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

}  // namespace

void SortByRatio(TList& Items, std::int32_t L, std::int32_t R) {
  TItem* items = Items.Data();
  // The halves are disjoint, so the order they are done in does not matter:
  // recursing into the shorter one keeps the stack depth logarithmic.
  while (L < R) {
    const std::int32_t j = Partition(items, L, R);
    if (j - L < R - j) {
      SortByRatio(Items, L, j);
      L = j + 1;
    } else {
      SortByRatio(Items, j + 1, R);
      R = j;
    }
  }
}

}  // namespace knapsack

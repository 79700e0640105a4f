// The straightforward ordering and fill, step by step.
#include "knapsack/literal.h"

#include <bit>

#include "arith/float80.h"
#include "knapsack/fill.h"
#include "knapsack/partition_rule.h"

namespace knapsack {

// The rule's steps as partition_rule.h writes them out, one item at a time.
std::int32_t PartitionLiteral(TItem* Items, std::int32_t L, std::int32_t R) {
  const double P = Pivot(Items, L);
  std::int32_t i = L - 1;
  std::int32_t j = R + 1;
  while (i < j) {
    do ++i; while (LeftScanPasses(Items[i].Ratio, P));
    do --j; while (RightScanPasses(Items[j].Ratio, P));
    if (Exchanges(i, j)) Exchange(Items[i], Items[j]);
  }
  return j;
}

void SortByRatioLiteral(TList& Items, std::int32_t L, std::int32_t R) {
  while (L < R) {
    const std::int32_t j = PartitionLiteral(Items.Data(), L, R);
    const Halves halves = SplitAfter({L, R}, j);
    // Each half is ordered by the same steps whichever goes first.
    if (j - L < R - j) {
      SortByRatioLiteral(Items, halves.left.l, halves.left.r);
      L = halves.right.l;
    } else {
      SortByRatioLiteral(Items, halves.right.l, halves.right.r);
      R = halves.left.r;
    }
  }
}

void FillKnapsackLiteral(const TList& Items, std::int32_t N, float& TotalValue, float Capacity) {
  const auto same_bits = [](float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
  };
  TotalValue = 0;
  std::int32_t i = 1;
  float Load = 0;
  while (i <= N && Load <= Capacity) {
    const TItem& item = Items[i];
    if (CopyFits(Capacity, Load, item.Weight)) {
      const float load = arith::StoreSingle(arith::Add(Load, item.Weight));
      const float total = arith::StoreSingle(arith::Add(TotalValue, item.Value));
      if (same_bits(load, Load) && same_bits(total, TotalValue)) return;
      Load = load;
      TotalValue = total;
    } else {
      ++i;
    }
  }
}

}  // namespace knapsack

// The ordering and the fill one step at a time, as the straightforward
// program runs them: the reference that the fast versions are held to.
#pragma once

#include <cstdint>

#include "knapsack/items.h"

namespace knapsack {

/// Orders Items[L..R] by Ratio, descending, by the partition steps of
/// SortByRatio taken one by one on one thread: P is Items[L].Ratio, i scans
/// up past greater ratios, j down past smaller ones, exchanges while i < j,
/// and the range splits after the final j. The shorter half is recursed into
/// and the longer one looped on, so the stack stays O(log n) deep; the time
/// is O(n^2) on ordered tables.
/// Ex: ratios (1 from 2/2), (1 from 3/3) -> (3/3), (2/2)
/// Ex: four equal ratios K1 K2 K3 K4 -> K3 K4 K1 K2
void SortByRatioLiteral(TList& Items, std::int32_t L, std::int32_t R);

/// One partition step of SortByRatioLiteral on Items[L..R] (L < R): P is
/// Items[L].Ratio, i scans up past greater ratios, j down past smaller ones,
/// the two are exchanged while i < j; returns the final j.
/// Ex: four equal ratios K1 K2 K3 K4 -> K4 K3 K2 K1, returns L + 1
std::int32_t PartitionLiteral(TItem* Items, std::int32_t L, std::int32_t R);

/// The greedy fill one copy per turn: while i <= N and Load <= Capacity, a
/// copy of kind i is taken when Capacity - Load (extended) is at least its
/// weight, else i moves on. Load is stored, then TotalValue. A copy that
/// would leave Load and TotalValue bit for bit as they are would repeat
/// forever: the fill stops there. Faults are raised at the copy whose sum
/// raises them.
/// Ex: Capacity 13, kinds (10, 5), (4, 3) -> 24
/// Ex: Capacity 7, kinds (10, 5), (6, 4), (1, 1) -> 12
void FillKnapsackLiteral(const TList& Items, std::int32_t N, float& TotalValue, float Capacity);

}  // namespace knapsack

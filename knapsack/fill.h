// The greedy fill.
#pragma once

#include <cstdint>

#include "knapsack/items.h"

namespace knapsack {

/// Walks Items[1..N] in order and takes copies of the current kind while the
/// room left, Capacity - Load (extended precision, not rounded), is at least
/// its weight; then moves on for good. Load and TotalValue are singles,
/// each new value rounded to nearest from extended precision.
/// A copy that would leave both Load and TotalValue exactly as they are would
/// repeat forever, so the fill stops there with TotalValue as it stands.
/// Raises EOverflow / EInvalidOp where the sums do.
/// Ex: Capacity 13, kinds (10, 5), (4, 3) -> 24
/// Ex: Capacity 7, kinds (10, 5), (6, 4), (1, 1) -> 12
void FillKnapsack(const TList& Items, std::int32_t N, float& TotalValue, float Capacity);

}  // namespace knapsack

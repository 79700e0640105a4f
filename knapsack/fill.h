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
/// Raises EOverflow / EInvalidOp where the sums do, at the same copy as the
/// one-copy-at-a-time loop would.
/// Ex: Capacity 13, kinds (10, 5), (4, 3) -> 24
/// Ex: Capacity 7, kinds (10, 5), (6, 4), (1, 1) -> 12
///
/// Cost. A kind can take up to about 2^26 copies (weight 1e-30, capacity
/// 1e10), and a table up to about 2^31 in all, so copies are not taken one by
/// one. Within one binade of the single format (or below 2^-125, where every
/// sum is exact), round(x + a) - x is the same for every x, except that a sum
/// halfway between two singles goes to the even one; after one step the last
/// bit is even and stays so. The fill therefore probes two steps of Load and
/// two of TotalValue; when each pair repeats its increment, the next k copies
/// add k times that increment exactly, for as long as both stay inside their
/// binades (with a margin of one unit in the last place, which keeps every
/// exact sum inside too) and Capacity - Load >= Weight still holds (monotone
/// in the copy count, found by galloping search). Everything else, including
/// every step that can fault or stop the fill, is taken one copy at a time by
/// the loop's own arithmetic.
///
/// Worst case. Per kind, each stride ends at a binade boundary of Load or of
/// TotalValue or at the last copy that fits, and reaching the next stride
/// costs at most a few single copies (the even-bit step and the steps within
/// two increments of a boundary). Each of Load and TotalValue moves one way
/// within a kind, so a kind of n copies costs O(1 + log n) strides plus a
/// few single copies per binade crossed, and at most about 500 binades in all.
/// Across kinds, a kind that takes a copy and then moves on leaves
/// less than its weight of exact room, and each copy used at least half a
/// weight of it (a rounded increment is never below half the weight), so the
/// exact room shrinks by at least 1.5x per such kind; it starts below 2^128 and
/// is a multiple of 2^-149, so at most about 475 kinds take any copy. A kind
/// that never stops fitting (a weight that is not positive, or one that no
/// longer moves Load) ends the fill within itself. The rest of the table costs
/// one comparison per kind.
void FillKnapsack(const TList& Items, std::int32_t N, float& TotalValue, float Capacity);

/// What a fill did, for tests and measurements.
struct FillTrace {
  std::int64_t copies = 0;  // copies taken, counted as the one-by-one loop would
  std::int64_t strides = 0;  // runs of two or more copies taken at once
  std::int64_t single_copies = 0;  // copies taken one at a time
  float load = 0;  // Load at the end, or when a fault ended the fill
  std::int32_t index = 0;  // i likewise
};

/// FillKnapsack, also filling `trace`.
void FillKnapsack(const TList& Items, std::int32_t N, float& TotalValue, float Capacity, FillTrace& trace);

}  // namespace knapsack

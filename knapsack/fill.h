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
/// Cost. One kind can take tens of millions of copies (weight 1e-30,
/// capacity 1e10: 2.3e7, Load climbing binade by binade until it stands
/// still; TotalValue may then go on alone), so copies are not taken one by one. Within one binade of
/// the single format (or below 2^-125, where every such sum is exact),
/// round(x + a) - x is the same for every x, except that a sum halfway
/// between two singles goes to the even one; after one such step the last
/// bit is even and stays so. The fill therefore probes two steps of Load and
/// two of TotalValue; when each pair repeats its increment, the next k
/// copies add k times that increment exactly, for as long as both stay
/// inside their binades (one unit short of each edge, which keeps every
/// exact sum inside too) and Capacity - Load >= Weight still holds (monotone
/// in the copy count, found by galloping search). Every other copy, among
/// them every one that can fault or end the fill, is taken one at a time
/// with the loop's own arithmetic.
///
/// Worst case. Within a kind, Load and TotalValue each move one way, and a
/// stride ends only at a binade edge of one of them or at the last copy that
/// fits; getting into the next stride costs at most a few single copies (the
/// step to an even last bit, the steps within two increments of an edge). A
/// sequence with a fixed increment spends two or more copies in at most
/// about log2(copies) + 2 binades on each side of zero, so a kind costs
/// O(log copies) strides and single copies: at most 50 of each measured.
/// Across kinds, a kind that takes copies and moves on leaves less exact
/// room (Capacity - Load) than its weight, and each copy used at least half
/// a weight (a rounded increment is never below half the weight), so the
/// room shrinks by at least 1.5x per such kind. After the first of them the
/// room is below twice Load; a later kind moves Load only with a weight of
/// at least half a unit of Load's last place (about 2^-25 Load), which must
/// fit in the room. So at most about 46 kinds take any copy, the last one
/// perhaps a kind that never stops fitting (a weight that is not positive or
/// too small to move Load), which ends the fill within itself. Every other
/// kind costs one comparison.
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

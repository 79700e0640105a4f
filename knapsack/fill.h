// The greedy fill.
#pragma once

#include <cstdint>
#include <limits>

#include "arith/float80.h"
#include "knapsack/items.h"

namespace knapsack {

/// The fill's test, the one definition of "one more copy fits": the room
/// left, Capacity - Load formed in extended precision and never rounded, is
/// at least the kind's weight. Raises EInvalidOp where the room does
/// (Capacity and Load infinities of one sign). A NaN weight never fits.
/// Ex: (13, 10, 3) -> true;  (13, 10, 5) -> false;  (1, 0, 1) -> true
inline bool CopyFits(float Capacity, float Load, float Weight) { return arith::Subtract(Capacity, Load) >= Weight; }

/// The largest single not above `room` (not NaN): for a single w,
/// room >= w exactly when w <= LargestSingleWithin(room), so the fill
/// compares each kind it moves past with the room as a single.
/// Ex: 1 - 2^-40 -> 1 - 2^-24; 2^128 -> the largest single; 2^-150 -> 0
float LargestSingleWithin(long double room);

/// How far the table is in its final order, for a fill that may end long
/// before the last kind: the order of the kinds it never reaches is never
/// made.
class OrderedKinds {
 public:
  /// Puts at least Items[1..i] in their final order and returns the last
  /// kind k >= i that is in it (Items[1..k]).
  virtual std::int32_t OrderThrough(std::int32_t i) = 0;

 protected:
  ~OrderedKinds() = default;
};

/// What a fill did, for tests and measurements.
struct FillTrace {
  std::int64_t copies = 0;  // copies taken, counted as the one-by-one loop would
  std::int64_t strides = 0;  // runs of two or more copies taken at once
  std::int64_t single_copies = 0;  // copies taken one at a time
  float load = 0;  // Load at the end, or when a fault ended the fill
  std::int32_t index = 0;  // i likewise
};

/// What the fill may be told, and asked to record; none of it changes the
/// result.
struct FillOptions {
  /// No kind of Items[1..N] weighs less (NaN weights aside): once the room
  /// is below it, no kind can fit, and the fill ends without moving past
  /// the rest one by one. -infinity tells nothing.
  float least_weight = -std::numeric_limits<float>::infinity();
  /// Puts the table in order only as far as the fill gets; nullptr: the
  /// whole table is in order already.
  OrderedKinds* order = nullptr;
  /// Filled with what the fill did; nullptr: not recorded.
  FillTrace* trace = nullptr;
};

/// Walks Items[1..N] in order and takes copies of the current kind while
/// one more fits (CopyFits); then moves on for good. Load and TotalValue
/// are singles, each new value rounded to nearest from extended precision.
/// A copy that would leave both Load and TotalValue exactly as they are would
/// repeat forever, so the fill stops there with TotalValue as it stands.
/// Raises EOverflow / EInvalidOp where the sums do, at the same copy as the
/// one-copy-at-a-time loop would. With `options.order`, the result is that
/// of the fill on the whole table in order.
/// Ex: Capacity 13, kinds (10, 5), (4, 3) -> 24
/// Ex: Capacity 7, kinds (10, 5), (6, 4), (1, 1) -> 12
/// Cost: copies are taken in runs, not one by one, so a kind costs
/// O(log copies) steps even when it takes tens of millions of copies; at
/// most about 46 kinds take any copy, and every other kind costs one
/// comparison (the proof is beside the code).
void FillKnapsack(const TList& Items, std::int32_t N, float& TotalValue, float Capacity,
                  const FillOptions& options = {});

}  // namespace knapsack

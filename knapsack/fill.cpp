// The greedy fill: copies taken in runs of equal increments, exactly as
// the one-copy-at-a-time loop takes them.
#include "knapsack/fill.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "arith/float80.h"

namespace knapsack {

using arith::Add;
using arith::StoreSingle;
using arith::Subtract;

namespace {

bool SameBits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

enum class CopyOutcome { kTaken, kEndless };

/// One copy, with the loop's own checked arithmetic. kEndless (and nothing
/// changed) when the copy would leave Load and TotalValue bit for bit as they are.
CopyOutcome TakeCopy(float& Load, float& TotalValue, const TItem& item) {
  // Load is stored before the total is summed: a fault in the sum comes
  // after the load's own.
  const float load = StoreSingle(Add(Load, item.Weight));
  const float total = StoreSingle(Add(TotalValue, item.Value));
  if (SameBits(load, Load) && SameBits(total, TotalValue)) return CopyOutcome::kEndless;
  Load = load;
  TotalValue = total;
  return CopyOutcome::kTaken;
}

// --- Runs of equal increments ----------------------------------------------
//
// A region is a set of singles that share one rounding grid: each binade
// [2^e, 2^(e+1)) for e >= -125, by sign, with the unit 2^(e-23); and all
// magnitudes below 2^-125 (subnormals and the lowest binade), with the unit
// 2^-149, where a sum of two singles that stays in the region is exact.

constexpr std::int64_t kBinadeUnits = std::int64_t{1} << arith::Single::kFractionBits;

/// A finite single as its region and its signed position in units of that
/// region's grid.
struct GridPoint {
  int region;  // 0 below 2^-125; otherwise +-(biased exponent)
  std::int64_t units;
};

GridPoint Locate(float x) {
  const arith::Single fields(x);
  const bool negative = fields.Sign();
  const int exponent = fields.BiasedExponent();
  const std::int64_t fraction = fields.Fraction();
  const std::int64_t magnitude = fields.IsSubnormalOrZero() ? fraction : kBinadeUnits + fraction;
  const int region = exponent <= 1 ? 0 : (negative ? -exponent : exponent);
  return {region, negative ? -magnitude : magnitude};
}

/// The positions a run may reach in a region. One unit short of a binade's
/// edges: a step that ends there began from a sum that lay inside the binade,
/// since a rounded increment is within one unit of the exact one.
struct GridRange {
  std::int64_t low;
  std::int64_t high;
};

GridRange Interior(int region) {
  if (region == 0) return {-(2 * kBinadeUnits - 1), 2 * kBinadeUnits - 1};
  if (region > 0) return {kBinadeUnits + 1, 2 * kBinadeUnits - 1};
  return {-(2 * kBinadeUnits - 1), -(kBinadeUnits + 1)};
}

/// The steps x <- round(x + a) ahead of x that provably add one fixed amount.
struct EqualSteps {
  bool still = false;  // x + a rounds back to x: every later step leaves x as it is
  std::int64_t steps = 0;  // the next `steps` steps each add `step` exactly (0: none proven)
  long double step = 0;
};

/// The step without fault checks, for looking ahead only: a sum that would
/// fault is never taken from here (it leaves every region).
float UncheckedSum(float x, float a) { return static_cast<float>(static_cast<long double>(x) + a); }

// Inside one region, round(x + a) = x + D, where D depends on a, the region
// and, for a sum halfway between two singles, on the last bit of x; the
// extended sum rounds the same way for every x of a region, since x is a
// multiple of 2^40 units of the extended grid. Two equal increments from x
// (of either last bit, or of the same last bit that every later x keeps) make
// D the same for every x the run reaches.
EqualSteps FindEqualSteps(float x, float a) {
  if (!std::isfinite(x)) return {.still = std::isfinite(a) || a == x};
  if (!std::isfinite(a)) return {};
  const float x1 = UncheckedSum(x, a);
  if (SameBits(x1, x)) return {.still = true};
  const float x2 = UncheckedSum(x1, a);
  const GridPoint p0 = Locate(x);
  const GridPoint p1 = Locate(x1);
  const GridPoint p2 = Locate(x2);
  if (p1.region != p0.region || p2.region != p0.region) return {};
  const std::int64_t increment = p1.units - p0.units;
  if (increment == 0 || p2.units - p1.units != increment) return {};
  const GridRange range = Interior(p0.region);
  const std::int64_t reach = increment > 0 ? range.high - p0.units : p0.units - range.low;
  const std::int64_t steps = reach < 0 ? 0 : reach / std::abs(increment);
  if (steps < 2) return {};
  return {.steps = steps, .step = static_cast<long double>(x1) - x};
}

/// x after `steps` steps of `run`; exact, since every point of a run is a
/// single of one region.
float Advance(float x, const EqualSteps& run, std::int64_t steps) {
  return static_cast<float>(x + static_cast<long double>(steps) * run.step);
}

/// How many of the next `limit` copies fit, when Load rises by `step` per copy
/// and the first copy fits: whether a copy fits only turns from yes to no as
/// Load rises, so a galloping search finds the last one in O(log copies).
std::int64_t CopiesThatFit(float load, long double step, std::int64_t limit, float weight, float Capacity) {
  const auto fits_after = [&](std::int64_t copies) {
    const float l = static_cast<float>(load + static_cast<long double>(copies) * step);
    // The loop's own two tests; CopyFits without its fault check, since
    // every Load of a run is a finite single (FindEqualSteps): the room is formed
    // as CopyFits forms it, and inf - inf cannot arise.
    return l <= Capacity && static_cast<long double>(Capacity) - l >= weight;
  };
  std::int64_t good = 0;  // the copy after `good` copies fits
  std::int64_t bad = limit;  // the copy after `bad` does not, or bad == limit
  for (std::int64_t stride = 1; good + stride < bad; stride *= 2) {
    if (!fits_after(good + stride)) {
      bad = good + stride;
      break;
    }
    good += stride;
  }
  while (bad - good > 1) {
    const std::int64_t middle = good + (bad - good) / 2;
    (fits_after(middle) ? good : bad) = middle;
  }
  return good + 1;
}

/// Takes, at once, copies of `item` whose increments of Load and TotalValue
/// provably repeat, when the first of them fits. Returns how many (0: it
/// takes none, and the caller takes one copy itself).
std::int64_t TakeStride(float& Load, float& TotalValue, const TItem& item, float Capacity) {
  constexpr std::int64_t kShortestStride = 2;
  const EqualSteps load = FindEqualSteps(Load, item.Weight);
  const EqualSteps total = FindEqualSteps(TotalValue, item.Value);
  if (load.still && total.still) return 0;
  std::int64_t copies = load.still ? std::numeric_limits<std::int64_t>::max() : load.steps;
  if (!total.still) copies = std::min(copies, total.steps);
  if (copies < kShortestStride) return 0;
  // A falling Load only makes the room larger, and a still one keeps it.
  if (!load.still && load.step > 0) {
    copies = CopiesThatFit(Load, load.step, copies, item.Weight, Capacity);
    if (copies < kShortestStride) return 0;
  }
  if (!load.still) Load = Advance(Load, load, copies);
  if (!total.still) TotalValue = Advance(TotalValue, total, copies);
  return copies;
}

/// The first kind from i on whose weight is at most `room` (N + 1 when
/// none is). A NaN weight is never at most anything: it never fits.
std::int32_t FirstThatFits(const TList& Items, std::int32_t i, std::int32_t N, float room) {
  constexpr std::int32_t kGroup = 8;
  const TItem* items = &Items[0];
  // A group at a time, with no branch per kind: on most tables almost
  // every kind the fill meets is moved past. `Weight <= room` is CopyFits
  // for the room as LargestSingleWithin gives it: for a single w, the
  // extended room is at least w exactly when w is at most that single, and
  // a NaN weight fails both.
  while (i <= N - (kGroup - 1)) {
    bool any = false;
    for (std::int32_t k = 0; k < kGroup; ++k) any |= items[i + k].Weight <= room;
    if (any) break;
    i += kGroup;
  }
  while (i <= N && !(items[i].Weight <= room)) ++i;
  return i;
}

}  // namespace

float LargestSingleWithin(long double room) {
  float within = static_cast<float>(room);
  if (static_cast<long double>(within) > room) within = std::nextafter(within, -std::numeric_limits<float>::infinity());
  return within;
}

// Cost. One kind can take tens of millions of copies (weight 1e-30,
// capacity 1e10: 2.3e7, Load climbing binade by binade until it stands
// still; TotalValue may then go on alone), so copies are not taken one by
// one. Within one binade of the single format (or below 2^-125, where
// every such sum is exact), round(x + a) - x is the same for every x, except that a sum halfway
// between two singles goes to the even one; after one such step the last
// bit is even and stays so. The fill therefore probes two steps of Load and
// two of TotalValue; when each pair repeats its increment, the next k
// copies add k times that increment exactly, for as long as both stay
// inside their binades (one unit short of each edge, which keeps every
// exact sum inside too) and Capacity - Load >= Weight still holds (monotone
// in the copy count, found by galloping search). Every other copy, among
// them every one that can fault or end the fill, is taken one at a time
// with the loop's own arithmetic.
//
// Worst case. Within a kind, Load and TotalValue each move one way, and a
// stride ends only at a binade edge of one of them or at the last copy that
// fits; getting into the next stride costs at most a few single copies (the
// step to an even last bit, the steps within two increments of an edge). A
// sequence with a fixed increment spends two or more copies in at most
// about log2(copies) + 2 binades on each side of zero, so a kind costs
// O(log copies) strides and single copies.
// Across kinds, a kind that takes copies and moves on leaves less exact
// room (Capacity - Load) than its weight, and each copy used at least half
// a weight (a rounded increment is never below half the weight), so the
// room shrinks by at least 1.5x per such kind. After the first of them the
// room is below twice Load; a later kind moves Load only with a weight of
// at least half a unit of Load's last place (about 2^-25 Load), which must
// fit in the room. So at most about 46 kinds take any copy, the last one
// perhaps a kind that never stops fitting (a weight that is not positive or
// too small to move Load), which ends the fill within itself. Every other
// kind costs one comparison, of two singles, with no arithmetic: the room
// stands still while the fill moves past kinds.
namespace {

// A table already in order, all of it.
class AllInOrder final : public OrderedKinds {
 public:
  explicit AllInOrder(std::int32_t n) : n_(n) {}
  std::int32_t OrderThrough(std::int32_t) override { return n_; }

 private:
  std::int32_t n_;
};

}  // namespace

void FillKnapsack(const TList& Items, std::int32_t N, float& TotalValue, float Capacity, const FillOptions& options) {
  AllInOrder in_order(N);
  OrderedKinds& order = *(options.order != nullptr ? options.order : &in_order);
  FillTrace unrecorded;
  FillTrace& trace = *(options.trace != nullptr ? options.trace : &unrecorded);
  const float least_weight = options.least_weight;
  trace = {};
  // Kept in the trace so that they stand as they are when a fault ends the fill.
  float& Load = trace.load;
  std::int32_t& i = trace.index;
  TotalValue = 0;
  Load = 0;
  i = 1;
  std::int32_t ordered = 0;  // Items[1..ordered] are in their final order
  while (i <= N && Load <= Capacity) {
    // The room stands still while kinds are moved past, so it is formed
    // once per copy taken, at the kind the loop would first form it for:
    // its own fault (inf - inf) comes there.
    const float room = LargestSingleWithin(Subtract(Capacity, Load));
    // The loop as written would move past every kind left, one by one.
    if (!(least_weight <= room)) {
      i = N + 1;
      break;
    }
    i = FirstThatFits(Items, i, ordered, room);
    while (i > ordered && ordered < N) {
      ordered = std::min(N, order.OrderThrough(i));
      i = FirstThatFits(Items, i, ordered, room);
    }
    if (i > N) break;
    const TItem& item = Items[i];
    if (const std::int64_t copies = TakeStride(Load, TotalValue, item, Capacity)) {
      trace.copies += copies;
      ++trace.strides;
      continue;
    }
    if (TakeCopy(Load, TotalValue, item) == CopyOutcome::kEndless) break;
    ++trace.copies;
    ++trace.single_copies;
  }
}

}  // namespace knapsack

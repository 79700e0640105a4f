// The fill takes runs of copies at once; these tests hold it to the
// one-copy-at-a-time loop, bit for bit: the total, the number of copies, the
// final load and index, and which fault ends the fill, on inputs where that
// loop finishes in reasonable time.
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "arith/fault.h"
#include "arith/float80.h"
#include "knapsack/fill.h"
#include "knapsack/items.h"

namespace {

using arith::FaultClass;
using knapsack::TItem;
using knapsack::TList;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMax = std::numeric_limits<float>::max();

struct Kind {
  float value;
  float weight;
};

/// How a fill ended.
struct Outcome {
  std::optional<FaultClass> fault;
  float total = 0;  // TotalValue at the end, or when the fault was raised
  std::int64_t copies = 0;  // copies taken before the end or the fault
  float load = 0;  // likewise
  std::int32_t index = 0;  // likewise
};

TList MakeTable(const std::vector<Kind>& kinds) {
  TList table;
  table.SetLength(static_cast<std::int32_t>(kinds.size()) + 1);
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    table[static_cast<std::int32_t>(k) + 1] = {kinds[k].value, kinds[k].weight, 0.0};
  }
  return table;
}

bool SameBits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

/// The loop as written, one copy per turn, with the never-ending rule.
/// Nothing when it would take more than `budget` turns.
std::optional<Outcome> LiteralFill(const std::vector<Kind>& kinds, float Capacity, std::int64_t budget) {
  using arith::Add;
  using arith::StoreSingle;
  using arith::Subtract;
  const TList Items = MakeTable(kinds);
  const std::int32_t N = static_cast<std::int32_t>(kinds.size());
  Outcome outcome;
  float& TotalValue = outcome.total;
  float& Load = outcome.load;
  std::int32_t& i = outcome.index;
  i = 1;
  try {
    while (i <= N && Load <= Capacity) {
      if (--budget < 0) return std::nullopt;
      const TItem& item = Items[i];
      const long double room = Subtract(Capacity, Load);
      if (room >= item.Weight) {
        const float load = StoreSingle(Add(Load, item.Weight));
        const float total = StoreSingle(Add(TotalValue, item.Value));
        if (SameBits(load, Load) && SameBits(total, TotalValue)) break;
        Load = load;
        TotalValue = total;
        ++outcome.copies;
      } else {
        ++i;
      }
    }
  } catch (const arith::Fault& fault) {
    outcome.fault = fault.cls;
  }
  return outcome;
}

Outcome FastFill(const std::vector<Kind>& kinds, float capacity) {
  const TList items = MakeTable(kinds);
  Outcome outcome;
  knapsack::FillTrace trace;
  try {
    knapsack::FillKnapsack(items, static_cast<std::int32_t>(kinds.size()), outcome.total, capacity, trace);
  } catch (const arith::Fault& fault) {
    outcome.fault = fault.cls;
  }
  outcome.copies = trace.copies;
  outcome.load = trace.load;
  outcome.index = trace.index;
  return outcome;
}

std::string Describe(const std::vector<Kind>& kinds, float capacity) {
  std::string text;
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "capacity %a, kinds (value, weight):", static_cast<double>(capacity));
  text += buffer;
  for (const Kind& kind : kinds) {
    std::snprintf(buffer, sizeof buffer, " (%a, %a)", static_cast<double>(kind.value), static_cast<double>(kind.weight));
    text += buffer;
  }
  return text;
}

std::string Describe(const Outcome& o) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, "fault %d, total %a, copies %" PRId64 ", load %a, index %d",
                o.fault ? static_cast<int>(*o.fault) : -1, static_cast<double>(o.total), o.copies,
                static_cast<double>(o.load), o.index);
  return buffer;
}

/// Compares the fill with the literal loop; false when the loop is too long.
bool ExpectSameAsLiteral(const std::vector<Kind>& kinds, float capacity, std::int64_t budget) {
  const std::optional<Outcome> expected = LiteralFill(kinds, capacity, budget);
  if (!expected) return false;
  const Outcome actual = FastFill(kinds, capacity);
  const bool same = expected->fault == actual.fault && SameBits(expected->total, actual.total) &&
                    expected->copies == actual.copies && SameBits(expected->load, actual.load) &&
                    expected->index == actual.index;
  EXPECT_TRUE(same) << Describe(kinds, capacity) << "\n  literal: " << Describe(*expected)
                    << "\n  fill:    " << Describe(actual);
  return true;
}

float Ulp(float x) {
  const float magnitude = std::fabs(x);
  return std::nextafter(magnitude, kInf) - magnitude;
}

// --- Chosen cases -------------------------------------------------------------

struct Case {
  const char* name;
  std::vector<Kind> kinds;
  float capacity;
  std::optional<FaultClass> fault;  // what the case is meant to end with
};

TEST(FillExact, ChosenCasesMatchTheLiteralLoop) {
  const float two23 = 8388608.0f;
  const float two24 = 16777216.0f;
  const std::vector<Case> cases = {
      {"the worked example", {{10, 5}, {4, 3}}, 13, std::nullopt},
      {"unit weight up to the capacity", {{1, 1}}, 300000, std::nullopt},
      {"unit weight meets the 2^24 tie: load and total stand still",
       {{0, two24 - 4000}, {1, 1}}, two24 + 50, std::nullopt},
      {"weight of three units: exact, then a tie at 1.5 units, then one unit",
       {{0, two24 - 6000}, {0, 3}}, two24 + 20000, std::nullopt},
      {"weight of half a unit: one tie to the even load, then still; the total runs to 2^24",
       {{0, two23 + 1}, {1, 0.5f}}, two24, std::nullopt},
      {"load still, total runs to the top of its binade and stops",
       {{two24 - 3000, 1e20f}, {1, 1}}, 1.5e20f, std::nullopt},
      {"load still, total runs to overflow", {{kMax - 3e34f, 1e20f}, {1e32f, 1}}, 1.5e20f,
       FaultClass::kOverflow},
      {"load runs to overflow with infinite capacity", {{1, 1e36f}}, kInf, FaultClass::kOverflow},
      {"load overflows in the same copy as the total", {{1e38f, 1e38f}}, kInf, FaultClass::kOverflow},
      {"load climbs the top binade one unit at a time to overflow", {{1, 0x1p104f}}, kInf, FaultClass::kOverflow},
      {"half a unit of the top binade: the load stands still below 2^128", {{0, 0x1p103f}}, kInf, std::nullopt},
      {"top binade up to the largest capacity", {{0, 0x1p127f}, {1, 0x1p104f}}, kMax, std::nullopt},
      {"negative weight runs the load down to overflow", {{1, -1e36f}}, 5, FaultClass::kOverflow},
      {"negative weight and value, the total overflows", {{-1e37f, -1}}, 0, FaultClass::kOverflow},
      {"negative weight: the load falls through zero among subnormals until the total overflows",
       {{0, 1000 * 0x1p-149f}, {1e34f, -3 * 0x1p-149f}}, 1500 * 0x1p-149f, FaultClass::kOverflow},
      {"subnormal weights up to the capacity", {{1, 0x1p-149f}, {1, 3 * 0x1p-149f}}, 0x1p-130f, std::nullopt},
      {"one subnormal unit across 2^-125, where it becomes a tie",
       {{0, 0x1p-125f - 500 * 0x1p-149f}, {0, 0x1p-149f}}, 0x1p-125f + 100 * 0x1p-149f, std::nullopt},
      {"infinite capacity, infinite weight: inf - inf in the room", {{1, kInf}}, kInf, FaultClass::kInvalidOp},
      {"infinite value, then minus infinite value", {{kInf, 1}, {-kInf, 0.5f}}, 10.5f, FaultClass::kInvalidOp},
      {"infinite value stands still", {{kInf, 1}}, 10, std::nullopt},
      {"minus infinite weight: the load stands at -inf, the total runs to overflow", {{1e36f, -kInf}}, 1,
       FaultClass::kOverflow},
      {"minus infinite capacity takes nothing", {{1, -kInf}}, -kInf, std::nullopt},
      {"zero value, weight 1e-30: the load climbs until it stands still", {{0, 1e-30f}}, 1e-21f, std::nullopt},
      {"the total falls through zero", {{3e-5f, 0.05f}, {-7e-9f, 1e-8f}}, 0.06f, std::nullopt},
      {"weight just above half a unit", {{0, two24}, {1, 1.0000001f}}, two24 + 90000, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(ExpectSameAsLiteral(c.kinds, c.capacity, std::int64_t{1} << 27)) << "literal loop too long";
    EXPECT_EQ(FastFill(c.kinds, c.capacity).fault, c.fault);
  }
}

TEST(FillExact, LongRunsTakeFewSingleCopies) {
  // Exact but one copy at a time would pass every other test here.
  const std::vector<Case> cases = {
      {"weight 1e-30, capacity 1e10", {{1, 1e-30f}}, 1e10f, std::nullopt},
      {"load still, total climbs by 7 * 2^-149", {{0, 1e30f}, {7 * 0x1p-149f, 1}}, 1.5e30f, std::nullopt},
      {"weight and value 3, no capacity limit", {{3, 3}}, kInf, std::nullopt},
      {"negative weight, both until still", {{1, -1}}, 0, std::nullopt},
      {"load climbs the top binade to overflow", {{1, 0x1p104f}}, kInf, FaultClass::kOverflow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TList items = MakeTable(c.kinds);
    knapsack::FillTrace trace;
    float total = 0;
    try {
      knapsack::FillKnapsack(items, static_cast<std::int32_t>(c.kinds.size()), total, c.capacity, trace);
    } catch (const arith::Fault&) {
    }
    EXPECT_GT(trace.copies, 1000000);
    EXPECT_LE(trace.single_copies + trace.strides, 200);
  }
}

// --- Binade edges ---------------------------------------------------------------
//
// A first kind, taken once, puts Load a few units below or above a binade
// edge; the second kind then steps across it with a weight of a few units,
// ties included. Rising loads stop at a capacity a few to many copies away;
// falling ones never stop fitting, so their TotalValue starts just below the
// top of the single range and overflows after a few thousand copies.

float NearEdge(float edge, float offset_units) {
  return offset_units < 0 ? edge + offset_units * Ulp(std::nextafter(edge, 0.0f)) : edge + offset_units * Ulp(edge);
}

const std::vector<float> kEdges = {0x1p-125f, 0x1p-124f, 0x1p-100f, 1.0f, 0x1p23f, 0x1p24f, 0x1p60f, 0x1p127f};
// Ties (halves), fractions that round up or down, and 1.4 and 3.3, whose exact
// sums fall just below an edge while their rounded ones land on it.
const std::vector<float> kUnitsPerStep = {0.5f, 0.75f, 1.0f, 1.25f, 1.4f, 1.5f, 2.0f, 2.5f, 3.0f, 3.3f, 7.0f};

TEST(FillExact, RisingLoadCrossesBinadeEdges) {
  const float total_start = NearEdge(0x1p40f, -7);
  for (float edge : kEdges) {
    for (float offset : {-3000.0f, -5.0f, -2.0f, -1.0f, 0.0f, 1.0f, 1000.0f}) {
      const float start = NearEdge(edge, offset);
      for (float units : kUnitsPerStep) {
        const float weight = units * Ulp(start);
        for (float copies : {3.0f, 2500.0f, 40000.0f}) {
          const float capacity = start + copies * weight;
          if (!(capacity - start < start)) continue;  // the first kind would be taken twice
          for (float value : {0.0f, units * Ulp(total_start), -units * Ulp(total_start)}) {
            const std::vector<Kind> kinds = {{total_start, start}, {value, weight}};
            SCOPED_TRACE(Describe(kinds, capacity));
            ExpectSameAsLiteral(kinds, capacity, 1 << 19);
          }
        }
      }
    }
  }
}

TEST(FillExact, FallingLoadCrossesBinadeEdges) {
  const float top = 0x1p104f;  // the unit of the top binade
  const float total_start = kMax - 4000 * top;
  for (float edge : kEdges) {
    for (float offset : {-2.0f, 0.0f, 1.0f, 2.0f, 5.0f, 1000.0f}) {
      const float start = NearEdge(edge, offset);
      for (float units : kUnitsPerStep) {
        for (float value_units : {1.0f, 1.5f, 3.0f}) {
          const std::vector<Kind> kinds = {{total_start, start}, {value_units * top, -units * Ulp(start)}};
          SCOPED_TRACE(Describe(kinds, start));
          ExpectSameAsLiteral(kinds, start, 1 << 22);
        }
      }
    }
  }
}

TEST(FillExact, TotalFallsTowardZeroAcrossBinadeEdges) {
  // Load rises by 1 from 5000 to a capacity 4000 copies away; TotalValue,
  // of either sign, shrinks towards zero across an edge on the way.
  for (float edge : kEdges) {
    for (float offset : {0.0f, 1.0f, 2.0f, 5.0f, 1000.0f}) {
      for (float units : kUnitsPerStep) {
        for (float sign : {1.0f, -1.0f}) {
          const float start = sign * NearEdge(edge, offset);
          const std::vector<Kind> kinds = {{start, 5000}, {-sign * units * Ulp(start), 1}};
          SCOPED_TRACE(Describe(kinds, 9000));
          ASSERT_TRUE(ExpectSameAsLiteral(kinds, 9000, 1 << 20)) << "literal loop too long";
        }
      }
    }
  }
}

TEST(FillExact, TotalCrossesBinadeEdgesWhileLoadStandsStill) {
  // Load 1e30 does not move for a weight of 1; TotalValue moves alone.
  const float capacity = 1.5e30f;
  for (float edge : {0x1p-125f, 1.0f, 0x1p100f}) {
    for (float offset : {-2.0f, -1.0f}) {
      for (float units : {0.5f, 0.75f, 1.0f, 1.5f, 3.0f}) {
        for (float sign : {1.0f, -1.0f}) {
          const float start = sign * NearEdge(edge, offset);
          const std::vector<Kind> kinds = {{start, 1e30f}, {sign * units * Ulp(start), 1.0f}};
          SCOPED_TRACE(Describe(kinds, capacity));
          ASSERT_TRUE(ExpectSameAsLiteral(kinds, capacity, std::int64_t{1} << 26)) << "literal loop too long";
        }
      }
    }
  }
  // Falling through zero in the subnormal grid, then rising on the other side.
  for (float units : {0.5f, 1.0f, 1.5f}) {
    const float start = NearEdge(0x1p-125f, 2);
    const std::vector<Kind> kinds = {{start, 1e30f}, {-units * Ulp(start), 1.0f}};
    SCOPED_TRACE(Describe(kinds, capacity));
    ASSERT_TRUE(ExpectSameAsLiteral(kinds, capacity, std::int64_t{1} << 27)) << "literal loop too long";
  }
}

// --- Random tables ---------------------------------------------------------------

class RandomKinds {
 public:
  explicit RandomKinds(std::uint64_t seed) : rng_(seed) {}

  /// A magnitude near 2^exponent: full, few-bit (tie-prone) or extreme significands.
  float Near(int exponent) {
    std::uint32_t fraction = 0;
    switch (Pick(4)) {
      case 0: fraction = static_cast<std::uint32_t>(rng_()) & 0x7FFFFF; break;
      case 1: fraction = (static_cast<std::uint32_t>(rng_()) & 0x7) << 20; break;
      case 2: fraction = 0; break;
      default: fraction = 0x7FFFFF - (static_cast<std::uint32_t>(rng_()) & 0x3); break;
    }
    const float significand = 1.0f + static_cast<float>(fraction) * 0x1p-23f;
    return std::ldexp(significand, exponent);
  }

  int Pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }
  int Between(int low, int high) { return low + Pick(high - low + 1); }
  bool OneIn(int n) { return Pick(n) == 0; }
  float Signed(float x) { return OneIn(2) ? -x : x; }

 private:
  std::mt19937_64 rng_;
};

// Kinds of similar weights, capacities up to 1e5 weights away; values of any
// scale, sign and now and then infinite or zero.
std::vector<Kind> PlainTable(RandomKinds& r, float& capacity) {
  const int scale = r.Between(-149, 120);
  std::vector<Kind> kinds(static_cast<std::size_t>(r.Between(1, 5)));
  for (Kind& kind : kinds) {
    kind.weight = r.Near(std::max(-149, scale + r.Between(-12, 3)));
    if (r.OneIn(12)) kind.weight = -kind.weight;
    if (r.OneIn(40)) kind.weight = r.Signed(kInf);
    const int value_scale = r.OneIn(6) ? r.Between(100, 127) : r.Between(-149, 127);
    kind.value = r.Signed(r.Near(value_scale));
    if (r.OneIn(10)) kind.value = 0;
    if (r.OneIn(40)) kind.value = r.Signed(kInf);
  }
  capacity = std::ldexp(1.0f, std::min(127, scale + r.Between(-2, 16))) * (1.0f + static_cast<float>(r.Pick(1000)) / 1000);
  if (r.OneIn(20)) capacity = r.Signed(kInf);
  if (r.OneIn(20)) capacity = -capacity;
  return kinds;
}

// A first kind that sets Load and TotalValue, then kinds whose weights and
// values are a few units of the grid there.
std::vector<Kind> GridTable(RandomKinds& r, float& capacity) {
  const float start = r.Near(r.Between(-149, 127));
  const float total_start = r.Signed(r.Near(r.Between(-149, 127)));
  std::vector<Kind> kinds = {{total_start, start}};
  const int more = r.Between(1, 3);
  for (int k = 0; k < more; ++k) {
    const float weight = static_cast<float>(r.Between(1, 12)) / 4 * Ulp(start);
    const float value = static_cast<float>(r.Between(0, 12)) / 4 * Ulp(total_start);
    kinds.push_back({r.OneIn(3) ? -value : value, r.OneIn(8) ? -weight : weight});
  }
  capacity = r.OneIn(6) ? kInf : start + static_cast<float>(r.Between(0, 40000)) * Ulp(start);
  return kinds;
}

TEST(FillExact, RandomPlainTablesMatchTheLiteralLoop) {
  RandomKinds r(20261222);
  for (int n = 0; n < 2500; ++n) {
    float capacity = 0;
    const std::vector<Kind> kinds = PlainTable(r, capacity);
    SCOPED_TRACE(n);
    ExpectSameAsLiteral(kinds, capacity, 1 << 18);
  }
}

TEST(FillExact, RandomGridTablesMatchTheLiteralLoop) {
  RandomKinds r(7);
  for (int n = 0; n < 1500; ++n) {
    float capacity = 0;
    const std::vector<Kind> kinds = GridTable(r, capacity);
    SCOPED_TRACE(n);
    ExpectSameAsLiteral(kinds, capacity, 1 << 18);
  }
}

TEST(FillExact, LongRandomRunsMatchTheLiteralLoop) {
  // Capacities up to 1e7 weights: runs of millions of copies.
  RandomKinds r(99);
  for (int n = 0; n < 24; ++n) {
    const int scale = r.Between(-140, 100);
    const float weight = r.Near(scale);
    const float value = r.Signed(r.Near(r.Between(-149, 100)));
    const float capacity = weight * static_cast<float>(r.Between(1000000, 10000000));
    SCOPED_TRACE(n);
    ExpectSameAsLiteral({{value, weight}, {value / 3, weight / 7}}, capacity, std::int64_t{1} << 26);
  }
}

}  // namespace

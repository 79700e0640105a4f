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

#include "faults/fault.h"
#include "arith/float80.h"
#include "knapsack/fill.h"
#include "knapsack/items.h"
#include "tests/reference/tables.h"

namespace {

using faults::FaultClass;
using knapsack::TList;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMax = std::numeric_limits<float>::max();

using reference::Describe;
using reference::Kind;
using reference::MakeTable;

/// Compares the fill with the literal loop; false when the loop is too long.
bool ExpectSameAsLiteral(const std::vector<Kind>& kinds, float capacity, std::int64_t budget) {
  const std::optional<reference::FillOutcome> expected = reference::LiteralFill(kinds, capacity, budget);
  if (!expected) return false;
  for (const reference::FillBound bound : {reference::FillBound::kLeastWeight, reference::FillBound::kNoBound,
                                           reference::FillBound::kLeastWeightInPieces}) {
    const reference::FillOutcome actual = reference::ProgramFill(kinds, capacity, bound);
    EXPECT_TRUE(*expected == actual) << Describe(kinds, capacity) << "\n  literal: " << Describe(*expected)
                                     << "\n  fill:    " << Describe(actual)
                                     << (bound == reference::FillBound::kNoBound ? " (no least weight)"
                                         : bound == reference::FillBound::kLeastWeightInPieces ? " (in pieces)"
                                                                                                : "");
  }
  return true;
}

float Ulp(float x) {
  const float magnitude = std::fabs(x);
  return std::nextafter(magnitude, kInf) - magnitude;
}

// --- Long runs ----------------------------------------------------------------

struct Case {
  const char* name;
  std::vector<Kind> kinds;
  float capacity;
  std::optional<FaultClass> fault;  // what the case is meant to end with
};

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
      knapsack::FillKnapsack(items, static_cast<std::int32_t>(c.kinds.size()), total, c.capacity,
                             {.least_weight = -kInf, .trace = &trace});
    } catch (const faults::Fault&) {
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

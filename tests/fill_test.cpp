// The greedy fill on chosen tables: each row's total or fault, and the same
// end, bit for bit (total, copies, load, index), as the one-copy-at-a-time
// loop.
#include "knapsack/fill.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "console/fault_names.h"
#include "faults/fault.h"
#include "tests/reference/tables.h"

namespace {

using faults::FaultClass;
using reference::Kind;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMax = std::numeric_limits<float>::max();
constexpr float kTwo23 = 8388608.0f;
constexpr float kTwo24 = 16777216.0f;

struct Case {
  const char* name;
  std::vector<Kind> kinds;  // in table order
  float capacity;
  std::optional<FaultClass> fault;  // the fault that ends the fill, if any
  std::optional<float> total = {};  // when no fault and the row states it
};

TEST(FillKnapsack, ChosenTablesEndAsTheLiteralLoop) {
  const std::vector<Case> cases = {
      // Greedy totals.
      {"no kinds", {}, 10, {}, 0},
      {"negative capacity", {{1, 1}}, -5, {}, 0},
      {"zero capacity", {{1, 1}}, 0, {}, 0},
      {"minus zero capacity", {{1, 1}}, -0.0f, {}, 0},
      {"copies while they fit", {{3, 4}}, 10, {}, 6},
      {"the worked example: an exact fit is taken", {{10, 5}, {4, 3}}, 13, {}, 24},
      {"nothing fits the rest", {{10, 5}, {4, 3}}, 12, {}, 20},
      {"skipped for good", {{10, 5}, {6, 4}, {1, 1}}, 7, {}, 12},
      {"infinite weight against a finite capacity is skipped", {{5, kInf}, {1, 1}}, 3, {}, 3},
      {"unit weight up to the capacity", {{1, 1}}, 300000, {}},
      // Load stops growing (2^25 + 1 rounds back) while the total runs on
      // until it stops growing too.
      {"load stagnates, total to its own stagnation", {{1, 1}}, 1e9f, {}, kTwo24},
      {"negative weight runs until nothing changes", {{0, -1}}, 0, {}, 0},
      {"negative weight with value: both stagnate", {{1, -1}}, 0, {}, kTwo24},
      {"infinite capacity: the total stagnates", {{2, 4}, {1, 1}}, kInf, {}, 33554432},
      {"infinite value", {{kInf, 1}}, 3, {}, kInf},
      {"infinite value stands still", {{kInf, 1}}, 10, {}},
      // Ties and binade edges.
      {"unit weight meets the 2^24 tie: load and total stand still", {{0, kTwo24 - 4000}, {1, 1}}, kTwo24 + 50, {}},
      {"weight of three units: exact, then a tie at 1.5 units, then one unit",
       {{0, kTwo24 - 6000}, {0, 3}}, kTwo24 + 20000, {}},
      {"weight of half a unit: one tie to the even load, then still; the total runs to 2^24",
       {{0, kTwo23 + 1}, {1, 0.5f}}, kTwo24, {}},
      {"load still, total runs to the top of its binade and stops", {{kTwo24 - 3000, 1e20f}, {1, 1}}, 1.5e20f, {}},
      {"half a unit of the top binade: the load stands still below 2^128", {{0, 0x1p103f}}, kInf, {}},
      {"top binade up to the largest capacity", {{0, 0x1p127f}, {1, 0x1p104f}}, kMax, {}},
      {"subnormal weights up to the capacity", {{1, 0x1p-149f}, {1, 3 * 0x1p-149f}}, 0x1p-130f, {}},
      {"one subnormal unit across 2^-125, where it becomes a tie",
       {{0, 0x1p-125f - 500 * 0x1p-149f}, {0, 0x1p-149f}}, 0x1p-125f + 100 * 0x1p-149f, {}},
      {"minus infinite capacity takes nothing", {{1, -kInf}}, -kInf, {}},
      {"zero value, weight 1e-30: the load climbs until it stands still", {{0, 1e-30f}}, 1e-21f, {}},
      {"the total falls through zero", {{3e-5f, 0.05f}, {-7e-9f, 1e-8f}}, 0.06f, {}},
      {"weight just above half a unit", {{0, kTwo24}, {1, 1.0000001f}}, kTwo24 + 90000, {}},
      // Faults of the sums.
      {"total beyond the single range", {{3e38f, 1}}, 2, FaultClass::kOverflow},
      {"load beyond the single range", {{1, -3e38f}}, 0, FaultClass::kOverflow},
      {"infinite capacity: the load overflows", {{1, 1e38f}}, kInf, FaultClass::kOverflow},
      {"load runs to overflow with infinite capacity", {{1, 1e36f}}, kInf, FaultClass::kOverflow},
      {"load overflows in the same copy as the total", {{1e38f, 1e38f}}, kInf, FaultClass::kOverflow},
      {"load climbs the top binade one unit at a time to overflow", {{1, 0x1p104f}}, kInf, FaultClass::kOverflow},
      {"load still, total runs to overflow", {{kMax - 3e34f, 1e20f}, {1e32f, 1}}, 1.5e20f, FaultClass::kOverflow},
      {"negative weight runs the load down to overflow", {{1, -1e36f}}, 5, FaultClass::kOverflow},
      {"negative weight and value, the total overflows", {{-1e37f, -1}}, 0, FaultClass::kOverflow},
      {"negative weight: the load falls through zero among subnormals until the total overflows",
       {{0, 1000 * 0x1p-149f}, {1e34f, -3 * 0x1p-149f}}, 1500 * 0x1p-149f, FaultClass::kOverflow},
      {"minus infinite weight: the load stands at -inf, the total runs to overflow", {{1e36f, -kInf}}, 1,
       FaultClass::kOverflow},
      {"infinities of opposite sign in the total", {{kInf, 1}, {-kInf, 0.5f}}, 1.5f, FaultClass::kInvalidOp},
      {"infinite value, then minus infinite value", {{kInf, 1}, {-kInf, 0.5f}}, 10.5f, FaultClass::kInvalidOp},
      {"infinite load meets infinite capacity: inf - inf in the room", {{1, kInf}}, kInf, FaultClass::kInvalidOp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const reference::FillOutcome got = reference::ProgramFill(c.kinds, c.capacity);
    if (c.fault) {
      ASSERT_TRUE(got.fault.has_value()) << "no fault raised";
      EXPECT_EQ(console::FaultClassName(*got.fault), console::FaultClassName(*c.fault));
    } else {
      ASSERT_FALSE(got.fault.has_value()) << "unexpected fault " << console::FaultClassName(*got.fault);
      if (c.total) {
        EXPECT_EQ(got.total, *c.total);
      }
    }
    const std::optional<reference::FillOutcome> literal = reference::LiteralFill(c.kinds, c.capacity, std::int64_t{1} << 27);
    ASSERT_TRUE(literal.has_value()) << "literal loop too long";
    EXPECT_TRUE(*literal == got) << reference::Describe(c.kinds, c.capacity) << "\n  literal: "
                                 << reference::Describe(*literal) << "\n  fill:    " << reference::Describe(got);
  }
}

// The short form, as the dialogue calls it, gives the traced form's total.
TEST(FillKnapsack, ShortFormGivesTheSameTotal) {
  const knapsack::TList items = reference::MakeTable({{10, 5}, {6, 4}, {1, 1}});
  float total = -1;
  knapsack::FillKnapsack(items, 3, total, 7);
  EXPECT_EQ(total, 12);
}

}  // namespace

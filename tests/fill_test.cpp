// The greedy fill on chosen tables: each row's total or fault, and the same
// end, bit for bit (total, copies, load, index), as the one-copy-at-a-time
// loop.
#include "knapsack/fill.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "console/fault_names.h"
#include "faults/fault.h"
#include "knapsack/literal.h"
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
    const reference::FillOutcome in_pieces =
        reference::ProgramFill(c.kinds, c.capacity, reference::FillBound::kLeastWeightInPieces);
    EXPECT_TRUE(*literal == in_pieces) << "handed over in pieces: " << reference::Describe(in_pieces);
  }
}

// Kinds the fill moves past cost a compare with the room, which is formed
// once per copy: each row sets the room with its first kinds, then puts
// kinds that do not fit before one that decides the row, at every position
// around the groups the walk takes at once, and a kind after it.
struct PassedCase {
  const char* name;
  std::vector<Kind> first;  // in table order, before the kinds moved past
  float capacity;
  Kind passed;  // does not fit the room the first kinds leave
  Kind late;  // after the passed ones
  Kind last;  // after the late one
};

float Above(float x) { return std::nextafter(x, kInf); }
float Below(float x) { return std::nextafter(x, -kInf); }

TEST(FillKnapsack, KindsMovedPastEndAsTheLiteralLoop) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Rooms that the first kind leaves, one copy taken.
  const float room = 1.0f - 0.7f;
  const float tiny_room = 0x1p-130f - (0x1p-131f + 0x1p-140f);
  const std::vector<PassedCase> cases = {
      {"the room reaches exactly a late weight", {{10, 5}}, 8, {1, Above(3)}, {2, 3}, {1, 1}},
      {"the room reaches exactly the least weight, a late one", {{10, 5}}, 8, {1, Above(3)}, {2, 3}, {1, 4}},
      {"the room falls below the least weight, a late one", {{10, 5}}, 8, {1, Above(3)}, {2, Above(3)}, {1, 4}},
      {"a late weight one single below the room", {{10, 5}}, 8, {1, Above(3)}, {2, Below(3)}, {1, 0x1p-22f}},
      {"weights one single apart around a room of 1 - 0.7", {{1, 0.7f}}, 1, {1, Above(room)}, {2, room}, {1, 1}},
      {"a late weight just above the room is passed too", {{1, 0.7f}}, 1, {1, Above(Above(room))}, {2, Above(room)},
       {3, Below(room)}},
      {"a room of subnormal units", {{1, 0x1p-131f + 0x1p-140f}}, 0x1p-130f, {1, Above(tiny_room)}, {1, tiny_room},
       {1, 0x1p-149f}},
      {"nothing left: a late zero weight stands still", {{10, 5}}, 5, {1, 1}, {0, 0}, {1, 0}},
      {"nothing left: a late zero weight's value runs to overflow", {{10, 5}}, 5, {1, 1}, {1e37f, 0}, {1, 0}},
      {"a late negative weight runs the load to overflow", {{10, 5}}, 8, {1, 4}, {0, -1e37f}, {1, 1}},
      {"a late negative weight with a value, to the value's overflow", {{10, 5}}, 8, {1, 4}, {3e37f, -1}, {1, 1}},
      {"a late minus infinite weight", {{10, 5}}, 8, {1, 4}, {1e37f, -kInf}, {1, 1}},
      {"a late minus zero weight stands still", {{10, 5}}, 5, {1, 4}, {0, -0.0f}, {1, 1}},
      {"a NaN weight never fits", {{10, 5}}, 8, {1, 4}, {5, nan}, {1, 1}},
      {"NaN weights moved past, then an exact fit", {{10, 5}}, 8, {1, nan}, {5, 3}, {1, 1}},
      {"an infinite weight against a finite room", {{10, 5}}, 8, {1, kInf}, {1, kInf}, {1, 3}},
      {"infinite room: an infinite weight fits, then the room faults at that kind", {{1, kInf}}, kInf, {1, 1}, {1, 1},
       {1, 1}},
      {"a maximal room: only an infinite weight is passed", {}, kMax, {1, kInf}, {1, kMax}, {1, 1}},
      {"the load is the capacity: only weights of zero or less fit", {{1, 0x1p20f}}, 0x1p20f, {1, 0x1p-149f},
       {1e37f, -0x1p-149f}, {1, 1}},
  };
  for (const PassedCase& c : cases) {
    for (const std::int32_t passed : {0, 1, 2, 6, 7, 8, 9, 15, 16, 17, 31, 1000}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", " << passed << " kinds passed");
      std::vector<Kind> kinds = c.first;
      kinds.insert(kinds.end(), static_cast<std::size_t>(passed), c.passed);
      kinds.push_back(c.late);
      kinds.push_back(c.last);
      const reference::FillOutcome got = reference::ProgramFill(kinds, c.capacity);
      const std::optional<reference::FillOutcome> literal = reference::LiteralFill(kinds, c.capacity, std::int64_t{1} << 24);
      ASSERT_TRUE(literal.has_value()) << "literal loop too long";
      EXPECT_TRUE(*literal == got) << reference::Describe(kinds, c.capacity) << "\n  literal: "
                                   << reference::Describe(*literal) << "\n  fill:    " << reference::Describe(got);
      const reference::FillOutcome unbounded = reference::ProgramFill(kinds, c.capacity, reference::FillBound::kNoBound);
      EXPECT_TRUE(*literal == unbounded) << "without a least weight: " << reference::Describe(unbounded);
      const reference::FillOutcome in_pieces =
          reference::ProgramFill(kinds, c.capacity, reference::FillBound::kLeastWeightInPieces);
      EXPECT_TRUE(*literal == in_pieces) << "handed over in pieces: " << reference::Describe(in_pieces);
      // The straightforward program's own fill, total and fault.
      const knapsack::TList items = reference::MakeTable(kinds);
      float total = -1;
      std::optional<FaultClass> fault;
      try {
        knapsack::FillKnapsackLiteral(items, static_cast<std::int32_t>(kinds.size()), total, c.capacity);
      } catch (const faults::Fault& f) {
        fault = f.cls;
      }
      EXPECT_EQ(fault, got.fault);
      if (!fault) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(total), std::bit_cast<std::uint32_t>(got.total));
      }
    }
  }
}

// Weights are compared with the room as a single; rooms between singles
// (which no table of positive weights leaves at a kind moved past, but
// nothing in the fill relies on that) go to the single below.
TEST(FillKnapsack, TheRoomAsASingleIsTheLargestNotAboveIt) {
  struct Row {
    long double room;
    float single;
  };
  const long double two_128 = 0x1p128L;
  const Row rows[] = {
      {3, 3},
      {0, 0},
      {1 - 0x1p-40L, 1 - 0x1p-24f},  // rounds up to 1
      {1 + 0x1p-40L, 1},  // rounds down to 1
      {1 + 0x1p-24L, 1},  // halfway: the tie would go to 1 too
      {1 + 3 * 0x1p-24L, 1 + 0x1p-23f},  // halfway: the tie would go up
      {0x1p-150L, 0},  // below the least subnormal
      {0x1p-149L * 1.5L, 0x1p-149f},
      {static_cast<long double>(kMax) + 0x1p103L, kMax},  // halfway to 2^128: rounds to infinity
      {two_128, kMax},
      {kInf, kInf},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << std::hexfloat << row.room);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(knapsack::LargestSingleWithin(row.room)),
              std::bit_cast<std::uint32_t>(row.single));
  }
}

// The fill's test and the two forms the fast fill puts in its place: the
// single compare with the room as a single (kinds moved past) and the room
// formed without a fault check (within a run of copies). All three agree on
// the boundaries: the room exactly a weight, rooms and weights that round
// to the same single, zero, negative, NaN and infinite weights.
TEST(FillKnapsack, EveryFormOfTheFitTestAgrees) {
  struct Row {
    const char* name;
    float capacity;
    float load;
    float weight;
    bool fits;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Row rows[] = {
      {"the room exactly the weight", 13, 10, 3, true},
      {"the room a weight short", 13, 10, 5, false},
      {"a room of a quarter, exactly", 1, 0.75f, 0.25f, true},
      // 1 - 2^-30 is no single: as a single, the room is 1 - 2^-24.
      {"a room just below one, a weight of one", 1, 0x1p-30f, 1, false},
      {"a room just below one, the single below one", 1, 0x1p-30f, 1 - 0x1p-24f, true},
      // 1 + 2^-23 - 127 * 2^-30 = 1 + 2^-30: above 1, below the next single.
      {"a room just above one, a weight of one", 1 + 0x1p-23f, 127 * 0x1p-30f, 1, true},
      {"a room just above one, the single above one", 1 + 0x1p-23f, 127 * 0x1p-30f, 1 + 0x1p-23f, false},
      {"no room, a zero weight", 5, 5, 0, true},
      {"no room, a negative zero weight", 0, 0, -0.0f, true},
      {"a negative weight", 5, 3, -1, true},
      {"a room below a negative weight", 5, 10, -1, false},
      {"a NaN weight", 5, 0, nan, false},
      {"an infinite weight", kMax, 0, kInf, false},
      {"an infinite weight, an infinite room", kInf, 0, kInf, true},
      {"a weight of -infinity", 0, kMax, -kInf, true},
      {"the largest weight in an infinite room", kInf, kMax, kMax, true},
      {"the largest room, the largest weight", kMax, 0, kMax, true},
      {"a subnormal room and weight", 0x1p-148f, 0x1p-149f, 0x1p-149f, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const long double room = static_cast<long double>(row.capacity) - row.load;
    EXPECT_EQ(knapsack::CopyFits(row.capacity, row.load, row.weight), row.fits);
    EXPECT_EQ(row.weight <= knapsack::LargestSingleWithin(room), row.fits);
    EXPECT_EQ(room >= row.weight, row.fits);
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

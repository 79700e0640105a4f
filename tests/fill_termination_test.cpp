// The fill ends on every table: weights and values that drive Load and
// TotalValue into stagnation, overflow, infinities and the wrong sign.
//
// The rule: before a copy is taken, when the new Load and the new TotalValue,
// rounded to single, both equal the current ones bit for bit, no later step
// could change anything and the fill stops with TotalValue as it stands.
// Every other table ends as the literal loop does, with its result or fault.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "console/fault_names.h"
#include "faults/fault.h"
#include "knapsack/fill.h"
#include "tests/reference/tables.h"

namespace {

using faults::FaultClass;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMaxSingle = std::numeric_limits<float>::max();
constexpr float kTiniest = std::numeric_limits<float>::denorm_min();  // 2^-149
constexpr float kTwoTo24 = 16777216.0f;

using reference::Kind;

struct Case {
  const char* name;
  std::vector<Kind> kinds;  // in table order; the fill does not reorder
  float capacity;
  std::optional<FaultClass> fault;
  float total = 0;  // when no fault
};

std::vector<Case> Cases() {
  return {
      // Stagnation: both Load and TotalValue stop changing.
      {"zero_weight_zero_value_stops_at_once", {{0, 0}}, 5, {}, 0},
      {"negative_weight_zero_value", {{0, -1}}, 10, {}, 0},  // Load sticks at -2^24
      {"negative_weight_unit_value", {{1, -1}}, 0, {}, kTwoTo24},
      {"negative_weight_negative_value", {{-1, -1}}, 0, {}, -kTwoTo24},
      {"tiniest_weight_zero_value", {{0, kTiniest}}, 1, {}, 0},  // Load sticks at 2^-125
      {"tiniest_weight_unit_value", {{1, kTiniest}}, 1, {}, kTwoTo24},
      {"unit_weight_infinite_capacity", {{1, 1}}, kInf, {}, kTwoTo24},
      {"heavy_load_then_light_kind", {{0, 3e38f}, {1, 1}}, kMaxSingle, {}, kTwoTo24},
      {"heavy_load_then_negative_values", {{0, 3e38f}, {-1, 1}}, kMaxSingle, {}, -kTwoTo24},
      {"negative_infinite_weight_zero_value", {{0, -kInf}}, 0, {}, 0},
      {"negative_infinite_weight_unit_value", {{1, -kInf}}, 0, {}, kTwoTo24},
      // An infinite value over a zero weight reaches the fill: the total turns
      // infinite, then nothing changes, and later kinds are never looked at.
      {"infinite_value_zero_weight", {{kInf, 0}}, 5, {}, kInf},
      {"negative_infinite_value_zero_weight", {{-kInf, 0}}, 5, {}, -kInf},
      {"stop_before_opposite_infinity", {{kInf, 0}, {-kInf, 1}}, 5, {}, kInf},
      // Overflow of the total or the load: the literal loop's fault.
      {"total_overflows_in_two_copies", {{3e38f, 1e-30f}}, 1, FaultClass::kOverflow},
      {"total_overflows_after_four", {{1e38f, 1e-30f}}, 1, FaultClass::kOverflow},
      {"total_overflows_on_a_stuck_load", {{0, 3e38f}, {1e38f, 1}}, kMaxSingle, FaultClass::kOverflow},
      {"negative_total_overflows", {{-2e38f, -1}}, 0, FaultClass::kOverflow},
      {"load_overflows_under_infinite_capacity", {{1, 3e38f}}, kInf, FaultClass::kOverflow},
      // Infinities met by the literal loop.
      {"infinite_load_then_infinite_room", {{1, kInf}}, kInf, FaultClass::kInvalidOp},
      {"opposite_infinite_values", {{kInf, 2}, {-kInf, 1}}, 3, FaultClass::kInvalidOp},
      {"infinite_value_with_changing_load", {{kInf, 1}}, 3, {}, kInf},
      {"infinite_total_then_finite_values", {{kInf, 1}, {5, 1}}, 3, {}, kInf},
      {"total_overflows_after_two_to_24_copies", {{0x1p104f, -1}}, 0, FaultClass::kOverflow},
      // Long runs that end on the capacity, or just short of it.
      {"ten_million_copies_fill_the_capacity", {{1, 1}}, 1e7f, {}, 1e7f},
      {"two_to_24_copies_fill_the_capacity", {{1, 1}}, kTwoTo24, {}, kTwoTo24},
      {"stagnates_two_short_of_the_capacity", {{1, 1}}, kTwoTo24 + 2, {}, kTwoTo24},
      {"long_run_then_the_next_kind", {{2, 2}, {5, 1}}, 1e7f + 1, {}, 1e7f + 5},
      // Ordinary ends, for contrast.
      {"zero_value_ordinary_end", {{0, 1}}, 10, {}, 0},
      {"negative_capacity_takes_nothing", {{1, -1}}, -5, {}, 0},
      {"minus_infinite_capacity_takes_nothing", {{1, -kInf}}, -kInf, {}, 0},
      {"exact_fill_then_next_kind", {{3, 4}, {1, 2}}, 10, {}, 7},
  };
}

TEST(FillTermination, EveryTableEndsAsTheRuleSays) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const knapsack::TList items = reference::MakeTable(c.kinds);
    float total = -123.0f;
    std::optional<FaultClass> fault;
    try {
      knapsack::FillKnapsack(items, static_cast<std::int32_t>(c.kinds.size()), total, c.capacity);
    } catch (const faults::Fault& f) {
      fault = f.cls;
    }
    if (c.fault) {
      ASSERT_TRUE(fault.has_value()) << "no fault; total " << total;
      EXPECT_EQ(console::FaultClassName(*fault), console::FaultClassName(*c.fault));
    } else {
      ASSERT_FALSE(fault.has_value()) << console::FaultClassName(*fault);
      EXPECT_EQ(std::bit_cast<std::uint32_t>(total), std::bit_cast<std::uint32_t>(c.total))
          << total << " instead of " << c.total;
    }
  }
}

}  // namespace

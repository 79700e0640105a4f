#include "knapsack/fill.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "arith/fault.h"

namespace {

using arith::FaultClass;
using knapsack::FillKnapsack;
using knapsack::TList;

constexpr float kInf = std::numeric_limits<float>::infinity();

struct Case {
  const char* name;
  std::vector<std::pair<float, float>> kinds;  // (value, weight), in table order
  float capacity;
  float total;                          // when no fault
  std::optional<FaultClass> fault = {};
};

TList Table(const std::vector<std::pair<float, float>>& kinds) {
  TList items;
  items.SetLength(static_cast<std::int32_t>(kinds.size()) + 1);
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    items[static_cast<std::int32_t>(k) + 1] = {kinds[k].first, kinds[k].second, 0.0};
  }
  return items;
}

TEST(FillKnapsack, GreedyTotals) {
  const Case cases[] = {
      {"no kinds", {}, 10, 0},
      {"negative capacity", {{1, 1}}, -5, 0},
      {"zero capacity", {{1, 1}}, 0, 0},
      {"copies while they fit", {{3, 4}}, 10, 6},
      {"exact fit is taken", {{10, 5}, {4, 3}}, 13, 24},
      {"nothing fits the rest", {{10, 5}, {4, 3}}, 12, 20},
      {"skipped for good", {{10, 5}, {6, 4}, {1, 1}}, 7, 12},
      {"minus zero capacity", {{1, 1}}, -0.0f, 0},
      // Load stops growing (2^25 + 1 rounds back) while the total runs on
      // until it stops growing too.
      {"load stagnates, total to its own stagnation", {{1, 1}}, 1e9f, 16777216},
      {"negative weight runs until nothing changes", {{0, -1}}, 0, 0},
      {"negative weight with value: both stagnate", {{1, -1}}, 0, 16777216},
      {"infinite capacity: the total stagnates", {{2, 4}, {1, 1}}, kInf, 33554432},
      {"infinite value", {{kInf, 1}}, 3, kInf},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TList items = Table(c.kinds);
    float total = -1;
    try {
      FillKnapsack(items, static_cast<std::int32_t>(c.kinds.size()), total, c.capacity);
      EXPECT_FALSE(c.fault.has_value()) << "no fault raised";
      EXPECT_EQ(total, c.total);
    } catch (const arith::Fault& f) {
      ASSERT_TRUE(c.fault.has_value()) << "unexpected fault " << arith::FaultClassName(f.cls);
      EXPECT_EQ(f.cls, *c.fault);
    }
  }
}

TEST(FillKnapsack, FaultsOfTheSums) {
  const Case cases[] = {
      {"total beyond the single range", {{3e38f, 1}}, 2, 0, FaultClass::kOverflow},
      {"load beyond the single range", {{1, -3e38f}}, 0, 0, FaultClass::kOverflow},
      {"infinite capacity: the load overflows", {{1, 1e38f}}, kInf, 0, FaultClass::kOverflow},
      {"infinities of opposite sign in the total", {{kInf, 1}, {-kInf, 0.5f}}, 1.5f, 0, FaultClass::kInvalidOp},
      {"infinite load meets infinite capacity", {{1, kInf}}, kInf, 0, FaultClass::kInvalidOp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TList items = Table(c.kinds);
    float total = 0;
    try {
      FillKnapsack(items, static_cast<std::int32_t>(c.kinds.size()), total, c.capacity);
      ADD_FAILURE() << "no fault";
    } catch (const arith::Fault& f) {
      EXPECT_EQ(f.cls, *c.fault);
    }
  }
}

TEST(FillKnapsack, InfiniteWeightAgainstFiniteCapacityIsSkipped) {
  TList items = Table({{5, kInf}, {1, 1}});
  float total = 0;
  FillKnapsack(items, 2, total, 3);
  EXPECT_EQ(total, 3);
}

}  // namespace

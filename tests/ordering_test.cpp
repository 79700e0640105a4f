// The ordering on chosen tables and on small random ones rich in ties.
#include "knapsack/ordering.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <vector>

#include "tests/reference/tables.h"
#include "tests/support/pools.h"
#include "platform/platform.h"

namespace {

using knapsack::SortByRatio;
using knapsack::TItem;
using knapsack::TList;
using reference::Kind;
using reference::KindsOf;
using reference::LiteralSort;
using reference::MakeTable;

struct Case {
  const char* name;
  std::vector<Kind> entered;
  std::vector<Kind> ordered;
};

TEST(SortByRatio, TiesEndWhereThePartitionsPutThem) {
  const Case cases[] = {
      {"one kind", {{1, 2}}, {{1, 2}}},
      {"a tie after the least", {{1, 1}, {2, 1}, {4, 2}}, {{2, 1}, {4, 2}, {1, 1}}},
      {"equal ratios are exchanged", {{2, 2}, {3, 3}}, {{3, 3}, {2, 2}}},
      {"two ties and a lower one", {{4, 2}, {2, 1}, {3, 3}}, {{2, 1}, {4, 2}, {3, 3}}},
      {"four equal", {{1, 1}, {2, 2}, {3, 3}, {4, 4}}, {{3, 3}, {4, 4}, {1, 1}, {2, 2}}},
      {"descending kept", {{9, 1}, {4, 1}, {1, 1}}, {{9, 1}, {4, 1}, {1, 1}}},
      {"ascending reversed", {{1, 1}, {4, 1}, {9, 1}}, {{9, 1}, {4, 1}, {1, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TList items = MakeTable(c.entered);
    const auto n = static_cast<std::int32_t>(c.entered.size());
    SortByRatio(items, 1, n, testing_support::AllCoresPool());
    EXPECT_EQ(KindsOf(items, n), c.ordered);
  }
}

TEST(SortByRatio, EmptyAndSingleRangesTouchNothing) {
  TList empty;
  empty.SetLength(1);
  SortByRatio(empty, 1, 0, testing_support::AllCoresPool());
  TList none;
  SortByRatio(none, 1, -1, testing_support::AllCoresPool());  // a count of -1: no table at all
  TList items = MakeTable({{5, 1}, {1, 1}, {9, 1}});
  SortByRatio(items, 2, 2, testing_support::AllCoresPool());
  EXPECT_EQ(KindsOf(items, 3), (std::vector<Kind>{{5, 1}, {1, 1}, {9, 1}}));
}

TEST(SortByRatio, MatchesTheLiteralRecursionOnTablesRichInTies) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 300; ++round) {
    const int n = static_cast<int>(rng() % 200);
    const int distinct = 1 + static_cast<int>(rng() % 6);
    TList items;
    items.SetLength(n + 1);
    std::vector<TItem> expected(static_cast<std::size_t>(n) + 1);
    for (int k = 1; k <= n; ++k) {
      // Few ratios, each reached by several value/weight pairs, so ties of
      // different kinds abound; the weight tells the kinds apart.
      const float w = static_cast<float>(1 + rng() % 7);
      const float v = w * static_cast<float>(rng() % distinct) - (rng() % 3 == 0 ? w : 0.0f);
      items[k] = {v, w, static_cast<double>(static_cast<long double>(v) / w)};
      expected[static_cast<std::size_t>(k)] = items[k];
    }
    LiteralSort(expected, 1, n);
    SortByRatio(items, 1, n, testing_support::AllCoresPool());
    for (int k = 1; k <= n; ++k) {
      SCOPED_TRACE(::testing::Message() << "round " << round << " position " << k);
      ASSERT_EQ(std::bit_cast<std::uint32_t>(items[k].Value),
                std::bit_cast<std::uint32_t>(expected[static_cast<std::size_t>(k)].Value));
      ASSERT_EQ(std::bit_cast<std::uint32_t>(items[k].Weight),
                std::bit_cast<std::uint32_t>(expected[static_cast<std::size_t>(k)].Weight));
    }
  }
}

TEST(SortByRatio, DeepOrderedTablesDoNotExhaustTheStack) {
  const std::int32_t n = 20000;
  TList items;
  items.SetLength(n + 1);
  for (std::int32_t k = 1; k <= n; ++k) items[k] = {static_cast<float>(k), 1.0f, static_cast<double>(k)};
  SortByRatio(items, 1, n, testing_support::AllCoresPool());
  for (std::int32_t k = 1; k <= n; ++k) ASSERT_EQ(items[k].Ratio, n + 1 - k);
}

}  // namespace

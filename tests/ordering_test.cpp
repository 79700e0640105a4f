// The ordering on chosen tables and on small random ones rich in ties.
#include "knapsack/ordering.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "knapsack/literal.h"
#include "knapsack/partitions.h"
#include "knapsack/ratio_tree.h"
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

// One table before and after the sort. Kinds are value and weight pairs, so two items of equal
// ratio can still be told apart.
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

// The tie order, worked out by hand from the partition's steps (pivot the
// first ratio, both scans stopping on a ratio equal to it, exchanges while
// i < j, the split after the final j), and held against every way to it:
// the reference, the literal steps, the program's ordering (whole and only
// as far as asked, on a pool of helpers, with the thresholds of the shared
// paths lowered to nothing) and each partition's own scans. The program and
// the literal steps share the rule; only this table and the reference do
// not.
struct TieCase {
  const char* name;
  std::vector<double> ratios;  // of K1, K2, ...
  std::vector<int> first_step;  // the K numbers after the first partition
  int split;  // the first partition's j, counted from the range's first item
  std::vector<int> ordered;  // the K numbers at the end
};

const std::vector<TieCase>& TieCases() {
  static const std::vector<TieCase> cases = {
      {"two equal", {1, 1}, {2, 1}, 0, {2, 1}},
      {"three equal", {1, 1, 1}, {3, 2, 1}, 1, {2, 3, 1}},
      {"four equal", {1, 1, 1, 1}, {4, 3, 2, 1}, 1, {3, 4, 1, 2}},
      {"five equal", {1, 1, 1, 1, 1}, {5, 4, 3, 2, 1}, 2, {4, 3, 5, 1, 2}},
      {"six equal", {1, 1, 1, 1, 1, 1}, {6, 5, 4, 3, 2, 1}, 2, {5, 4, 6, 2, 1, 3}},
      {"a tie led by the pivot, then a lower ratio", {2, 2, 1}, {2, 1, 3}, 0, {2, 1, 3}},
      {"the pivot below a tie that follows it", {1, 2, 2}, {3, 2, 1}, 1, {2, 3, 1}},
      {"two ties split by the pivot", {2, 3, 2, 3, 1}, {4, 2, 3, 1, 5}, 2, {2, 4, 3, 1, 5}},
      {"a higher ratio inside a tie", {1, 1, 5, 1}, {4, 3, 2, 1}, 1, {3, 4, 1, 2}},
  };
  return cases;
}

std::vector<TItem> TieItems(const TieCase& c) {
  std::vector<TItem> items(c.ratios.size() + 1, TItem{0, 0, 0});
  for (std::size_t k = 0; k < c.ratios.size(); ++k) items[k + 1] = {static_cast<float>(k + 1), 1, c.ratios[k]};
  return items;
}

std::vector<int> TieOrder(const TItem* items, std::int32_t n) {
  std::vector<int> order;
  for (std::int32_t k = 1; k <= n; ++k) order.push_back(static_cast<int>(items[k].Value));
  return order;
}

TList TieTable(const TieCase& c) {
  const std::vector<TItem> items = TieItems(c);
  TList table;
  table.SetLength(static_cast<std::int32_t>(items.size()));
  for (std::size_t k = 1; k < items.size(); ++k) table[static_cast<std::int32_t>(k)] = items[k];
  return table;
}

TEST(TieOrder, HandWorkedExamplesThroughEveryWay) {
  workers::Pool pool(4);
  knapsack::SortTuning shared_at_once;
  shared_at_once.shared_from = 2;
  shared_at_once.shared_team = 1;
  shared_at_once.least_team = 1;
  shared_at_once.scan_chunk = 1;
  using WholeWay = std::function<void(TList&, std::int32_t)>;
  const std::vector<std::pair<std::string, WholeWay>> whole_ways = {
      {"SortByRatioLiteral", [](TList& t, std::int32_t n) { knapsack::SortByRatioLiteral(t, 1, n); }},
      {"SortByRatio", [](TList& t, std::int32_t n) { SortByRatio(t, 1, n, testing_support::AllCoresPool()); }},
      {"SortByRatio, shared paths at once",
       [&](TList& t, std::int32_t n) { SortByRatio(t, 1, n, pool, shared_at_once); }},
      {"RatioOrder, first then last",
       [&](TList& t, std::int32_t n) {
         knapsack::RatioOrder order(t, 1, n, pool, shared_at_once);
         order.OrderThrough(1);
         order.OrderThrough(n);
       }},
  };
  using StepWay = std::function<std::int32_t(TItem*, std::int32_t, std::int32_t)>;
  const std::vector<std::pair<std::string, StepWay>> step_ways = {
      {"PartitionLiteral", [](TItem* t, std::int32_t l, std::int32_t r) { return knapsack::PartitionLiteral(t, l, r); }},
      {"Partition", [](TItem* t, std::int32_t l, std::int32_t r) { return knapsack::Partition(t, l, r, knapsack::Tally()); }},
      {"PartitionInParallel",
       [&](TItem* t, std::int32_t l, std::int32_t r) {
         return knapsack::PartitionInParallel(t, l, r, pool, 3, knapsack::Tally(), 64);
       }},
      {"PartitionWithTree",
       [](TItem* t, std::int32_t l, std::int32_t r) {
         knapsack::RatioTree tree;
         tree.Build(t, l, r, {});
         return knapsack::PartitionWithTree(tree, t, l, r);
       }},
      {"RunPartition",
       [](TItem* t, std::int32_t l, std::int32_t r) {
         knapsack::RunPartition partition(t, knapsack::MiddleRun(t, l, r));
         return partition.Partition(l, r);
       }},
  };
  for (const TieCase& c : TieCases()) {
    SCOPED_TRACE(c.name);
    const auto n = static_cast<std::int32_t>(c.ratios.size());
    std::vector<TItem> reference = TieItems(c);
    LiteralSort(reference, 1, n);
    EXPECT_EQ(TieOrder(reference.data(), n), c.ordered) << "the reference";
    for (const auto& [name, way] : whole_ways) {
      TList table = TieTable(c);
      way(table, n);
      EXPECT_EQ(TieOrder(table.Data(), n), c.ordered) << name;
    }
    for (const auto& [name, way] : step_ways) {
      std::vector<TItem> items = TieItems(c);
      EXPECT_EQ(way(items.data(), 1, n), 1 + c.split) << name;
      EXPECT_EQ(TieOrder(items.data(), n), c.first_step) << name;
    }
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

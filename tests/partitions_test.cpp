// The partitions against the literal one: the same exchanges (every record
// where the literal step leaves it) and the same split.
#include "knapsack/partitions.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "knapsack/literal.h"

namespace {

using knapsack::TItem;

constexpr double kInf = std::numeric_limits<double>::infinity();

// A ratio for each position of a range.
using Ratios = std::function<double(std::mt19937_64&)>;

struct Shape {
  const char* name;
  Ratios ratio;
};

const std::vector<Shape>& Shapes() {
  static const std::vector<Shape> shapes = {
      {"tie-free", [](std::mt19937_64& rng) { return std::uniform_real_distribution<double>(-1e6, 1e6)(rng); }},
      {"three ratios", [](std::mt19937_64& rng) { return static_cast<double>(rng() % 3); }},
      {"signed zeros and infinities",
       [](std::mt19937_64& rng) {
         const double pool[] = {0.0, -0.0, kInf, -kInf, 1.5};
         return pool[rng() % 5];
       }},
      {"all equal", [](std::mt19937_64&) { return 2.5; }},
      {"equal but one in a thousand", [](std::mt19937_64& rng) { return rng() % 1000 == 0 ? 1.0 + rng() % 3 : 2.0; }},
      {"one tie among distinct ratios",
       [](std::mt19937_64& rng) { return rng() % 4096 == 0 ? 0.5 : std::uniform_real_distribution<double>(0, 1)(rng); }},
  };
  return shapes;
}

// Items[0..pad) and past the range hold other records, which must stay.
struct Table {
  std::vector<TItem> items;
  std::int32_t l = 0;
  std::int32_t r = 0;
};

Table Build(const Shape& shape, std::int32_t n, std::mt19937_64& rng) {
  constexpr std::int32_t kPad = 3;
  Table t;
  t.items.resize(static_cast<std::size_t>(n + 2 * kPad));
  for (std::size_t k = 0; k < t.items.size(); ++k) {
    t.items[k] = {static_cast<float>(k), static_cast<float>(rng() % 1000), shape.ratio(rng)};
  }
  t.l = kPad;
  t.r = kPad + n - 1;
  // Pivots from the extremes too: ranges where one scan runs to the other end.
  switch (rng() % 4) {
    case 0:
      t.items[static_cast<std::size_t>(t.l)].Ratio = kInf;
      break;
    case 1:
      t.items[static_cast<std::size_t>(t.l)].Ratio = -kInf;
      break;
    default:
      break;
  }
  return t;
}

bool SameRecords(const std::vector<TItem>& got, const std::vector<TItem>& want, std::string& where) {
  for (std::size_t k = 0; k < got.size(); ++k) {
    if (std::bit_cast<std::uint32_t>(got[k].Value) != std::bit_cast<std::uint32_t>(want[k].Value) ||
        std::bit_cast<std::uint64_t>(got[k].Ratio) != std::bit_cast<std::uint64_t>(want[k].Ratio)) {
      where = "position " + std::to_string(k) + ": record " + std::to_string(got[k].Value) + " instead of " +
              std::to_string(want[k].Value);
      return false;
    }
  }
  return true;
}

struct Split {
  std::int32_t chunk;  // 0: the partition's own choice
  std::vector<std::int32_t> sizes;
};

// Sizes around the 64-item block and each chunk size, and random ones.
std::vector<Split> Splits(std::mt19937_64& rng) {
  std::vector<Split> splits;
  for (const std::int32_t chunk : {64, 128, 192, 1024}) {
    Split split{chunk, {2, 3, 63, 64, 65, 127, 128, 129}};
    for (const std::int32_t times : {1, 2, 3, 7}) {
      for (const std::int32_t off : {-1, 0, 1}) split.sizes.push_back(times * chunk + off);
    }
    for (int k = 0; k < 6; ++k) split.sizes.push_back(2 + static_cast<std::int32_t>(rng() % (8 * chunk)));
    splits.push_back(split);
  }
  splits.push_back({0, {(1 << 14) - 1, 1 << 14, (1 << 14) + 1, 3 * (1 << 14) + 17, 100000}});
  return splits;
}

TEST(PartitionInParallel, MakesTheLiteralExchangesAndSplit) {
  std::mt19937_64 rng(20261225);
  for (const Split& split : Splits(rng)) {
    for (const std::int32_t n : split.sizes) {
      for (const Shape& shape : Shapes()) {
        for (const int threads : {1, 2, 3, 8}) {
          SCOPED_TRACE(::testing::Message() << shape.name << ", " << n << " items, chunks of " << split.chunk << ", "
                                            << threads << " threads");
          Table t = Build(shape, n, rng);
          std::vector<TItem> expected = t.items;
          const std::int32_t want = knapsack::PartitionLiteral(expected.data(), t.l, t.r);
          workers::Pool pool(threads);
          const std::int32_t got =
              knapsack::PartitionInParallel(t.items.data(), t.l, t.r, pool, threads - 1, knapsack::Tally(), split.chunk);
          EXPECT_EQ(got, want);
          std::string where;
          ASSERT_TRUE(SameRecords(t.items, expected, where)) << where;
        }
      }
    }
  }
}

// The plain block partition is held to the same step.
TEST(Partition, MakesTheLiteralExchangesAndSplit) {
  std::mt19937_64 rng(7);
  for (const std::int32_t n : {2, 3, 63, 64, 65, 127, 128, 129, 255, 256, 257, 1000, 5000}) {
    for (const Shape& shape : Shapes()) {
      SCOPED_TRACE(::testing::Message() << shape.name << ", " << n << " items");
      Table t = Build(shape, n, rng);
      std::vector<TItem> expected = t.items;
      const std::int32_t want = knapsack::PartitionLiteral(expected.data(), t.l, t.r);
      EXPECT_EQ(knapsack::Partition(t.items.data(), t.l, t.r, knapsack::Tally()), want);
      std::string where;
      ASSERT_TRUE(SameRecords(t.items, expected, where)) << where;
    }
  }
}

// Helpers that cannot start leave the caller to do every step alone.
TEST(PartitionInParallel, WithoutHelpersTheCallerDoesItAll) {
  std::mt19937_64 rng(3);
  for (const Shape& shape : Shapes()) {
    SCOPED_TRACE(shape.name);
    Table t = Build(shape, 50000, rng);
    std::vector<TItem> expected = t.items;
    const std::int32_t want = knapsack::PartitionLiteral(expected.data(), t.l, t.r);
    workers::PoolOptions refused;
    refused.refuse_threads = true;
    workers::Pool pool(4, refused);
    EXPECT_EQ(knapsack::PartitionInParallel(t.items.data(), t.l, t.r, pool, 3, knapsack::Tally(), 256), want);
    EXPECT_EQ(pool.Started(), 0);
    std::string where;
    ASSERT_TRUE(SameRecords(t.items, expected, where)) << where;
  }
}

// A non-decreasing range: ratios that step up, with each step left out at
// the given rate (a tie), signed zeros tying in the middle, and infinite
// ends sometimes repeated.
std::vector<TItem> NonDecreasing(std::int32_t n, int tie_in, std::mt19937_64& rng) {
  std::vector<TItem> items;
  double r = -static_cast<double>(n) / 4;
  for (std::int32_t k = 0; k < n; ++k) {
    double ratio = r;
    if (k == 0 || (k == 1 && rng() % 2 == 0)) ratio = -kInf;
    if (k == n - 1 || (k == n - 2 && rng() % 2 == 0)) ratio = kInf;
    if (ratio == 0.0) ratio = rng() % 2 == 0 ? 0.0 : -0.0;
    items.push_back({static_cast<float>(k), static_cast<float>(rng() % 1000), ratio});
    if (rng() % tie_in != 0) r += 0.25;
  }
  return items;
}

// Each pair taken at once is two partitions of the plain recursion: the
// first on the whole range, splitting off its last item, the second on the
// rest, splitting off its first. It stops only at a tie at an end or where
// the range gets short, and counts the items those partitions look at.
TEST(RunPartition, ExchangeUntiedEndsMakesTwoPartitionsPerPair) {
  std::mt19937_64 rng(48);
  for (const std::int32_t shortest : {1, 2, 48}) {
    for (const std::int32_t n : {2, 3, 4, 5, 6, 7, 49, 50, 51, 52, 53, 200, 5000}) {
      for (const int tie_in : {2, 7, 100, 1 << 30}) {
        SCOPED_TRACE(::testing::Message() << n << " items, shortest " << shortest << ", a tie in " << tie_in);
        std::vector<TItem> items = NonDecreasing(n, tie_in, rng);
        std::vector<TItem> literal = items;
        std::vector<TItem> stepwise = items;
        knapsack::RunPartition fast(items.data(), {0, n - 1});
        knapsack::RunPartition slow(stepwise.data(), {0, n - 1});
        const std::int32_t pairs = fast.ExchangeUntiedEnds(0, n - 1, shortest);
        std::int32_t l = 0;
        std::int32_t r = n - 1;
        for (std::int32_t k = 0; k < pairs; ++k, ++l, --r) {
          ASSERT_EQ(knapsack::PartitionLiteral(literal.data(), l, r), r - 1);
          ASSERT_EQ(knapsack::PartitionLiteral(literal.data(), l, r - 1), l);
          ASSERT_EQ(slow.Partition(l, r), r - 1);
          ASSERT_EQ(slow.Partition(l, r - 1), l);
        }
        std::string where;
        ASSERT_TRUE(SameRecords(items, literal, where)) << where;
        EXPECT_EQ(fast.run().first, l);
        EXPECT_EQ(fast.run().last, r);
        EXPECT_EQ(fast.ItemsLookedAt(), slow.ItemsLookedAt());
        if (r - l - 1 >= shortest) {
          EXPECT_TRUE(items[l].Ratio == items[l + 1].Ratio || items[r - 1].Ratio == items[r].Ratio);
        }
      }
    }
  }
}

// On a range of one ratio (signed zeros, infinities), the exchange of
// halves is the plain recursion's first two levels of partitions.
TEST(ExchangeEqualHalves, IsThePartitionsOfTwoLevels) {
  for (const double ratio : {2.5, 0.0, kInf, -kInf}) {
    for (std::int32_t n = 2; n <= 130; ++n) {
      SCOPED_TRACE(::testing::Message() << n << " items of ratio " << ratio);
      std::vector<TItem> items;
      for (std::int32_t k = 0; k < n + 2; ++k) {
        // -0 and +0 alike, and records beside the range that must stay.
        const double r = ratio == 0.0 && k % 3 == 0 ? -0.0 : ratio;
        items.push_back({static_cast<float>(k), 1, r});
      }
      std::vector<TItem> literal = items;
      const std::int32_t l = 1;
      const std::int32_t r = n;
      const std::int32_t j = knapsack::PartitionLiteral(literal.data(), l, r);
      ASSERT_EQ(j, l + (n + 1) / 2 - 1);
      if (l < j) knapsack::PartitionLiteral(literal.data(), l, j);
      if (j + 1 < r) knapsack::PartitionLiteral(literal.data(), j + 1, r);
      knapsack::ExchangeEqualHalves(items.data(), l, r);
      std::string where;
      ASSERT_TRUE(SameRecords(items, literal, where)) << where;
    }
  }
}

}  // namespace

// The fast ordering against the plain recursion, on tables built to make the
// plain recursion degenerate, to be full of ties, or both.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "knapsack/ordering.h"
#include "tests/reference/tables.h"
#include "tests/support/pools.h"
#include "platform/platform.h"

namespace {

using knapsack::SortByRatio;
using knapsack::TItem;
using knapsack::TList;
using reference::LiteralSort;

// Ratios for positions 1..n; every item gets its position as Value and a
// second tag as Weight, so that any two items can be told apart.
using Shape = std::function<std::vector<double>(std::int32_t n, std::mt19937_64& rng)>;

std::vector<double> Ascending(std::int32_t n, std::mt19937_64& rng, int tie_every) {
  std::vector<double> ratios;
  double r = -1000.25;
  for (std::int32_t k = 0; k < n; ++k) {
    ratios.push_back(r);
    if (rng() % tie_every != 0) r += 0.5;  // otherwise the next one ties
  }
  return ratios;
}

std::vector<double> Reversed(std::vector<double> v) {
  std::reverse(v.begin(), v.end());
  return v;
}

const std::vector<std::pair<std::string, Shape>>& Shapes() {
  static const std::vector<std::pair<std::string, Shape>> shapes = {
      {"ascending, scattered ties", [](std::int32_t n, std::mt19937_64& rng) { return Ascending(n, rng, 23); }},
      {"ascending, many ties", [](std::int32_t n, std::mt19937_64& rng) { return Ascending(n, rng, 2); }},
      {"strictly ascending", [](std::int32_t n, std::mt19937_64& rng) { return Ascending(n, rng, 1 << 30); }},
      {"descending, scattered ties",
       [](std::int32_t n, std::mt19937_64& rng) { return Reversed(Ascending(n, rng, 23)); }},
      {"descending, many ties", [](std::int32_t n, std::mt19937_64& rng) { return Reversed(Ascending(n, rng, 2)); }},
      {"organ pipe",
       [](std::int32_t n, std::mt19937_64&) {
         std::vector<double> v;
         for (std::int32_t k = 0; k < n; ++k) v.push_back(std::min(k, n - 1 - k) / 3);
         return v;
       }},
      {"inverted organ pipe",
       [](std::int32_t n, std::mt19937_64&) {
         std::vector<double> v;
         for (std::int32_t k = 0; k < n; ++k) v.push_back(-std::min(k, n - 1 - k) / 2);
         return v;
       }},
      {"all equal", [](std::int32_t n, std::mt19937_64&) { return std::vector<double>(n, 7.0); }},
      {"few ratios, signed zeros and infinities",
       [](std::int32_t n, std::mt19937_64& rng) {
         const double inf = std::numeric_limits<double>::infinity();
         const double pool[] = {0.0, -0.0, 1.5, -2.0, inf, -inf};
         std::vector<double> v;
         for (std::int32_t k = 0; k < n; ++k) v.push_back(pool[rng() % 6]);
         return v;
       }},
      {"random, many ties",
       [](std::int32_t n, std::mt19937_64& rng) {
         std::vector<double> v;
         const auto distinct = static_cast<std::uint64_t>(std::max(1, n / 8));
         for (std::int32_t k = 0; k < n; ++k) v.push_back(static_cast<double>(rng() % distinct));
         return v;
       }},
      {"ascending with a shuffled middle",
       [](std::int32_t n, std::mt19937_64& rng) {
         std::vector<double> v = Ascending(n, rng, 5);
         std::shuffle(v.begin() + n / 3, v.begin() + 2 * n / 3, rng);
         return v;
       }},
      {"ascending, long equal stretches at both ends",
       [](std::int32_t n, std::mt19937_64& rng) {
         std::vector<double> v = Ascending(n, rng, 23);
         for (std::int32_t k = 0; k < n; ++k) v[k] = std::clamp(v[k], v[n / 8], v[n - 1 - n / 8]);
         return v;
       }},
      {"ascending after a shuffled start",
       [](std::int32_t n, std::mt19937_64& rng) {
         std::vector<double> v = Ascending(n, rng, 9);
         std::shuffle(v.begin(), v.begin() + std::min(n, 200), rng);
         return v;
       }},
      {"sawtooth of ascending runs",
       [](std::int32_t n, std::mt19937_64&) {
         std::vector<double> v;
         for (std::int32_t k = 0; k < n; ++k) v.push_back((k % 1000) / 2);
         return v;
       }},
      {"descending, groups of up to a third of the table",
       [](std::int32_t n, std::mt19937_64& rng) {
         std::vector<double> v;
         double r = 1e6;
         while (static_cast<std::int32_t>(v.size()) < n) {
           const auto group = 1 + static_cast<std::int32_t>(rng() % static_cast<std::uint64_t>(std::max(1, n / 3)));
           for (std::int32_t k = 0; k < group && static_cast<std::int32_t>(v.size()) < n; ++k) v.push_back(r);
           r -= 1.5;
         }
         return v;
       }},
      {"equal but for a rise next to the end",
       [](std::int32_t n, std::mt19937_64&) {
         std::vector<double> v(n, 7.0);
         if (n >= 2) v[n - 2] = 8.0;
         return v;
       }},
      {"descending, ties and one rise next to the end",
       [](std::int32_t n, std::mt19937_64& rng) {
         std::vector<double> v = Reversed(Ascending(n, rng, 3));
         if (n >= 2) v[n - 2] = v[0] + 1;
         return v;
       }},
      {"descending with ascending pairs",
       [](std::int32_t n, std::mt19937_64&) {
         std::vector<double> v;
         for (std::int32_t k = 0; k < n; ++k) v.push_back(static_cast<double>((n - k) / 3 * 2 + (k & 1)));
         return v;
       }},
  };
  return shapes;
}

struct Tables {
  TList fast;
  std::vector<TItem> expected;
};

Tables Build(const std::vector<double>& ratios, std::int32_t pad, std::mt19937_64& rng) {
  const auto n = static_cast<std::int32_t>(ratios.size()) + 2 * pad;
  Tables t;
  t.fast.SetLength(n + 1);
  t.expected.resize(static_cast<std::size_t>(n) + 1);
  for (std::int32_t k = 1; k <= n; ++k) {
    const bool inside = k > pad && k <= n - pad;
    const double ratio = inside ? ratios[k - pad - 1] : static_cast<double>(rng() % 5);
    t.fast[k] = {static_cast<float>(k), static_cast<float>(rng() % 1000), ratio};
    t.expected[k] = t.fast[k];
  }
  return t;
}

void ExpectSameRecords(const Tables& t, std::int32_t n) {
  for (std::int32_t k = 1; k <= n; ++k) {
    const TItem& got = t.fast[k];
    const TItem& want = t.expected[k];
    if (std::bit_cast<std::uint32_t>(got.Value) != std::bit_cast<std::uint32_t>(want.Value) ||
        std::bit_cast<std::uint32_t>(got.Weight) != std::bit_cast<std::uint32_t>(want.Weight) ||
        std::bit_cast<std::uint64_t>(got.Ratio) != std::bit_cast<std::uint64_t>(want.Ratio)) {
      FAIL() << "position " << k << ": item entered at " << got.Value << " (ratio " << got.Ratio
             << "), expected the one entered at " << want.Value << " (ratio " << want.Ratio << ")";
    }
  }
}

// Sizes around the block size and its multiples, and a few large ones.
const std::int32_t kSizes[] = {0, 1, 2, 3, 47, 48, 49, 63, 64, 65, 127, 128, 129, 1000, 4095, 4097, 20000};

TEST(SortByRatioExact, MatchesTheRecursionOnAdversarialShapes) {
  std::mt19937_64 rng(2024);
  for (const auto& [name, shape] : Shapes()) {
    for (const std::int32_t n : kSizes) {
      SCOPED_TRACE(name + ", " + std::to_string(n) + " items");
      Tables t = Build(shape(n, rng), 0, rng);
      LiteralSort(t.expected, 1, n);
      SortByRatio(t.fast, 1, n, testing_support::AllCoresPool());
      ExpectSameRecords(t, n);
    }
  }
}

// The shapes of these names, in the table's order.
std::vector<std::pair<std::string, Shape>> ShapesNamed(std::initializer_list<const char*> names) {
  std::vector<std::pair<std::string, Shape>> named;
  for (const auto& entry : Shapes()) {
    if (std::find_if(names.begin(), names.end(), [&](const char* w) { return entry.first == w; }) != names.end()) {
      named.push_back(entry);
    }
  }
  // A name that matches no shape would leave its case out unseen.
  EXPECT_EQ(named.size(), names.size());
  return named;
}

// Big enough for the halves to go to other threads; the result may not
// depend on how many there are.
TEST(SortByRatioExact, MatchesTheRecursionOnLargeTablesWithAnyThreadCount) {
  std::mt19937_64 rng(77);
  for (const auto& [name, shape] : ShapesNamed({"random, many ties", "few ratios, signed zeros and infinities",
                                                "all equal", "organ pipe", "sawtooth of ascending runs"})) {
    const std::int32_t n = 300000;
    const std::vector<double> ratios = shape(n, rng);
    for (const int threads : {1, 2, 5}) {
      SCOPED_TRACE(name + ", " + std::to_string(threads) + " threads");
      std::mt19937_64 tags(1);
      Tables t = Build(ratios, 0, tags);
      LiteralSort(t.expected, 1, n);
      workers::Pool pool(threads);
      knapsack::SortByRatio(t.fast, 1, n, pool);
      ExpectSameRecords(t, n);
    }
  }
}

// Orders t.fast and checks it against t.expected, the recursion's order.
using OrderWithProbe = std::function<void(Tables& t, std::int32_t n, workers::Pool& pool,
                                          const knapsack::SortTuning& tuning, knapsack::SortProbe& probe)>;

// Every range from 5000 items on shared by the threads that are spare, from
// two threads in all, and a non-increasing range looked at in chunks of 1000
// pairs, so that chunk ends fall everywhere in a test's table.
knapsack::SortTuning SharedFrom5000() {
  knapsack::SortTuning tuning;
  tuning.shared_from = 5000;
  tuning.shared_team = 2;
  tuning.least_team = 2;
  tuning.scan_chunk = 1000;
  return tuning;
}

// Each named shape's table of n items, ordered by `order` on each of the
// thread counts with every range from 5000 items on shared by the threads
// that are spare (partitioned, reversed or looked at by several at once).
void ForSharedRanges(std::uint64_t seed, std::initializer_list<const char*> names, std::int32_t n,
                     std::initializer_list<int> thread_counts, const OrderWithProbe& order) {
  std::mt19937_64 rng(seed);
  for (const auto& [name, shape] : ShapesNamed(names)) {
    const std::vector<double> ratios = shape(n, rng);
    for (const int threads : thread_counts) {
      SCOPED_TRACE(name + ", " + std::to_string(threads) + " threads");
      std::mt19937_64 tags(1);
      Tables t = Build(ratios, 0, tags);
      LiteralSort(t.expected, 1, n);
      knapsack::SortProbe probe;
      workers::Pool pool(threads);
      order(t, n, pool, SharedFrom5000(), probe);
    }
  }
}

// The whole ordering on 2, 3 and 8 threads, against the recursion.
void ExpectSameWithSharedRanges(std::uint64_t seed, std::initializer_list<const char*> names, std::int32_t n) {
  ForSharedRanges(seed, names, n, {2, 3, 8}, [](Tables& t, std::int32_t n, workers::Pool& pool,
                                                       const knapsack::SortTuning& tuning, knapsack::SortProbe& probe) {
    knapsack::SortByRatio(t.fast, 1, n, pool, tuning, &probe);
    ExpectSameRecords(t, n);
  });
}

// Long ranges are partitioned by several threads at once, each taking its
// share of chunks, and long ranges of equal ratios are exchanged two levels
// at a time by several threads; odd halves at every level.
TEST(SortByRatioExact, MatchesTheRecursionWithSharedPartitions) {
  ExpectSameWithSharedRanges(
      1225, {"random, many ties", "few ratios, signed zeros and infinities", "all equal", "sawtooth of ascending runs"},
      200003);
}

// A long range is looked at for being non-increasing in chunks, by several
// threads, and its groups of equal ratios ordered by the chunks' threads or,
// when they run across chunks, by the caller: a rise in any chunk leaves the
// range untouched. In chunks of 1000 here (the plain recursion is quadratic
// on these shapes: a shorter table).
TEST(SortByRatioExact, MatchesTheRecursionOnLongNonIncreasingRanges) {
  ExpectSameWithSharedRanges(4,
                             {"all equal", "descending, scattered ties", "descending, many ties",
                              "descending, groups of up to a third of the table",
                              "equal but for a rise next to the end", "descending, ties and one rise next to the end",
                              "descending with ascending pairs"},
                             20003);
}

// Without heap memory for its lists the shared work is done another way:
// the partition on one thread, the equal ranges two levels at a time, the
// look for order by IsNonIncreasing; and RatioOrder orders the whole range at
// its first call.
TEST(SortByRatioUnderPressure, RefusedHelperListsLeaveTheOrderExact) {
  const auto names = {"random, many ties", "all equal", "descending, many ties",
                      "equal but for a rise next to the end", "sawtooth of ascending runs"};
  ForSharedRanges(77, names, 50003, {2, 8}, [](Tables& t, std::int32_t n, workers::Pool& pool,
                                               knapsack::SortTuning tuning, knapsack::SortProbe& probe) {
    tuning.helper_heap = false;
    knapsack::SortByRatio(t.fast, 1, n, pool, tuning, &probe);
    ExpectSameRecords(t, n);
  });
  ForSharedRanges(78, names, 50003, {2, 8}, [](Tables& t, std::int32_t n, workers::Pool& pool,
                                               knapsack::SortTuning tuning, knapsack::SortProbe& probe) {
    tuning.helper_heap = false;
    knapsack::RatioOrder order(t.fast, 1, n, pool, tuning, &probe);
    EXPECT_EQ(order.OrderThrough(1), n);  // all at once
    ExpectSameRecords(t, n);
  });
}

// Only L..R moves, and the blocks of the tree start at L, not at 1.
TEST(SortByRatioExact, OrdersOnlyTheRangeGiven) {
  std::mt19937_64 rng(5);
  const std::int32_t pads[] = {1, 7, 64, 100};
  for (const auto& [name, shape] : Shapes()) {
    for (const std::int32_t pad : pads) {
      const std::int32_t n = 3000;
      SCOPED_TRACE(name + ", " + std::to_string(pad) + " items either side");
      Tables t = Build(shape(n, rng), pad, rng);
      LiteralSort(t.expected, pad + 1, pad + n);
      SortByRatio(t.fast, pad + 1, pad + n, testing_support::AllCoresPool());
      ExpectSameRecords(t, n + 2 * pad);
    }
  }
}

// Many small random tables: every tie pattern the partitions can meet.
TEST(SortByRatioExact, MatchesTheRecursionOnManySmallTables) {
  std::mt19937_64 rng(99);
  for (int round = 0; round < 3000; ++round) {
    const auto n = static_cast<std::int32_t>(rng() % 300);
    const auto distinct = 1 + rng() % 5;
    std::vector<double> ratios;
    const bool ordered = round % 3 == 0;
    for (std::int32_t k = 0; k < n; ++k) {
      ratios.push_back(ordered ? static_cast<double>(k / (1 + static_cast<std::int32_t>(distinct)))
                               : static_cast<double>(rng() % distinct));
    }
    if (round % 6 == 3) std::reverse(ratios.begin(), ratios.end());
    SCOPED_TRACE(::testing::Message() << "round " << round << ", " << n << " items");
    Tables t = Build(ratios, 0, rng);
    LiteralSort(t.expected, 1, n);
    SortByRatio(t.fast, 1, n, testing_support::AllCoresPool());
    ExpectSameRecords(t, n);
    if (HasFatalFailure() || HasFailure()) return;
  }
}

// --- Under pressure ------------------------------------------------------------
//
// Without heap memory for the block tree, or without threads, the order is
// the same and the work keeps its O(n log^2 n) bound: plain partitions on
// nearly ordered input would look at about n^2 / 2 items.

// Ascending but for one pair exchanged in the middle, as a table of records
// entered in order often is.
std::vector<double> AscendingButOnePair(std::int32_t n) {
  std::vector<double> v;
  for (std::int32_t k = 0; k < n; ++k) v.push_back(k);
  if (n >= 2) std::swap(v[n / 2 - 1], v[n / 2]);
  return v;
}

struct Pressure {
  const char* name;
  bool heap;
  std::int32_t reserve_leaves;  // 0: the whole reserve
  int threads;
};

const Pressure kPressures[] = {
    {"heap", true, 0, 1},
    {"reserve", false, 0, 1},
    {"reserve, four threads waiting for it", false, 0, 4},
    {"16 leaves of the reserve: blocks of 2048", false, 16, 1},
    {"one leaf of the reserve: the whole range one block", false, 1, 2},
};

std::int64_t Log2Ceil(std::int64_t n) { return std::bit_width(static_cast<std::uint64_t>(n - 1)); }

TEST(SortByRatioUnderPressure, TreesInTheReserveKeepTheOrderAndTheBound) {
  const std::int32_t n = 20000;
  std::mt19937_64 rng(31);
  std::vector<std::pair<std::string, std::vector<double>>> inputs = {
      {"ascending but one pair", AscendingButOnePair(n)}};
  for (const auto& [name, shape] : Shapes()) {
    if (name == "ascending with a shuffled middle" || name == "ascending after a shuffled start" ||
        name == "sawtooth of ascending runs" || name == "random, many ties") {
      inputs.emplace_back(name, shape(n, rng));
    }
  }
  for (const auto& [name, ratios] : inputs) {
    std::mt19937_64 tags(3);
    Tables reference = Build(ratios, 0, tags);
    LiteralSort(reference.expected, 1, n);
    for (const Pressure& pressure : kPressures) {
      SCOPED_TRACE(name + ", " + pressure.name);
      std::mt19937_64 same_tags(3);
      Tables t = Build(ratios, 0, same_tags);
      t.expected = reference.expected;
      knapsack::SortTuning tuning;
      tuning.tree_memory.heap = pressure.heap;
      if (pressure.reserve_leaves > 0) tuning.tree_memory.reserve_leaves = pressure.reserve_leaves;
      knapsack::SortProbe probe;
      workers::Pool pool(pressure.threads);
      knapsack::SortByRatio(t.fast, 1, n, pool, tuning, &probe);
      ExpectSameRecords(t, n);
      if (name == std::string("ascending but one pair")) {
        EXPECT_GT(probe.trees, 0);
      }
      if (!pressure.heap) {
        EXPECT_EQ(probe.trees_in_reserve, probe.trees);
      }
      // On these tables a partition through the tree costs about one block
      // and a walk of the tree, and there are about n of them: the bound is
      // n (B + log2^2 n) with room to spare, where plain partitions would
      // look at n^2 / 2 items.
      const std::int64_t block = std::max(probe.widest_block, 64);
      const std::int64_t bound = 2 * n * (block + Log2Ceil(n) * Log2Ceil(n));
      EXPECT_LE(probe.items_looked_at, bound) << "widest block " << probe.widest_block;
      if (pressure.reserve_leaves == 16 && probe.trees > 0) {
        EXPECT_EQ(probe.widest_block, 2048);
      }
    }
  }
}

// Without the reserve's fallback the nearly ordered table takes plain
// partitions, each the whole range long: the count tells the two apart.
TEST(SortByRatioUnderPressure, NearlyOrderedTableLooksAtFewItems) {
  for (const std::int32_t n : {100000, 1000000}) {  // plain partitions: 5e9 and 5e11 items
    SCOPED_TRACE(n);
    std::mt19937_64 tags(9);
    Tables plain = Build(AscendingButOnePair(n), 0, tags);
    std::mt19937_64 same_tags(9);
    Tables pressed = Build(AscendingButOnePair(n), 0, same_tags);
    workers::Pool alone(1);
    knapsack::SortByRatio(plain.fast, 1, n, alone);
    for (std::int32_t k = 1; k <= n; ++k) pressed.expected[k] = plain.fast[k];
    knapsack::SortTuning tuning;
    tuning.tree_memory.heap = false;
    knapsack::SortProbe probe;
    workers::Pool four(4);
    knapsack::SortByRatio(pressed.fast, 1, n, four, tuning, &probe);
    ExpectSameRecords(pressed, n);
    EXPECT_EQ(probe.trees_in_reserve, probe.trees);
    EXPECT_LE(probe.items_looked_at, 64 * std::int64_t{n} * Log2Ceil(n));
  }
}

TEST(SortByRatioUnderPressure, ThreadsThatCannotStartLeaveTheOrderExact) {
  std::mt19937_64 rng(12);
  const std::int32_t n = 300000;
  for (const auto& [name, shape] : Shapes()) {
    // Equal ratios split every partition in half, so threads are asked for.
    if (name != "random, many ties" && name != "all equal") continue;
    const std::vector<double> ratios = shape(n, rng);
    for (const bool fail : {false, true}) {
      SCOPED_TRACE(name + (fail ? ", no thread starts" : ", threads start"));
      std::mt19937_64 tags(1);
      Tables t = Build(ratios, 0, tags);
      LiteralSort(t.expected, 1, n);
      knapsack::SortProbe probe;
      workers::PoolOptions options;
      options.refuse_threads = fail;
      workers::Pool pool(8, options);
      knapsack::SortByRatio(t.fast, 1, n, pool, {}, &probe);
      ExpectSameRecords(t, n);
      if (fail) {
        EXPECT_EQ(pool.Started(), 0);
      } else if (name == "all equal") {
        EXPECT_GT(pool.Started(), 0);
      }
    }
  }
}

// --- Ordered only as far as asked for ------------------------------------------

// Asks for the items from 1 on, now the next one not yet in place and now
// one further on, and expects every item reported in place where the whole
// ordering puts it; then asks for the last.
void ExpectInPlaceAsAskedFor(Tables& t, std::int32_t n, knapsack::RatioOrder& order, std::mt19937_64& rng) {
  std::int32_t i = 1;
  while (i <= n) {
    const std::int32_t k = order.OrderThrough(i);
    ASSERT_GE(k, i);
    ASSERT_LE(k, n);
    ExpectSameRecords(t, k);
    if (::testing::Test::HasFailure()) return;
    i = k + 1 + (rng() % 4 == 0 ? static_cast<std::int32_t>(rng() % static_cast<std::uint64_t>(n / 16 + 1)) : 0);
  }
  EXPECT_EQ(order.OrderThrough(n), n);
  ExpectSameRecords(t, n);
}

TEST(RatioOrderExact, PutsWhatIsAskedForWhereTheWholeOrderingPutsIt) {
  std::mt19937_64 rng(31);
  for (const auto& [name, shape] : Shapes()) {
    for (const std::int32_t n : {1, 2, 49, 4097, 4098, 20000}) {
      const std::vector<double> ratios = shape(n, rng);
      for (const int threads : {1, 4}) {
        SCOPED_TRACE(name + ", " + std::to_string(n) + " items, " + std::to_string(threads) + " threads");
        std::mt19937_64 tags(1);
        Tables t = Build(ratios, 0, tags);
        LiteralSort(t.expected, 1, n);
        workers::Pool pool(threads);
        knapsack::RatioOrder order(t.fast, 1, n, pool);
        ExpectInPlaceAsAskedFor(t, n, order, rng);
      }
    }
  }
}

// Long ranges on the way to the first items reversed or looked at by
// several threads at once, and the items past them partitioned by several
// and left to the threads of the pool once asked for.
TEST(RatioOrderExact, PutsWhatIsAskedForWhereTheWholeOrderingPutsItWithSharedRanges) {
  std::mt19937_64 asks(1226);
  ForSharedRanges(1226,
                  {"random, many ties", "few ratios, signed zeros and infinities", "all equal",
                   "sawtooth of ascending runs", "organ pipe"},
                  200003, {2, 8}, [&asks](Tables& t, std::int32_t n, workers::Pool& pool, const knapsack::SortTuning& tuning,
                          knapsack::SortProbe& probe) {
                    knapsack::RatioOrder order(t.fast, 1, n, pool, tuning, &probe);
                    ExpectInPlaceAsAskedFor(t, n, order, asks);
                  });
}

// What the fill gains: the first item in place costs a few passes over the
// table, where the whole ordering makes about log2 n of them; so too on a
// table of one ratio, which is ordered two levels at a time.
TEST(RatioOrderExact, TheFirstItemLeavesMostOfTheTableAlone) {
  std::mt19937_64 rng(8);
  const std::int32_t n = 1 << 20;
  std::vector<double> random;
  for (std::int32_t k = 0; k < n; ++k) random.push_back(static_cast<double>(rng() >> 11));
  const std::vector<double> equal(static_cast<std::size_t>(n), 0.5);
  const std::pair<const char*, const std::vector<double>*> shapes[] = {{"random", &random}, {"all equal", &equal}};
  for (const auto& [name, shape] : shapes) {
    const std::vector<double>& ratios = *shape;
    for (const int threads : {1, 4}) {
      SCOPED_TRACE(std::string(name) + ", " + std::to_string(threads) + " threads");
      std::mt19937_64 tags(1);
      Tables ordered = Build(ratios, 0, tags);
      knapsack::SortProbe probe;
      workers::Pool pool(threads);
      knapsack::RatioOrder order(ordered.fast, 1, n, pool, {}, &probe);
      const std::int32_t k = order.OrderThrough(1);
      EXPECT_LT(probe.items_looked_at, 4 * std::int64_t{n});
      // Asking again for items already in place orders nothing more.
      const std::int64_t looked_at = probe.items_looked_at;
      EXPECT_EQ(order.OrderThrough(1), k);
      EXPECT_EQ(order.OrderThrough(k), k);
      EXPECT_EQ(probe.items_looked_at, looked_at);
      knapsack::SortProbe whole;
      Tables all = Build(ratios, 0, tags);
      knapsack::SortByRatio(all.fast, 1, n, pool, {}, &whole);
      EXPECT_GT(whole.items_looked_at, 10 * std::int64_t{n});
      for (std::int32_t p = 1; p <= k; ++p) {
        ASSERT_EQ(ordered.fast[p].Value, all.fast[p].Value) << "position " << p;
      }
    }
  }
}

}  // namespace

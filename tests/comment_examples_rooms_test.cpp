// The "Ex:" lines of the headers above the console, each an exact check, one
// test per header that holds them, written as the comment writes them (the
// lower rooms' are in comment_examples_test.cpp; the platform's, which need
// a POSIX process's limits and affinity, in posix_platform_test.cpp).
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "app/item_batches.h"
#include "app/item_lines.h"
#include "app/item_scan.h"
#include "app/run.h"
#include "knapsack/fill.h"
#include "knapsack/literal.h"
#include "knapsack/ordering.h"
#include "knapsack/partitions.h"
#include "platform/load_line.h"
#include "tests/reference/tables.h"
#include "tests/support/bytes.h"
#include "tests/support/expected_text.h"
#include "tests/support/fake_console.h"
#include "tests/support/mask_address.h"
#include "tests/support/pools.h"
#include "workers/policy.h"

namespace {

using reference::Kind;
using testing_support::Bytes;

// The table's items sit at positions 1 to n, so the sort is given the bounds 1 and n. It works in
// place on the table built here; the caller's kinds stay as they were, and the order is read back
// from the same table.
std::vector<Kind> Ordered(std::vector<Kind> kinds) {
  knapsack::TList items = reference::MakeTable(kinds);
  const auto n = static_cast<std::int32_t>(kinds.size());
  knapsack::SortByRatioLiteral(items, 1, n);
  return reference::KindsOf(items, n);
}

// The fill's two examples, which fill.h and literal.h both give.
struct FillExample {
  // In a Kind the first number is the value and the second the weight; capacity and weight are in
  // one unit, total and value in another.
  float capacity;
  std::vector<Kind> kinds;
  float total;
};
// Kinds are taken in table order, as many copies as fit. With capacity 13, two copies of (10, 5)
// use 10 and one of (4, 3) uses the last 3: 20 + 4 = 24. With capacity 7, one copy of (10, 5)
// leaves 2, (6, 4) does not fit, and two copies of (1, 1) give 10 + 2 = 12.
const FillExample kFillExamples[] = {
    {13, {{10, 5}, {4, 3}}, 24},
    {7, {{10, 5}, {6, 4}, {1, 1}}, 12},
};

TEST(CommentExamples, Run) {
  struct Case {
    std::string input;
    int exit_code;
    std::string out_ends;  // the output's last bytes
    std::string error;     // what standard error holds, the address aside
  };
  // The first input is one kind of value 10 and weight 5 and a capacity of 13: two copies fit,
  // hence 20.00. The second fails at the count, so the output ends with the prompt for it and the
  // exit code is 1.
  const Case cases[] = {
      {"1\n10 5\n13\n\n", 0, testing_support::Result("20.00"), ""},
      {"x", 1, testing_support::Cp1251(testing_support::utf8::kCountPrompt),
       "Exception EInOutError in module knapsack at ########.\r\nInvalid numeric input.\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    testing_support::FakeInput input_device(c.input);
    testing_support::FakeOutput output_device;
    testing_support::FakeErrorSink error;
    testing_support::FakeProcess process;
    process.module = "knapsack";
    console::TextInput input(input_device);
    console::TextOutput output(output_device);
    app::Console console{input, output};
    EXPECT_EQ(app::RunProgram(console, error, process), c.exit_code);
    // Without this the subtraction below would wrap round on a short output, and substr would
    // throw instead of the test failing plainly.
    ASSERT_GE(output_device.bytes.size(), c.out_ends.size());
    EXPECT_EQ(output_device.bytes.substr(output_device.bytes.size() - c.out_ends.size()), c.out_ends);
    // The address of the fault depends on the build, so its eight digits are masked before
    // comparing.
    EXPECT_EQ(testing_support::MaskAddress(error.bytes), c.error);
  }
}

TEST(CommentExamples, ItemLines) {
  struct Case {
    std::string bytes;
    std::size_t limit;
    std::size_t items;
    std::size_t consumed;
    app::LinesStop stop;
  };
  // Value and weight may stand on lines of their own: "1 2" and "3", "4" make two items in 8
  // bytes, and the unfinished "5" is left over. A zero weight, a value beyond a single and a comma
  // stop the parse with nothing consumed. In the last row the limit is reached just as the bytes
  // end, and the limit is what is told.
  const Case cases[] = {
      {"1 2\n3\n4\n5", 10, 2, 8, app::LinesStop::kEndOfBytes},
      {"1 0\n", 10, 0, 0, app::LinesStop::kUnusual},
      {"1e39 1\n", 10, 0, 0, app::LinesStop::kUnusual},
      {"1,5 2\n", 10, 0, 0, app::LinesStop::kUnusual},
      {"1 2\r\n", 1, 1, 5, app::LinesStop::kLimit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::vector<knapsack::TItem> items(c.limit + 1);
    std::vector<std::uint32_t> ends(c.limit + 1);
    const app::LinesResult r = app::ParseItemLines(Bytes(c.bytes), items.data(), ends.data(), c.limit);
    EXPECT_EQ(r.items, c.items);
    EXPECT_EQ(r.consumed, c.consumed);
    EXPECT_EQ(r.stop, c.stop);
  }
  std::vector<knapsack::TItem> items(2);
  std::vector<std::uint32_t> ends(2);
  // The two weights are 2 and 4.
  EXPECT_EQ(app::ParseItemLines(Bytes("1 2\n3\n4\n5"), items.data(), ends.data(), 10).least_weight, 2);
}

TEST(CommentExamples, ItemScan) {
  std::vector<std::uint32_t> ends(8);
  // The first line is 4 bytes and the second 8 with its CR LF, so 12 are consumed; the zero weight
  // of the third line ends the scan there.
  const app::ScannedItems r = app::ScanCommonItems(Bytes("1 2\n30.5 4\r\n5 0.0\n"), ends.data(), 8);
  EXPECT_EQ(r.items, 2u);
  EXPECT_EQ(r.consumed, 12u);
  // Refused in turn: a point with no digit after it, one with no digit before it, a leading blank,
  // a trailing blank, a sign, and a line without its end.
  for (const char* bytes : {"1. 2\n", ".5 2\n", " 1 2\n", "1 2 \n", "-1 2\n", "1 2"}) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(app::ScanCommonItems(Bytes(bytes), ends.data(), 8).items, 0u);
  }
}

TEST(CommentExamples, ItemBatches) {
  // The last batch held 75950 items in 1 MiB and 4 MiB are left, so 4 * 75950 = 303800 items are
  // foreseen, well under the limit of a million.
  app::BatchSoFar batch{};
  batch.start = 0;
  batch.first = 0;
  batch.limit = 1000000;
  batch.rest = std::size_t{4} << 20;
  batch.last_items = 75950;
  batch.last_bytes = std::size_t{1} << 20;
  const app::NextBatchPlace place = app::PlaceNextBatch(batch);
  EXPECT_EQ(place.from, 303800u);
  EXPECT_EQ(place.size, 303800u);
}

TEST(CommentExamples, Policy) {
  struct Case {
    std::size_t helpers;
    platform::MachineLoad load;
    std::size_t own_awake;
    std::size_t free;
  };
  // The free helpers are the cores less the ready threads that are not the run's own: 15 - 1 = 14,
  // 15 - 15 = 0, and 15 - (8 - 3) = 10.
  const Case cases[] = {
      {14, {1, 15}, 0, 14},
      {14, {15, 15}, 0, 0},
      {14, {8, 15}, 3, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "ready " << c.load.ready << ", " << c.own_awake << " awake");
    EXPECT_EQ(workers::FreeHelpers(c.helpers, c.load, c.own_awake), c.free);
  }
}

TEST(CommentExamples, LoadLine) {
  // The count is the number before the slash; with no slash in the line the answer is -1, the
  // value LoadNow also gives for an unknown count.
  EXPECT_EQ(platform::ReadyInLoadLine("0.52 0.48 0.41 3/412 9021\n"), 3);
  EXPECT_EQ(platform::ReadyInLoadLine("0.52 0.48 0.41 412 9021\n"), -1);
}

TEST(CommentExamples, Fill) {
  // A copy that fills the capacity exactly still fits: 10 + 3 = 13 does, 10 + 5 = 15 does not.
  EXPECT_TRUE(knapsack::CopyFits(13, 10, 3));
  EXPECT_FALSE(knapsack::CopyFits(13, 10, 5));
  EXPECT_TRUE(knapsack::CopyFits(1, 0, 1));

  // The result must never exceed the room, so rounding to nearest would be wrong: 1 - 2^-40 would
  // become 1. Just below 1 singles are 2^-24 apart, which gives the first row. 2^128 is past the
  // largest single, and 2^-150 is below the smallest positive one, 2^-149.
  const struct {
    long double room;
    float single;
  } rooms[] = {
      {1 - 0x1p-40L, 1 - 0x1p-24f},
      {0x1p128L, std::numeric_limits<float>::max()},
      {0x1p-150L, 0},
  };
  for (const auto& r : rooms) {
    SCOPED_TRACE(::testing::Message() << std::hexfloat << r.room);
    // Comparing bits also tells a negative zero from zero.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(knapsack::LargestSingleWithin(r.room)), std::bit_cast<std::uint32_t>(r.single));
  }

  for (const FillExample& f : kFillExamples) {
    SCOPED_TRACE(::testing::Message() << "capacity " << f.capacity);
    const knapsack::TList items = reference::MakeTable(f.kinds);
    // No example expects -1, so a fill that never stored its total would fail here.
    float total = -1;
    knapsack::FillKnapsack(items, static_cast<std::int32_t>(f.kinds.size()), total, f.capacity);
    EXPECT_EQ(total, f.total);
  }
}

TEST(CommentExamples, Literal) {
  // The sort is not stable: two kinds of equal ratio change places.
  EXPECT_EQ(Ordered({{2, 2}, {3, 3}}), (std::vector<Kind>{{3, 3}, {2, 2}}));
  // Four kinds of one ratio, told apart by their values.
  const std::vector<Kind> k = {{1, 1}, {2, 2}, {3, 3}, {4, 4}};
  // The first partition turns 1 2 3 4 into 4 3 2 1; each half of two is then exchanged once more,
  // giving 3 4 1 2.
  EXPECT_EQ(Ordered(k), (std::vector<Kind>{k[2], k[3], k[0], k[1]}));

  knapsack::TList items = reference::MakeTable(k);
  // The outer pair and then the inner pair are exchanged; the result, 2, is the last position of
  // the left part.
  EXPECT_EQ(knapsack::PartitionLiteral(items.Data(), 1, 4), 1 + 1);
  EXPECT_EQ(reference::KindsOf(items, 4), (std::vector<Kind>{k[3], k[2], k[1], k[0]}));

  for (const FillExample& f : kFillExamples) {
    SCOPED_TRACE(::testing::Message() << "capacity " << f.capacity);
    const knapsack::TList table = reference::MakeTable(f.kinds);
    float total = -1;
    knapsack::FillKnapsackLiteral(table, static_cast<std::int32_t>(f.kinds.size()), total, f.capacity);
    EXPECT_EQ(total, f.total);
  }
}

// Kinds of ratio r, told apart by their values: (r * (k + 1), k + 1) for the k-th.
std::vector<Kind> WithRatios(const std::vector<float>& ratios) {
  std::vector<Kind> kinds;
  for (std::size_t k = 0; k < ratios.size(); ++k) {
    // Counting from 1 keeps the weight from being zero, which would leave the ratio undefined.
    const auto weight = static_cast<float>(k + 1);
    kinds.push_back({ratios[k] * weight, weight});
  }
  return kinds;
}

TEST(CommentExamples, Ordering) {
  const auto ordered = [](const std::vector<Kind>& kinds) {
    knapsack::TList items = reference::MakeTable(kinds);
    const auto n = static_cast<std::int32_t>(kinds.size());
    // The expected orders are those of the literal sort, ties included, so a merely correct
    // descending order would not pass.
    knapsack::SortByRatio(items, 1, n, testing_support::AllCoresPool());
    return reference::KindsOf(items, n);
  };
  EXPECT_EQ(ordered({{2, 2}, {3, 3}}), (std::vector<Kind>{{3, 3}, {2, 2}}));
  const std::vector<Kind> k = {{1, 1}, {2, 2}, {3, 3}, {4, 4}};
  EXPECT_EQ(ordered(k), (std::vector<Kind>{k[2], k[3], k[0], k[1]}));
}

TEST(CommentExamples, Partitions) {
  {
    const std::vector<Kind> k = WithRatios({2, 1, 3});
    knapsack::TList items = reference::MakeTable(k);
    // Ratio 3 ends at position 1 and ratios 1 and 2 after it. The parts are divided at the
    // returned position but not yet sorted.
    EXPECT_EQ(knapsack::Partition(items.Data(), 1, 3, knapsack::Tally{}), 1);
    EXPECT_EQ(reference::KindsOf(items, 3), (std::vector<Kind>{k[2], k[1], k[0]}));
  }
  {
    const std::vector<Kind> k = WithRatios({1, 1, 1, 1});
    knapsack::TList items = reference::MakeTable(k);
    EXPECT_EQ(knapsack::Partition(items.Data(), 1, 4, knapsack::Tally{}), 2);
    EXPECT_EQ(reference::KindsOf(items, 4), (std::vector<Kind>{k[3], k[2], k[1], k[0]}));
  }
  {
    const std::vector<Kind> k = WithRatios({1, 1, 1, 1, 1});
    knapsack::TList items = reference::MakeTable(k);
    // Among equal ratios the halves change places and keep their inner order: the last three items
    // come first, then the first two.
    knapsack::ExchangeEqualHalves(items.Data(), 1, 5);
    EXPECT_EQ(reference::KindsOf(items, 5), (std::vector<Kind>{k[2], k[3], k[4], k[0], k[1]}));
  }
  {
    const std::vector<Kind> k = WithRatios({1, 2, 2});
    knapsack::TList items = reference::MakeTable(k);
    knapsack::SortShort(items.Data(), 1, 3, knapsack::Tally{});
    // The ratios end as 2, 2, 1, with the two tied kinds in their former order.
    EXPECT_EQ(reference::KindsOf(items, 3), (std::vector<Kind>{k[1], k[2], k[0]}));
  }
  {
    knapsack::TList items = reference::MakeTable(WithRatios({5, 1, 2, 3, 0}));
    // Passing Data() + 1 makes index 0 the first item. The ratios 1, 2, 3 at indices 1 to 3 rise
    // around the middle; the 5 before and the 0 after break the run, and both bounds are
    // inclusive.
    const knapsack::OrderedRun run = knapsack::MiddleRun(items.Data() + 1, 0, 4);
    EXPECT_EQ(run.first, 1);
    EXPECT_EQ(run.last, 3);
  }
  {
    const std::vector<Kind> k = WithRatios({1, 2, 3, 4, 5, 6});
    knapsack::TList items = reference::MakeTable(k);
    knapsack::RunPartition partition(items.Data() + 1, {0, 5});
    // Two pairs are exchanged, index 0 with 5 and 1 with 4; the items at 2 and 3 stay.
    EXPECT_EQ(partition.ExchangeUntiedEnds(0, 5, 2), 2);
    EXPECT_EQ(reference::KindsOf(items, 6), (std::vector<Kind>{k[5], k[4], k[2], k[3], k[1], k[0]}));
  }
}

}  // namespace

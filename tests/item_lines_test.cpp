// Item lines read in bulk against the sequential item loop: the pure parser
// on the lines where it must hand over, the threads and their stitching on
// generated inputs, the halfway conversions done on worker threads, and whole
// runs from a file read ahead against the same runs with 128-byte refills.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/dialogue.h"
#include "app/item_batches.h"
#include "app/item_lines.h"
#include "app/item_scan.h"
#include "app/run.h"
#include "faults/fault.h"
#include "arith/fpu.h"
#include "console/io_result.h"
#include "console/text_input.h"
#include "console/text_output.h"
#include "tests/support/fake_console.h"
#include "tests/support/items_one_by_one.h"
#include "platform/platform.h"
#include "tests/support/bytes.h"
#include "workers/pool.h"
#include "tests/support/pools.h"
#include "tests/support/scan_shape.h"

namespace {

using testing_support::AllCoresDialogue;

using app::LinesStop;
using knapsack::TItem;

using testing_support::Bytes;
using testing_support::OfTheScansShape;

std::string Show(const TItem& item) {
  char text[128];
  std::snprintf(text, sizeof text, "%a %a %a", static_cast<double>(item.Value), static_cast<double>(item.Weight),
                item.Ratio);
  return text;
}

/// The first `count` items of `input` as the item loop reads them, one
/// statement after another from 128-byte refills; "fault" for an item that
/// raises.
std::vector<std::string> SequentialItems(const std::string& input, std::size_t count) {
  const testing_support::ItemsRead read = testing_support::ItemsOneByOne(input, count);
  std::vector<std::string> items;
  for (const TItem& item : read.items) items.push_back(Show(item));
  if (read.fault) items.push_back("fault");
  return items;
}

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

// ---- The parser -------------------------------------------------------------

TEST(ItemLines, ParsesCommonLinesAndStopsBeforeTheUnusual) {
  // 63 bytes: the longest token the parser converts; 64 go to the reader.
  const std::string long63 = "1." + Repeat('0', 59) + "25";
  const std::string long64 = "1." + Repeat('0', 60) + "25";
  ASSERT_EQ(long63.size(), 63u);
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t limit;
    std::size_t items;
    std::size_t consumed;
    LinesStop stop;
  };
  const std::vector<Case> cases = {
      {"common lines", "1 2\n3.5 4.25\n", 10, 2, 13, LinesStop::kEndOfBytes},
      {"value and weight on two lines", "1 2\n3\n4\n5", 10, 2, 8, LinesStop::kEndOfBytes},
      {"blank lines before and between", "\n \n1\n\n\t2\n", 10, 1, 9, LinesStop::kEndOfBytes},
      {"CR LF", "1 2\r\n3 4\r\n", 10, 2, 10, LinesStop::kEndOfBytes},
      {"a CR alone in the line", "1 2\r3\n4 5\n", 10, 2, 10, LinesStop::kEndOfBytes},
      {"a CR at the very end", "1 2\r", 10, 0, 0, LinesStop::kEndOfBytes},
      {"the rest of the line discarded", "1 2 x,y 3e999\n7 8\n", 10, 2, 18, LinesStop::kEndOfBytes},
      {"other blanks", "\x01" "1\t\v\f2\x02\n", 10, 1, 8, LinesStop::kEndOfBytes},
      {"signs, points, exponents", "+1 -2\n.5 5.\n1E+02 2e-1\nE5 .5\n", 10, 4, 29, LinesStop::kEndOfBytes},
      {"twenty digits take the general way", "12345678901234567890 1\n", 10, 1, 23, LinesStop::kEndOfBytes},
      {"a 63-byte token", long63 + " " + long63 + "\n", 10, 1, 128, LinesStop::kEndOfBytes},
      {"a 64-byte value", long64 + " 1\n", 10, 0, 0, LinesStop::kUnusual},
      {"a 64-byte weight", "1 " + long64 + "\n", 10, 0, 0, LinesStop::kUnusual},
      // Input with a 0x1A: the parser gets the bytes before it (see below),
      // and an item the mark cuts short is one whose bytes run out.
      {"0x1A among the blanks", "1 2\n\x1a", 10, 1, 4, LinesStop::kEndOfBytes},
      {"0x1A ending a token", "1 2\x1a\n", 10, 0, 0, LinesStop::kEndOfBytes},
      {"0x1A ending a value", "1\x1a 2\n", 10, 0, 0, LinesStop::kEndOfBytes},
      {"0x1A in the rest of the line", "1 2 \x1a\n", 10, 0, 0, LinesStop::kEndOfBytes},
      {"0x1A after the line end", "1 2\n\x1a 3 4\n", 10, 1, 4, LinesStop::kEndOfBytes},
      {"a malformed value", "1 2\n1,5 2\n", 10, 1, 4, LinesStop::kUnusual},
      {"a malformed weight", "1 2x\n", 10, 0, 0, LinesStop::kUnusual},
      {"a sign alone", "- 2\n", 10, 0, 0, LinesStop::kUnusual},
      {"a zero weight", "3 4\n1 0\n", 10, 1, 4, LinesStop::kUnusual},
      {"0/0", "0 0\n", 10, 0, 0, LinesStop::kUnusual},
      {"a weight stored as zero", "1 1e-50\n", 10, 0, 0, LinesStop::kUnusual},
      {"a value beyond the single range", "1e39 1\n", 10, 0, 0, LinesStop::kUnusual},
      {"a value beyond the extended range", "1e5000 1\n", 10, 0, 0, LinesStop::kUnusual},
      {"the largest single", "3.4028235e38 1e-45\n", 10, 1, 19, LinesStop::kEndOfBytes},
      {"the count reached", "1 2\n3 4\n5 6\n", 2, 2, 8, LinesStop::kLimit},
      {"the count reached at the end", "1 2\n3 4\n", 2, 2, 8, LinesStop::kLimit},
      {"no items wanted", "1 2\n", 0, 0, 0, LinesStop::kLimit},
      {"the bytes end in a value", "1 2\n3", 10, 1, 4, LinesStop::kEndOfBytes},
      {"the bytes end after a value", "1 2\n3 ", 10, 1, 4, LinesStop::kEndOfBytes},
      {"the bytes end in a weight", "1 2\n3 4", 10, 1, 4, LinesStop::kEndOfBytes},
      {"the bytes end before the LF", "1 2\n3 4 ", 10, 1, 4, LinesStop::kEndOfBytes},
      {"a long token at the end", "1 2\n0.0000000000000000000001", 10, 1, 4, LinesStop::kEndOfBytes},
      {"blanks only", " \n\r\n ", 10, 0, 0, LinesStop::kEndOfBytes},
      {"nothing", "", 10, 0, 0, LinesStop::kEndOfBytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TItem> items(c.limit + 1, TItem{-1, -1, -1});
    std::vector<std::uint32_t> ends(c.limit + 1, 0);
    // The read-ahead hands over the bytes before the first 0x1A only.
    const std::string given = c.bytes.substr(0, c.bytes.find('\x1a'));
    const app::LinesResult r = app::ParseItemLines(Bytes(given), items.data(), ends.data(), c.limit);
    EXPECT_EQ(r.items, c.items);
    EXPECT_EQ(r.consumed, c.consumed);
    EXPECT_EQ(r.stop, c.stop);
    if (r.items != 0) {
      EXPECT_EQ(ends[r.items - 1], r.consumed);
    }
    // Nothing is written past the items parsed.
    EXPECT_EQ(Show(items[r.items]), Show(TItem{-1, -1, -1}));
    float least = std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < r.items; ++i) least = std::min(least, items[i].Weight);
    EXPECT_EQ(r.least_weight, least);
    const std::vector<std::string> expected = SequentialItems(c.bytes, r.items);
    for (std::size_t i = 0; i < r.items; ++i) {
      SCOPED_TRACE("item " + std::to_string(i + 1));
      EXPECT_EQ(Show(items[i]), expected[i]);
    }
  }
}

TEST(ItemLines, LineEndsAreThoseOfEachItem) {
  // Lines the general way reads, and lines of the common shape long
  // enough for the quick way; the ends counted from 0 and from a chunk's
  // offset in its batch.
  const std::string general = "1 2\n3\n\n4\r\n  5 6 seven\n";
  const std::string common = "12345678.5 1\r\n" + std::string(50, '0') + "7 2\n3 4\n";
  for (const std::uint32_t from : {0u, 1000u}) {
    SCOPED_TRACE(from);
    std::vector<TItem> items(4);
    std::vector<std::uint32_t> ends(4);
    app::LinesResult r = app::ParseItemLines(Bytes(general), items.data(), ends.data(), 4, from);
    ASSERT_EQ(r.items, 3u);
    EXPECT_EQ(ends[0], from + 4);
    EXPECT_EQ(ends[1], from + 10);
    EXPECT_EQ(ends[2], from + 22);
    EXPECT_EQ(r.consumed, 22u);
    r = app::ParseItemLines(Bytes(common), items.data(), ends.data(), 4, from);
    ASSERT_EQ(r.items, 3u);
    EXPECT_EQ(ends[0], from + 14);
    EXPECT_EQ(ends[1], from + 68);
    EXPECT_EQ(ends[2], from + 72);
  }
}

// ---- The scan of a pipe's look ---------------------------------------------

// Each case line, after common lines that put it at every offset around the
// scan's 64-byte words, and before a common line: the scan takes it and the
// line after it exactly when it has the shape, and never a line after one it
// stops at.
TEST(ItemScan, TakesExactlyTheLinesOfItsShapeWhereverTheyLie) {
  const std::string digits31 = Repeat('9', 31);
  const std::string digits32 = Repeat('9', 32);
  const struct {
    std::string line;
    bool common;
  } cases[] = {
      {"1 2\n", true},
      {"0 1\n", true},
      {"30 4\r\n", true},
      {"007 0001\n", true},
      {digits31 + " " + digits31 + "\n", true},
      {"1 " + Repeat('0', 30) + "1\n", true},
      {"1 0\n", false},
      {"1 " + Repeat('0', 31) + "\n", false},
      {digits32 + " 1\n", false},
      {"1 " + digits32 + "\n", false},
      {"1.5 2\n", true},
      {"0.0 0.01\n", true},
      {"1 " + Repeat('0', 29) + ".1\n", true},
      {"1." + Repeat('5', 29) + " 2\n", true},
      {"1." + Repeat('5', 30) + " 2\n", false},
      {"1 0.0\n", false},
      {"1 00.000\n", false},
      {"1 2.\n", false},
      {"1. 2\n", false},
      {".5 2\n", false},
      {"1 .5\n", false},
      {"1.2.3 4\n", false},
      {"1..2 3\n", false},
      {"1 2.5.\n", false},
      {"-1 2\n", false},
      {"+1 2\n", false},
      {"1e5 2\n", false},
      {" 1 2\n", false},
      {"1  2\n", false},
      {"1 2 \n", false},
      {"1\t2\n", false},
      {"1 2 3\n", false},
      {"1\n", false},
      {"\n", false},
      {"1 2\r\r\n", false},
      {"1\r2\n", false},
      {"1 2\x1A\n", false},
      {"1 2\xD0\n", false},
      {std::string("1 2\0\n", 5), false},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(OfTheScansShape(c.line), c.common) << c.line;
    for (std::size_t before = 0; before <= 40; ++before) {
      // Lines of 4 and 5 bytes put the case at every offset up to 180.
      std::string bytes;
      std::vector<std::uint32_t> expected;
      for (std::size_t i = 0; i < before; ++i) {
        bytes += i % 2 == 0 ? "1 2\n" : "10 2\n";
        expected.push_back(static_cast<std::uint32_t>(bytes.size()));
      }
      if (c.common) {
        bytes += c.line;
        expected.push_back(static_cast<std::uint32_t>(bytes.size()));
        bytes += "3 4\n";
        expected.push_back(static_cast<std::uint32_t>(bytes.size()));
      } else {
        bytes += c.line + "3 4\n";
      }
      SCOPED_TRACE(std::to_string(before) + " lines before " + c.line);
      std::vector<std::uint32_t> ends(bytes.size() / 4 + 1);
      const app::ScannedItems r = app::ScanCommonItems(Bytes(bytes), ends.data(), ends.size());
      ASSERT_EQ(r.items, expected.size());
      EXPECT_EQ(std::vector<std::uint32_t>(ends.begin(), ends.begin() + static_cast<std::ptrdiff_t>(r.items)),
                expected);
      EXPECT_EQ(r.consumed, expected.empty() ? 0 : expected.back());
    }
  }
}

TEST(ItemScan, StopsAtTheLimitAndAtALineTheBytesDoNotEnd) {
  const std::string bytes = "1 2\n3 4\n5 6\n7 8";
  std::vector<std::uint32_t> ends(8);
  EXPECT_EQ(app::ScanCommonItems(Bytes(bytes), ends.data(), 2).items, 2u);
  EXPECT_EQ(app::ScanCommonItems(Bytes(bytes), ends.data(), 0).items, 0u);
  const app::ScannedItems all = app::ScanCommonItems(Bytes(bytes), ends.data(), 8);
  EXPECT_EQ(all.items, 3u);
  EXPECT_EQ(all.consumed, 12u);
  EXPECT_EQ(app::ScanCommonItems(Bytes(bytes.substr(0, 11)), ends.data(), 8).items, 2u);
}

// Lines near the scan's shape: a digit too many, a point, a zero weight, a
// sign, an exponent, a CR without its LF, an end mark.
std::string NearlyCommonLine(std::mt19937& rng) {
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const auto digits = [&](int n, bool zeros) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + (zeros ? 0 : pick(0, 9)));
    return s;
  };
  const auto token = [&] {
    switch (pick(0, 11)) {
      case 0: return digits(pick(29, 33), false);
      case 1: return digits(pick(1, 33), true);
      case 2: return digits(pick(1, 30), true) + "1";
      case 3: return digits(pick(1, 3), false) + "." + digits(pick(1, 3), false);
      case 8: return digits(pick(0, 2), pick(0, 1) == 0) + "." + digits(pick(0, 29), pick(0, 1) == 0);
      case 9: return digits(pick(1, 3), false) + "." + digits(pick(1, 3), false) + "." + digits(1, false);
      case 4: return "-" + digits(pick(1, 3), false);
      case 5: return std::string("-0");
      case 6: return digits(1, false) + "e" + std::to_string(pick(-46, 39));
      default: return digits(pick(1, 9), false);
    }
  };
  std::string line = token();
  switch (pick(0, 19)) {
    case 0: line += "  "; break;
    case 1: line += "\t"; break;
    case 2: line += "\r"; break;
    default: line += " ";
  }
  line += token();
  switch (pick(0, 19)) {
    case 0: line += "\r"; break;
    case 1: line += " "; break;
    case 2: line += "\x1A"; break;
    case 3: line += "\r\r"; break;
    default: break;
  }
  if (pick(0, 29) != 0) line += pick(0, 3) == 0 ? "\r\n" : "\n";
  return line;
}

// What the scan takes has the shape, and what has the shape is taken until
// the first line without it; every line taken is an item that the
// sequential reader reads without a fault, as the bulk parser does, to the
// same bits and line end.
TEST(ItemScan, WhatItTakesTheSequentialReaderReadsWithoutAFault) {
  std::mt19937 rng(20270104);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::string> lines;
    std::string bytes;
    for (int i = 0; i < 40; ++i) {
      lines.push_back(NearlyCommonLine(rng));
      // Mostly lines of the shape, so that runs reach the unusual ones.
      if (std::uniform_int_distribution<int>(0, 3)(rng) != 0) lines.back() = std::to_string(i) + " 7\n";
      bytes += lines.back();
    }
    std::vector<std::uint32_t> ends(bytes.size() / 4 + 1);
    const app::ScannedItems r = app::ScanCommonItems(Bytes(bytes), ends.data(), ends.size());
    std::size_t shaped = 0;
    while (shaped < lines.size() && OfTheScansShape(lines[shaped])) ++shaped;
    ASSERT_EQ(r.items, shaped) << bytes;
    const std::string taken = bytes.substr(0, r.consumed);
    const std::vector<std::string> sequential = SequentialItems(taken, r.items);
    std::vector<TItem> items(r.items + 1);
    std::vector<std::uint32_t> parsed_ends(r.items + 1);
    const app::LinesResult parsed = app::ParseItemLines(Bytes(taken), items.data(), parsed_ends.data(), r.items);
    ASSERT_EQ(parsed.items, r.items);
    for (std::size_t i = 0; i < r.items; ++i) {
      SCOPED_TRACE(lines[i]);
      ASSERT_NE(sequential[i], "fault");
      EXPECT_EQ(Show(items[i]), sequential[i]);
      EXPECT_EQ(parsed_ends[i], ends[i]);
    }
  }
}

// ---- The quick way for the commonest lines ----------------------------------

// The bytes of `text` in a heap block of exactly their size, so that the
// address sanitizer sees a read past them.
std::vector<std::uint8_t> ExactBlock(const std::string& text) { return {text.begin(), text.end()}; }

// Each line, followed by every length of common lines from none to beyond
// what the quick way reads of a line, converts as the sequential reader
// converts it, or stops the parser where that reader faults. The lines are
// those the quick way must take (every digit count its runs meet, a point in
// each place, a fraction of 16 digits, the 19 digits of the plain decimal,
// halfway and rounded singles, CR LF) and those just past its shape, which
// the general way must read as before.
TEST(ItemLines, LinesNearTheCommonShapeConvertAsTheSequentialReaderConverts) {
  const std::vector<std::string> lines = {
      "1 2\n", "3 7\n", "0 1\n", "00012 0007\n", "1234567 7654321\n", "12345678 87654321\n",
      "123456789 987654321\n", "123456789012345 1\n", "1 123456789012345\n", "1234567890123456 1\n",
      "1234567890123456789 3\n", "9999999999999999999 7\n", "12345678901234567890 3\n", "16777217 1\n",
      "16777219 3\n", "1 16777217\n", "99999999 3\n", "0.5 0.25\n", "45121490.4 21024.3\n",
      "4707521.33 74.4251\n", "12345678.12345678 3\n", "1.0000000000000001 3\n", "123.1234567890123456 7\n",
      "1234.1234567890123456 7\n", "1.1234567890123456789 3\n", "0.000000000000000001 1\n",
      "1 0.000000000000000001\n", "1 0.0000000000000000001\n", "9999999999999999999 0.000000000000000001\n",
      // Each run at its longest: the quick way reads all it may before it
      // finds the tokens too long for it.
      "123456789012345.1234567890123456 123456789012345.1234567890123456\r\n",
      "123.1234567890123456 123456789012345.1234\r\n", "123.1234567890123456 123456789012345.123456789\n",
      "1 2\r\n", "1.5 2.5\r\n", "1 0\n", "0 0\n", "1 0.000\n", "1 0000000000000000000\n", "1 2\r3\n",
      "1 2\r\r\n", "1  2\n", "1\t2\n", " 1 2\n", "1 2 \n", "1 2 3\n", "-1 2\n", "+1 2\n", "1 -2\n", "1. 2\n",
      ".5 2\n", "1 2.\n", "1 .5\n", "1.2.3 4\n", "1e5 2\n", "1 2e1\n", "1,5 2\n", "1 2x\n", "1/ 2\n", "1: 2\n",
      "1 2/\n", "1 2:\n", "1\xb1 2\n", "1 2\xff\n", "1\x7f 2\n", "12345678\x80 1\n", "1 2\n3 4\n",
  };
  std::string tail;
  for (int i = 0; tail.size() < 90; ++i) tail += std::to_string(i * 37 % 1000) + " " + std::to_string(i + 1) + "\n";
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    const std::vector<std::string> first = SequentialItems(line + tail, 1);
    for (std::size_t t = 0; t <= tail.size(); ++t) {
      SCOPED_TRACE("followed by " + std::to_string(t) + " bytes");
      const std::string text = line + tail.substr(0, t);
      const std::vector<std::uint8_t> block = ExactBlock(text);
      std::vector<TItem> items(64);
      std::vector<std::uint32_t> ends(64);
      const app::LinesResult r = app::ParseItemLines(block, items.data(), ends.data(), items.size());
      if (first[0] == "fault") {
        EXPECT_EQ(r.items, 0u);
        EXPECT_EQ(r.stop, LinesStop::kUnusual);
        continue;
      }
      ASSERT_GE(r.items, 1u);
      EXPECT_EQ(ends[0], text.find('\n') + 1);
      const std::vector<std::string> expected = SequentialItems(text, r.items);
      for (std::size_t i = 0; i < r.items; ++i) EXPECT_EQ(Show(items[i]), expected[i]) << "item " << i + 1;
    }
  }
}

// Many lines, mostly of the common shape and the rest nearly so: the parser
// reads exactly the items the sequential reader reads before its first
// fault, each converted alike, and stops there.
TEST(ItemLines, RunsOfNearlyCommonLinesAsTheSequentialReaderReadsThem) {
  std::mt19937 rng(20270105);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    std::string text;
    for (int i = 0; i < 40; ++i) {
      if (std::uniform_int_distribution<int>(0, 3)(rng) != 0) {
        const int n = std::uniform_int_distribution<int>(0, 99999999)(rng);
        text += std::to_string(n);
        if (n % 3 == 0) text.append(1, '.').append(std::to_string(n % 997));
        text.append(1, ' ').append(std::to_string(n % 9999 + 1));
        text += n % 5 == 0 ? "\r\n" : "\n";
      } else {
        text += NearlyCommonLine(rng);
      }
    }
    // The read-ahead hands over the bytes before the first 0x1A only, and
    // the last line must end for its item to count.
    text = text.substr(0, text.find('\x1a'));
    text = text.substr(0, text.rfind('\n') + 1);
    const std::vector<std::string> sequential = SequentialItems(text, 40);
    std::size_t before_fault = 0;
    while (before_fault < sequential.size() && sequential[before_fault] != "fault") ++before_fault;
    const std::vector<std::uint8_t> block = ExactBlock(text);
    std::vector<TItem> items(41);
    std::vector<std::uint32_t> ends(41);
    const app::LinesResult r = app::ParseItemLines(block, items.data(), ends.data(), 40);
    if (before_fault < sequential.size()) {
      // Stopped at the faulting item, or, when that one lies on lines after
      // the last LF of its own line, where the bytes ended.
      EXPECT_LE(r.items, before_fault) << text;
    } else {
      EXPECT_EQ(r.items, before_fault) << text;
    }
    for (std::size_t i = 0; i < r.items; ++i) ASSERT_EQ(Show(items[i]), sequential[i]) << "item " << i + 1 << text;
  }
}

// ---- The threads ------------------------------------------------------------

// Lines of every kind the parser hands over at, mostly common ones.
class LineGenerator {
 public:
  explicit LineGenerator(unsigned seed) : rng_(seed) {}

  std::string Lines(std::size_t bytes, int unusual_per_mille) {
    std::string s;
    while (s.size() < bytes) s += Line(Pick(0, 999) < unusual_per_mille);
    return s;
  }

  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  bool two_line_items = true;
  bool one_lf_per_item = false;  // only "value weight\n": as many LFs as items

 private:
  std::string Number() {
    std::string s = std::to_string(Pick(1, 999999));
    if (Pick(0, 2) == 0) s += "." + std::to_string(Pick(0, 9999));
    if (Pick(0, 20) == 0) s += "e" + std::to_string(Pick(-5, 5));
    return s;
  }
  std::string Line(bool unusual) {
    if (!unusual) {
      if (one_lf_per_item) return Number() + " " + Number() + "\n";
      switch (Pick(0, 9)) {
        case 0: return Number() + (two_line_items ? "\n" : " ") + Number() + "\n";
        case 1: return Number() + " " + Number() + "\r\n";
        case 2: return "\n  " + Number() + "\t" + Number() + "  rest\n";
        default: return Number() + " " + Number() + "\n";
      }
    }
    // Unusual items too keep to one line unless two-line items are asked for.
    switch (Pick(0, two_line_items ? 5 : 4)) {
      case 0: return "1 0\n";
      case 1: return "1,5 2\n";
      case 2: return Repeat('1', 64) + " 2\n";
      case 3: return "1e39 1\n";
      case 4: return "0 0\n";
      default: return Number() + "\n\n\n";  // its weight on a later line
    }
  }
  std::mt19937 rng_;
};

struct Parsed {
  std::vector<std::string> items;
  std::vector<std::uint32_t> ends;  // offsets in the whole input
};

// `bytes` as the item loop takes them: a batch, then one item by the serial
// rules where the batch handed over, and so on to the end or to `limit`.
Parsed ReadInBatches(const std::string& bytes, std::size_t limit, unsigned threads, std::size_t parallel_from,
                     const workers::PoolOptions& options = {}) {
  Parsed parsed;
  workers::Pool pool(static_cast<int>(threads), options);
  app::ItemBatchReader reader(pool, parallel_from);
  std::vector<TItem> items(limit + 1);
  std::uint32_t at = 0;
  while (parsed.items.size() < limit) {
    const auto rest = Bytes(bytes).subspan(at);
    const std::size_t left = limit - parsed.items.size();
    std::size_t n = reader.Read(rest, items.data(), left);
    const std::uint32_t* ends = reader.Ends();
    std::uint32_t one_end = 0;
    if (n < left) {
      // The item the batch stopped at, alone.
      if (app::ParseItemLines(rest.subspan(n == 0 ? 0 : ends[n - 1]), &items[n], &one_end, 1).items == 0) {
        // Unusual to the serial rules too, or the end of the bytes.
        for (std::size_t i = 0; i < n; ++i) {
          parsed.items.push_back(Show(items[i]));
          parsed.ends.push_back(at + ends[i]);
        }
        break;
      }
      one_end += n == 0 ? 0 : ends[n - 1];
    }
    for (std::size_t i = 0; i < n; ++i) {
      parsed.items.push_back(Show(items[i]));
      parsed.ends.push_back(at + ends[i]);
    }
    if (n < left) {
      parsed.items.push_back(Show(items[n]));
      parsed.ends.push_back(at + one_end);
      ++n;
    }
    at = parsed.ends.back();
  }
  return parsed;
}

// ---- Backing the next batch's table -----------------------------------------

// The helpers' shares of the next batch's table: together all of it, none
// overlapping, none in a 2 MiB span another share touches (the kernel backs
// each span under one lock), and no share idle while another takes more than
// its part. Fails on shares of one span each: one helper of two cores backed
// only the first 2 MiB of a 5 MB table.
TEST(ItemBatchReader, TableSharesCoverTheTableInWholeSpans) {
  constexpr std::size_t kSpan = std::size_t{2} << 20;
  constexpr std::size_t kRoom = 24 * kSpan;
  // Address space only: nothing here is ever written.
  std::unique_ptr<std::byte[]> room(new std::byte[kRoom + kSpan]);
  const auto at = reinterpret_cast<std::uintptr_t>(room.get());
  std::byte* const aligned = room.get() + ((kSpan - at % kSpan) % kSpan);
  struct Case {
    std::size_t offset, size, tasks;
  };
  const Case cases[] = {
      {0, 5 * kSpan / 2, 1},  {4096, 5 * kSpan / 2, 1}, {16, 16 * kSpan, 14}, {kSpan - 16, 16 * kSpan + 32, 14},
      {100, 3 * kSpan, 14},   {0, kSpan, 3},            {7, 19 * kSpan, 4},   {kSpan / 2, 16, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << ", size " << c.size << ", tasks " << c.tasks);
    const std::span<std::byte> next(aligned + c.offset, c.size);
    const std::size_t spans = (c.offset + c.size - 1) / kSpan + 1;
    const std::size_t most = (spans + c.tasks - 1) / c.tasks;
    std::size_t covered = 0;
    std::ptrdiff_t last_span = -1;
    for (std::size_t p = 0; p < c.tasks; ++p) {
      const std::span<std::byte> share = app::TableShare(next, c.tasks, p);
      if (share.empty()) continue;
      // Shares come in order, each right after the one before.
      EXPECT_EQ(share.data(), next.data() + covered);
      covered += share.size();
      const auto first_span = static_cast<std::ptrdiff_t>((share.data() - aligned) / kSpan);
      const auto end_span = static_cast<std::ptrdiff_t>((share.data() + share.size() - 1 - aligned) / kSpan);
      EXPECT_GT(first_span, last_span) << "share " << p << " shares a span with the one before";
      EXPECT_LE(static_cast<std::size_t>(end_span - first_span + 1), most) << "share " << p;
      last_span = end_span;
    }
    EXPECT_EQ(covered, c.size);
  }
  EXPECT_TRUE(app::TableShare({}, 3, 0).empty());
}

// The next batch is placed from the density of the items so far: while the
// blocks read ahead double, a place taken from the last batch's count lay in
// this batch's own table.
TEST(ItemBatchReader, NextBatchGoesWhereThisOneEnds) {
  struct Case {
    app::BatchSoFar batch;
    std::size_t from, size;
  };
  const Case cases[] = {
      // A block twice the last one's size, as dense: the next batch after all of it.
      {{0, 0, 1'000'000, 4 << 20, 75'950, 1 << 20}, 303'800, 303'800},
      // The first batch: as dense as its first chunk.
      {{2048, 100, 1'000'000, 8 * 2048, 0, 0}, 900, 800},
      // Nothing known of the density: one item per 16 bytes.
      {{0, 0, 1'000'000, 1600, 0, 0}, 100, 100},
      // The count ends within this batch, or within the next.
      {{0, 0, 1000, 4 << 20, 75'950, 1 << 20}, 1000, 0},
      {{0, 10, 500, 4096, 1, 16}, 266, 234},
  };
  for (const Case& c : cases) {
    const app::NextBatchPlace place = app::PlaceNextBatch(c.batch);
    EXPECT_EQ(place.from, c.from) << "rest " << c.batch.rest << ", limit " << c.batch.limit;
    EXPECT_EQ(place.size, c.size) << "rest " << c.batch.rest << ", limit " << c.batch.limit;
  }
}

// The batch reader on several threads gives the items and line ends of one
// serial parse, whatever the chunks' cuts do to two-line items and whatever
// stops early. Some batches are large enough for chunks whose line ends are
// counted in more than one run of 4080 bytes.
TEST(ItemBatchReader, ThreadsGiveTheSerialParse) {
  LineGenerator gen(1234);
  for (int round = 0; round < 300; ++round) {
    const std::size_t size = static_cast<std::size_t>(gen.Pick(0, 3) == 0 ? gen.Pick(6000, 60000) : gen.Pick(0, 6000));
    const int unusual = gen.Pick(0, 3) == 0 ? 0 : gen.Pick(0, 30);
    gen.two_line_items = gen.Pick(0, 1) == 0;
    // Without blank lines a chunk's room is exactly its items: a line end
    // miscounted shows as a batch cut short.
    gen.one_lf_per_item = unusual == 0 && gen.Pick(0, 1) == 0;
    const std::string bytes = gen.Lines(size, unusual);
    const auto limit = static_cast<std::size_t>(gen.Pick(0, 3) == 0 ? gen.Pick(0, 200) : 100000);
    const auto threads = static_cast<unsigned>(gen.Pick(1, 8));
    const auto parallel_from = static_cast<std::size_t>(gen.Pick(1, 2000));
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(threads) + " threads from " +
                 std::to_string(parallel_from));
    std::vector<TItem> serial(limit + 1);
    std::vector<std::uint32_t> serial_ends(limit + 1);
    const app::LinesResult expected = app::ParseItemLines(Bytes(bytes), serial.data(), serial_ends.data(), limit);

    std::vector<TItem> items(limit + 1);
    workers::Pool pool(static_cast<int>(threads));
    app::ItemBatchReader reader(pool, parallel_from);
    const std::size_t n = reader.Read(Bytes(bytes), items.data(), limit);
    // With every item on one line, unusual ones too, every chunk starts at
    // an item: all the items one pass takes are taken, unless the limit cuts
    // a chunk's room short. Two-line items may make a chunk hand over earlier
    // than one pass would, never later.
    if (!gen.two_line_items && limit == 100000) {
      ASSERT_EQ(n, expected.items);
    } else {
      ASSERT_LE(n, expected.items);
    }
    for (std::size_t i = 0; i < n; ++i) {
      ASSERT_EQ(Show(items[i]), Show(serial[i])) << "item " << i;
      ASSERT_EQ(reader.Ends()[i], serial_ends[i]) << "item " << i;
      // The fill ends once the room is below this: no item may be lighter.
      ASSERT_LE(reader.LeastWeight(), items[i].Weight) << "item " << i;
    }
    // The same reader again: a batch after one that broke inside an item is
    // read in one pass, and gives the same items.
    std::vector<TItem> again(limit + 1);
    const std::size_t m = reader.Read(Bytes(bytes), again.data(), limit);
    ASSERT_LE(m, expected.items);
    for (std::size_t i = 0; i < m; ++i) {
      ASSERT_EQ(Show(again[i]), Show(serial[i])) << "again, item " << i;
      ASSERT_EQ(reader.Ends()[i], serial_ends[i]) << "again, item " << i;
    }
    // Handing over early loses nothing: batches, each followed by one item
    // by the serial rules, give back the whole serial parse.
    const Parsed whole = ReadInBatches(bytes, limit, threads, parallel_from);
    ASSERT_EQ(whole.items.size(), expected.items);
    for (std::size_t i = 0; i < expected.items; ++i) {
      ASSERT_EQ(whole.items[i], Show(serial[i])) << "in batches, item " << i;
      ASSERT_EQ(whole.ends[i], serial_ends[i]) << "in batches, item " << i;
    }
  }
}

// A machine whose load changes from batch to batch: every core busy, then
// quiet, then some of them, then unknown, and so on.
int g_batch_load = 0;
platform::MachineLoad ChangingLoad() {
  constexpr platform::MachineLoad kLoads[] = {{9, 8}, {1, 8}, {5, 8}, {-1, 8}, {7, 8}, {2, 8}};
  return kLoads[g_batch_load++ % std::size(kLoads)];
}

// Each batch takes the helpers the machine has a core free for, none or all
// of them or some, started at the first batch that has one: the chunks of
// one batch are cut for more threads or fewer than the last one's, and the
// next batch's table was backed for as many as the last one took. The
// batches still give back the whole serial parse.
TEST(ItemBatchReader, BatchesOnAsManyThreadsAsFindACoreGiveTheSerialParse) {
  LineGenerator gen(4321);
  for (int round = 0; round < 120; ++round) {
    const auto size = static_cast<std::size_t>(gen.Pick(6000, 80000));
    const int unusual = gen.Pick(5, 40);
    gen.two_line_items = gen.Pick(0, 2) == 0;
    gen.one_lf_per_item = false;
    const std::string bytes = gen.Lines(size, unusual);
    const auto threads = static_cast<unsigned>(gen.Pick(2, 8));
    // The least sizes too: chunks of a byte or two.
    const auto parallel_from = static_cast<std::size_t>(round < 3 ? round + 1 : gen.Pick(64, 2000));
    g_batch_load = gen.Pick(0, 5);
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(threads) + " threads from " +
                 std::to_string(parallel_from));
    const std::size_t limit = 100000;
    std::vector<TItem> serial(limit + 1);
    std::vector<std::uint32_t> serial_ends(limit + 1);
    const app::LinesResult expected = app::ParseItemLines(Bytes(bytes), serial.data(), serial_ends.data(), limit);
    workers::PoolOptions changing;
    changing.load = ChangingLoad;
    changing.look_every = std::chrono::microseconds(0);
    const Parsed whole = ReadInBatches(bytes, limit, threads, parallel_from, changing);
    ASSERT_EQ(whole.items.size(), expected.items);
    for (std::size_t i = 0; i < expected.items; ++i) {
      ASSERT_EQ(whole.items[i], Show(serial[i])) << "item " << i;
      ASSERT_EQ(whole.ends[i], serial_ends[i]) << "item " << i;
    }
  }
}

// Items of two lines whose chunks, cut at line ends, start at an item's
// second line: each such chunk meets, on speculation, the fault named beside
// it, which the serial parse never meets. The bulk parser raises nothing
// (ParseItemLines and the helpers' job are noexcept: a throw ends the test at
// once) and hands back the serial parse.
TEST(ItemBatchReader, SpeculativeChunksMeetEveryFaultWithoutRaising) {
  const struct {
    const char* name;
    std::string items;  // a few two-line items, repeated to fill the batch
  } cases[] = {
      {"zero divide", "0\n30\n"},                          // 30 / 0
      {"invalid operation", "1\n1e5120\n1e5120\n1\n"},    // inf / inf
      {"overflow at the store", "5\n2 1e39\n"},           // 1e39 stored to single
      {"overflow while scaling", "5\n2 1e5000\n"},        // 10^5000 in extended
      {"every one", "0\n30\n1\n1e5120\n1e5120\n1\n5\n2 1e39\n5\n2 1e5000\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes;
    while (bytes.size() < 200000) bytes += c.items;
    const std::size_t limit = 1000000;
    std::vector<TItem> serial(limit);
    std::vector<std::uint32_t> serial_ends(limit);
    const app::LinesResult expected = app::ParseItemLines(Bytes(bytes), serial.data(), serial_ends.data(), limit);
    ASSERT_EQ(expected.stop, LinesStop::kEndOfBytes);
    for (const unsigned threads : {2u, 8u}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      const Parsed whole = ReadInBatches(bytes, limit, threads, 64);
      ASSERT_EQ(whole.items.size(), expected.items);
      for (std::size_t i = 0; i < expected.items; ++i) {
        ASSERT_EQ(whole.items[i], Show(serial[i])) << "item " << i;
        ASSERT_EQ(whole.ends[i], serial_ends[i]) << "item " << i;
      }
    }
  }
}

// Decimals whose exact value lies just above a halfway point between two
// singles, by less than half a 53-bit step and more than half a 64-bit one:
// converted with a 64-bit significand they round up; at 53-bit precision they
// land on the halfway point and round to even, down. Likewise ratios whose
// 64-bit quotient rounds to a halfway point between doubles.
struct HalfwayLines {
  std::string bytes;
  std::vector<float> values;  // each line's value with a 64-bit significand
};

HalfwayLines MakeHalfwayLines() {
  HalfwayLines h;
  for (int j = 0; j < 400; ++j) {
    const long long mid = (1LL << 24) + 1 + 4LL * j;  // the lower neighbour is even
    h.bytes += std::to_string(mid) + ".0000000001 1\n";
    h.values.push_back(static_cast<float>(mid + 1));
    h.bytes += std::to_string(mid / 2) + ".50000000010000 1\n";  // 21 digits: the general way
    h.values.push_back(static_cast<float>(mid + 1) / 2);
  }
  // Quotients that round twice (to 64 bits, then to 53) differently from once.
  std::mt19937 rng(99);
  for (int ratios = 0; ratios < 400;) {
    const float v = static_cast<float>(rng() % 16777216 + 1);
    const float w = static_cast<float>(rng() % 16777216 + 1);
    const double twice = static_cast<double>(static_cast<long double>(v) / static_cast<long double>(w));
    const double once = static_cast<double>(v) / static_cast<double>(w);
    if (twice == once) continue;
    char line[64];
    std::snprintf(line, sizeof line, "%.0f %.0f\n", static_cast<double>(v), static_cast<double>(w));
    h.bytes += line;
    h.values.push_back(v);
    ++ratios;
  }
  return h;
}

TEST(ItemBatchReader, HalfwayConversionsOnWorkerThreadsUseTheFullPrecision) {
  const HalfwayLines h = MakeHalfwayLines();
  const std::vector<std::string> expected = SequentialItems(h.bytes, h.values.size());
  for (const unsigned threads : {2u, 4u, 8u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    std::vector<TItem> items(h.values.size() + 1);
    workers::Pool pool(static_cast<int>(threads));
    app::ItemBatchReader reader(pool, 64);
    ASSERT_EQ(reader.Read(Bytes(h.bytes), items.data(), h.values.size()), h.values.size());
    for (std::size_t i = 0; i < h.values.size(); ++i) {
      SCOPED_TRACE("line " + std::to_string(i + 1));
      EXPECT_EQ(Show(items[i]), expected[i]);
      EXPECT_EQ(items[i].Value, h.values[i]);
      if (HasFailure()) return;
    }
  }
}

// ---- Whole runs ---------------------------------------------------------------

struct RunSetup {
  std::string input;
  std::size_t read_ahead_size = console::TextInput::kReadAheadSize;
  std::int64_t bad_byte = -1;
  bool short_before_bad = false;
  int fail_from_write = 0;
};

/// Exit code, input offset after the run and every output byte.
std::string WholeRun(const RunSetup& setup, bool from_file) {
  testing_support::FakeFileInput file(setup.input, 0, from_file);
  file.bad_byte = setup.bad_byte;
  file.short_before_bad = setup.short_before_bad;
  testing_support::FakeOutput output_device;
  output_device.fail_from_write = setup.fail_from_write;
  testing_support::FakeErrorSink error;
  testing_support::FakeProcess process;
  std::string result;
  {
    console::TextInput input(file, setup.read_ahead_size);
    console::TextOutput output(output_device);
    app::Console console{input, output};
    const int exit_code = app::RunProgram(console, error, process, AllCoresDialogue());
    console::SetIoResult(0);
    result = "exit " + std::to_string(exit_code);
  }
  return result + ", offset " + std::to_string(file.offset) + ", report " + error.bytes + ", " +
         std::to_string(output_device.writes.size()) + " writes, output " + output_device.bytes;
}

void ExpectSameAsSmallRefills(const RunSetup& setup) {
  const std::string small = WholeRun(setup, false);
  const std::string ahead = WholeRun(setup, true);
  if (small != ahead) {
    // Point at the first difference rather than printing megabytes.
    const std::size_t at = std::mismatch(small.begin(), small.end(), ahead.begin(), ahead.end()).first - small.begin();
    FAIL() << "first difference at byte " << at << ": \"" << small.substr(at > 40 ? at - 40 : 0, 80) << "\" vs \""
           << ahead.substr(at > 40 ? at - 40 : 0, 80) << "\"\n(" << small.substr(0, 40) << " / " << ahead.substr(0, 40)
           << ")";
  }
}

/// Item lines of `bytes` or more, with `count` announced (default: the lines'
/// items, as far as they hold whole items), then the capacity and a pause.
std::string Input(const std::string& lines, long count, const std::string& after = "1000\npause\n") {
  return std::to_string(count) + "\n" + lines + after;
}

std::string CommonLines(LineGenerator& gen, std::size_t bytes) { return gen.Lines(bytes, 0); }

// Long tokens and two-line items hand over without a fault; sizes straddle
// the parallel threshold, blocks and portions; faults come at the first,
// a middle and the last item.
TEST(ItemLinesWholeRun, FromAFileAsWithSmallRefills) {
  LineGenerator gen(77);
  const std::string long_value = "0." + Repeat('0', 70) + "5 2\n";  // read as 0, then "0000005" as the weight
  std::vector<std::pair<std::string, RunSetup>> cases;
  const std::string common = CommonLines(gen, 400000);
  const long items_in_common = static_cast<long>(std::count(common.begin(), common.end(), '\n'));
  cases.push_back({"common lines, count beyond them", {Input(common, items_in_common * 2)}});
  cases.push_back({"common lines, count within them", {Input(common, 5000)}});
  for (const int per_mille : {1, 20, 300}) {
    std::string lines;
    while (lines.size() < 300000) lines += gen.Pick(0, 999) < per_mille ? long_value : CommonLines(gen, 1);
    cases.push_back({"long tokens, per mille " + std::to_string(per_mille), {Input(lines, 1000000)}});
  }
  {
    std::string lines;
    while (lines.size() < 300000) lines += gen.Pick(0, 9) == 0 ? "7\n\n  \n9\n" : CommonLines(gen, 1);
    cases.push_back({"two-line items", {Input(lines, 1000000)}});
  }
  for (const std::string& fault : {std::string("1 0\n"), std::string("1,5 2\n"), std::string("1e39 1\n"),
                                   std::string("0 0\n"), std::string("1 1e5000\n"), std::string("1 2\x1a")}) {
    const std::string tail = CommonLines(gen, 200000);
    cases.push_back({"fault at the first item " + fault, {Input(fault + tail, 1000000)}});
    const std::string head = CommonLines(gen, 1100000);
    cases.push_back({"fault at a middle item " + fault, {Input(head + fault + tail, 1000000)}});
    const long head_items = static_cast<long>(std::count(head.begin(), head.end(), '\n'));
    cases.push_back({"fault at the last item " + fault, {Input(head + fault, head_items + 1)}});
  }
  // Inputs ending on and beside block and portion boundaries, without the
  // capacity: the item loop meets the end of input.
  for (const std::size_t block : {std::size_t{1} << 20, std::size_t{4096}}) {
    for (const long delta : {-129L, -128L, -1L, 0L, 1L, 127L, 128L}) {
      std::string lines = CommonLines(gen, 2 * block);
      const std::size_t cut = static_cast<std::size_t>(static_cast<long>(2 * block) + delta);
      if (lines.size() > cut) lines.resize(cut);
      while (lines.size() < cut) lines += '\n';
      RunSetup setup{Input(lines.substr(0, cut - 6), 1000000, "")};
      setup.read_ahead_size = block;
      cases.push_back({"ending near a block end, " + std::to_string(block) + " " + std::to_string(delta), setup});
    }
  }
  for (auto& [name, setup] : cases) {
    SCOPED_TRACE(name);
    ExpectSameAsSmallRefills(setup);
    if (setup.read_ahead_size == console::TextInput::kReadAheadSize) {
      setup.read_ahead_size = 4096;  // blocks far smaller than a batch's threshold
      ExpectSameAsSmallRefills(setup);
    }
  }
}

// The fill ends once the room is below every weight the item loop saw: a
// light kind read one by one, where a block read ahead ends inside its line,
// counts as much as those parsed in batches. Kinds of 100 and weight 10 take
// 1000 of a capacity of 1005; only the light one, last in the order, fits
// the 5 left.
TEST(ItemLinesWholeRun, AKindReadAloneCountsForTheFillsEnd) {
  const std::string heavy = "100 10\n";
  const std::string light = "1 0.5\n";
  for (const std::size_t block : {std::size_t{4096}, std::size_t{1} << 16}) {
    const std::size_t kinds = 3 * block / heavy.size();
    const std::size_t count_line = std::to_string(kinds).size() + 1;
    for (long delta = -7; delta <= 1; ++delta) {
      SCOPED_TRACE(::testing::Message() << "block " << block << ", light kind at " << delta);
      const std::size_t at = static_cast<std::size_t>(static_cast<long>(block) + delta) - count_line;
      std::string lines;
      std::size_t items = 0;
      while (lines.size() + heavy.size() <= at) {
        lines += heavy;
        ++items;
      }
      lines += std::string(at - lines.size(), '\n') + light;
      for (++items; items < kinds; ++items) lines += heavy;
      RunSetup setup{Input(lines, static_cast<long>(kinds), "1005\npause\n")};
      setup.read_ahead_size = block;
      ExpectSameAsSmallRefills(setup);
      EXPECT_NE(WholeRun(setup, true).find("10010"), std::string::npos);
    }
  }
}

// A write that fails at a prompt ends the run there, with the input where
// the item before that prompt left it; a read that fails is met where 128-byte
// refills meet it.
TEST(ItemLinesWholeRun, FailuresMidBatchAsWithSmallRefills) {
  LineGenerator gen(5);
  const std::string lines = CommonLines(gen, 700000);
  const long items = static_cast<long>(std::count(lines.begin(), lines.end(), '\n'));
  const std::string input = Input(lines, items);
  for (const int write : {1, 2, 3, 44, 1000, 2500, 2501, 5000}) {
    SCOPED_TRACE("write " + std::to_string(write) + " fails");
    RunSetup setup{input};
    setup.fail_from_write = write;
    ExpectSameAsSmallRefills(setup);
  }
  for (const std::int64_t bad : {std::int64_t{300}, std::int64_t{200000}, std::int64_t{1} << 20,
                                 (std::int64_t{1} << 20) + 1000}) {
    SCOPED_TRACE("read failing at byte " + std::to_string(bad));
    RunSetup setup{input};
    setup.bad_byte = bad;
    ExpectSameAsSmallRefills(setup);
  }
}

// Each block after the first is read while the batch before it is parsed:
// a read that fails there, at once or after the bytes before the bad one,
// is still met where 128-byte refills meet it. Small blocks (16 KiB,
// growing as the table allows) put many block starts in 2.5 MB.
TEST(ItemLinesWholeRun, AReadFailingInABlockReadEarlyIsMetAsWithSmallRefills) {
  LineGenerator gen(9);
  gen.one_lf_per_item = true;
  const std::string lines = CommonLines(gen, 2500000);
  const long items = static_cast<long>(std::count(lines.begin(), lines.end(), '\n'));
  const std::string input = Input(lines, items);
  constexpr std::int64_t kBlock = 16384;
  for (const std::int64_t bad : {kBlock, kBlock + 7, 3 * kBlock, 3 * kBlock + 130, 7 * kBlock - 1, 7 * kBlock,
                                 11 * kBlock + 1, 15 * kBlock, 40 * kBlock + 999, 100 * kBlock}) {
    for (const bool short_before : {false, true}) {
      SCOPED_TRACE("read failing at byte " + std::to_string(bad) + (short_before ? ", the bytes before it first" : ""));
      RunSetup setup{input};
      setup.read_ahead_size = kBlock;
      setup.bad_byte = bad;
      setup.short_before_bad = short_before;
      ExpectSameAsSmallRefills(setup);
    }
  }
}

}  // namespace

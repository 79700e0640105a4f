/*
 * Runs the number reader's byte-level scans over tables of short inputs and compares how far each
 * scan goes and why it stops. Three of them work from the front of the bytes, over blanks, a token
 * or the rest of a line; the fourth looks for the 0x1A end mark anywhere. The open outcomes matter
 * most: the bytes ran out before the rule could be settled, so more input could still change the
 * answer.
 */
#include "numbers/reading_rules.h"
#include "tests/support/bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using numbers::LineEnd;
using numbers::TokenEnd;

using testing_support::Bytes;

TEST(ReadingRules, BlanksAreTheBytesUpTo0x20ButTheMark) {
  const struct {
    // A std::string, because the row starting with 0x00 needs its explicit length of 6; as a C
    // string it would be empty.
    std::string bytes;
    std::size_t skipped;
  } cases[] = {
      {"", 0},
      {"7", 0},
      {" \t\n\r7", 4},
      {std::string("\0\x01\x19\x1b\x20!", 6), 5},  // 0x00 is a blank, 0x21 is not
      {"  \x1a 7", 2},                            // the input ends at the mark
      {"   ", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(numbers::SkipBlanks(Bytes(c.bytes)), c.skipped);
  }
}

TEST(ReadingRules, ATokenEndsAtABlankAtItsRoomOrWhereTheBytesRunOut) {
  const struct {
    std::string bytes;
    std::size_t room;
    std::size_t size;
    // The room is tested first: "12 " with room 2 gives kLimit, not kBlank, though a blank comes
    // next.
    TokenEnd end;
  } cases[] = {
      {"12 3", 64, 2, TokenEnd::kBlank},
      {"12\x1a", 64, 2, TokenEnd::kBlank},  // the mark ends a token as a blank does
      {"12\r\n", 64, 2, TokenEnd::kBlank},
      {"12", 64, 2, TokenEnd::kOpen},
      {"", 64, 0, TokenEnd::kOpen},
      {"123", 2, 2, TokenEnd::kLimit},
      {"12", 2, 2, TokenEnd::kLimit},  // filling its room ends it, though the bytes ran out
      {"12 ", 2, 2, TokenEnd::kLimit},
      {"1", 2, 1, TokenEnd::kOpen},
      {std::string(64, '1') + " ", 64, 64, TokenEnd::kLimit},
      {std::string(63, '1') + " ", 64, 63, TokenEnd::kBlank},
      {std::string(63, '1'), 64, 63, TokenEnd::kOpen},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes) + ", room " + std::to_string(c.room));
    const numbers::TokenScan scan = numbers::ScanToken(Bytes(c.bytes), c.room);
    EXPECT_EQ(scan.size, c.size);
    EXPECT_EQ(scan.end, c.end);
  }
}

TEST(ReadingRules, ALineEndsAtItsLfOrAtACrTheInputEndsAfter) {
  const struct {
    std::string bytes;
    // Counts the line end too: "ab\r\ncd" gives 4, both letters plus CR and LF.
    std::size_t size;
    LineEnd end;
  } cases[] = {
      {"ab\ncd", 3, LineEnd::kLf},
      {"ab\r\ncd", 4, LineEnd::kLf},
      {"\n", 1, LineEnd::kLf},
      {"a\rb", 3, LineEnd::kOpen},  // a CR with more after it is a byte of the line
      {"ab\r", 3, LineEnd::kOpenAfterCr},
      {"\r", 1, LineEnd::kOpenAfterCr},
      {"ab", 2, LineEnd::kOpen},
      {"", 0, LineEnd::kOpen},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const numbers::LineScan scan = numbers::ScanRestOfLine(Bytes(c.bytes));
    EXPECT_EQ(scan.size, c.size);
    EXPECT_EQ(scan.end, c.end);
  }
}

TEST(ReadingRules, TheMarkIsFoundWhereverItIs) {
  EXPECT_EQ(numbers::FindEndOfFileMark(Bytes("1 2\x1a 3\x1a")), 3u);
  EXPECT_EQ(numbers::FindEndOfFileMark(Bytes("\x1a")), 0u);
  // Without a mark the result is the length, so 3 here means none, while above it is the first
  // mark's index.
  EXPECT_EQ(numbers::FindEndOfFileMark(Bytes("1 2")), 3u);
  EXPECT_EQ(numbers::FindEndOfFileMark(Bytes("")), 0u);
}

}  // namespace

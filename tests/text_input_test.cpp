// The text input over scripted devices: refills, blanks, token limits, line
// discarding, end of input, and the I/O results its reads leave.
#include "console/text_input.h"

#include <gtest/gtest.h>

#include <string>

#include "console/io_result.h"
#include "tests/support/fake_console.h"

namespace {

using console::IoResult;
using console::SetIoResult;
using console::TextInput;
using testing_support::FakeInput;
using Chunk = FakeInput::Chunk;

class InputStream : public ::testing::Test {
 protected:
  void SetUp() override { SetIoResult(0); }
  void TearDown() override { SetIoResult(0); }
};

TEST_F(InputStream, RefillsAskForAtMost128Bytes) {
  FakeInput device(std::string(300, ' ') + "42");
  TextInput input(device);
  EXPECT_EQ(input.ReadInteger(), 42);
  EXPECT_EQ(device.reads, 4);  // 128 + 128 + 46, then the end that ends the token
  EXPECT_EQ(device.binds, 1);
}

TEST_F(InputStream, BlanksAreEveryByteUpToSpaceAcrossLines) {
  std::string blanks;
  for (int c = 0; c <= 0x20; ++c)
    if (c != 0x1A) blanks += static_cast<char>(c);
  FakeInput device(blanks + "\n\n7 \x7f");
  TextInput input(device);
  EXPECT_EQ(input.ReadInteger(), 7);
  EXPECT_EQ(IoResult(), 0);
  input.ReadInteger();  // 0x7F is a token byte, and no digit
  EXPECT_EQ(IoResult(), console::kInvalidNumber);
}

TEST_F(InputStream, TheByteAfterATokenStaysInTheInput) {
  FakeInput device("12\n34 56\n");
  TextInput input(device);
  EXPECT_EQ(input.ReadInteger(), 12);
  input.DiscardLine();  // consumes only the LF that ended the token
  EXPECT_EQ(input.ReadInteger(), 34);
  input.DiscardLine();  // " 56\n"
  EXPECT_EQ(input.ReadInteger(), 0);
  EXPECT_EQ(IoResult(), 0);
}

// A token stopped by its length limit does not look at the next byte, so
// no refill is made for it (at a console that would wait for a new line).
TEST_F(InputStream, TokenLimitStopsWithoutReadingFurther) {
  struct Case {
    bool integer;
    std::size_t limit;
  } cases[] = {{true, 32}, {false, 64}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    FakeInput device({Chunk{std::string(c.limit - 1, '0') + "5"}, Chunk{"", 5}});
    TextInput input(device);
    if (c.integer) {
      EXPECT_EQ(input.ReadInteger(), 5);
    } else {
      EXPECT_EQ(input.ReadReal(), 5.0L);
    }
    EXPECT_EQ(device.reads, 1);
    EXPECT_EQ(IoResult(), 0);
  }
}

TEST_F(InputStream, OverLongTokensLeaveTheirRestInTheInput) {
  FakeInput device(std::string(34, '0') + "5\n" + std::string(60, '1') + "2345678 9\n");
  TextInput input(device);
  EXPECT_EQ(input.ReadInteger(), 0);   // 32 zeros
  EXPECT_EQ(input.ReadInteger(), 5);   // "005"
  input.DiscardLine();
  const long double first = input.ReadReal();   // 60 ones and "2345"
  EXPECT_EQ(input.ReadReal(), 678.0L);
  EXPECT_GT(first, 1e63L);
  EXPECT_EQ(IoResult(), 0);
}

struct DiscardCase {
  const char* name;
  std::string input;  // read: a token, the discard, then a token
  std::int32_t after;
};

TEST_F(InputStream, DiscardEndsAtLfOrCrLfOrCrThenEnd) {
  const DiscardCase cases[] = {
      {"lf", "1 x\n2", 2},
      {"cr lf", "1 x\r\n2", 2},
      {"lone cr runs on", "1\r3\n2", 2},
      {"cr cr lf", "1\r\r\n2", 2},
      {"cr then end", "1\r", 0},
      {"no line end", "1 2 3", 0},
      {"blanks are not skipped first", "1\n\n2", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeInput device(c.input);
    TextInput input(device);
    EXPECT_EQ(input.ReadInteger(), 1);
    input.DiscardLine();
    if (std::string(c.name) == "blanks are not skipped first") {
      input.DiscardLine();  // the empty line
      EXPECT_EQ(input.ReadInteger(), 2);
      continue;
    }
    EXPECT_EQ(input.ReadInteger(), c.after);
    EXPECT_EQ(IoResult(), 0);
  }
}

TEST_F(InputStream, CrAtTheEndOfARefillLooksAtTheNextOne) {
  FakeInput device({Chunk{"1\r"}, Chunk{"\n2"}});
  TextInput input(device);
  EXPECT_EQ(input.ReadInteger(), 1);
  input.DiscardLine();
  EXPECT_EQ(input.ReadInteger(), 2);
}

TEST_F(InputStream, EndOfInputIsFinal) {
  FakeInput device({Chunk{"1"}, Chunk{"", 0, true}, Chunk{"5\n"}});
  TextInput input(device);
  EXPECT_EQ(input.ReadInteger(), 1);
  EXPECT_EQ(input.ReadInteger(), 0);
  input.DiscardLine();
  EXPECT_EQ(input.ReadReal(), 0.0L);
  EXPECT_EQ(device.reads, 2);  // never asked again
  EXPECT_EQ(IoResult(), 0);
}

TEST_F(InputStream, EndOfFileMarkEndsInputForGood) {
  FakeInput device({Chunk{"12 \x1a 34\n"}, Chunk{"56\n"}});
  TextInput input(device);
  EXPECT_EQ(input.ReadInteger(), 12);
  EXPECT_EQ(input.ReadInteger(), 0);
  input.DiscardLine();
  EXPECT_EQ(input.ReadInteger(), 0);
  EXPECT_EQ(device.reads, 1);
  FakeInput marked_first("\x1a" "5");
  TextInput input2(marked_first);
  EXPECT_EQ(input2.ReadInteger(), 0);
}

TEST_F(InputStream, EndOfFileMarkEndsATokenToo) {
  FakeInput device("12\x1a" "34");
  TextInput input(device);
  EXPECT_EQ(input.ReadInteger(), 12);
  EXPECT_EQ(IoResult(), 0);
}

// A failed refill sets the OS code and ends only the read it happened in.
TEST_F(InputStream, FailedRefillIsNotFinal) {
  FakeInput device({Chunk{"", 21}, Chunk{"7\n"}});
  TextInput input(device);
  EXPECT_EQ(input.ReadInteger(), 0);
  EXPECT_EQ(IoResult(), 21);
  EXPECT_EQ(input.ReadInteger(), 7);
}

TEST_F(InputStream, LaterCodesOverwriteEarlierOnes) {
  FakeInput device({Chunk{"x "}, Chunk{"", 5}, Chunk{"3\n"}});
  TextInput input(device);
  input.ReadInteger();
  EXPECT_EQ(IoResult(), console::kInvalidNumber);
  input.DiscardLine();  // " " then the failing refill
  EXPECT_EQ(IoResult(), 5);
  EXPECT_EQ(input.ReadInteger(), 3);
}

TEST_F(InputStream, UnboundInputIsTriedAgainAtEveryRead) {
  FakeInput device("9\n");
  device.bind_fails = true;
  TextInput input(device);
  EXPECT_EQ(input.ReadInteger(), 0);
  EXPECT_EQ(IoResult(), console::kInputNotBound);
  input.DiscardLine();
  EXPECT_EQ(device.binds, 2);
  device.bind_fails = false;
  SetIoResult(0);
  EXPECT_EQ(input.ReadInteger(), 9);
}

}  // namespace

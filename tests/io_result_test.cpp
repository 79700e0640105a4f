// The I/O result: the check after a statement, the fault it raises, and the
// texts of the codes.
#include "console/io_result.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <optional>
#include <string>

namespace {

using faults::Fault;
using faults::FaultClass;
using console::IoCheck;
using console::IoResult;
using console::SetIoResult;

class IoResultTest : public testing::Test {
 protected:
  void SetUp() override { SetIoResult(0); }
  void TearDown() override { SetIoResult(0); }
};

// The check at one call site; the fault it raised, if any.
__attribute__((noinline)) std::optional<Fault> CheckHere() {
  try {
    IoCheck();
  } catch (const Fault& f) {
    return f;
  }
  return std::nullopt;
}

TEST_F(IoResultTest, CheckClearsTheResultAndRaisesItsCode) {
  const struct {
    const char* name;
    int code;
  } cases[] = {
      {"no error", 0},
      {"invalid number", console::kInvalidNumber},
      {"input not bound", console::kInputNotBound},
      {"output not bound", console::kOutputNotBound},
      {"an OS code", 32},
      {"a negative code", -7},
      {"the least code", INT_MIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetIoResult(c.code);
    const std::optional<Fault> fault = CheckHere();
    EXPECT_EQ(IoResult(), 0);
    if (c.code == 0) {
      EXPECT_FALSE(fault.has_value());
      continue;
    }
    ASSERT_TRUE(fault.has_value());
    EXPECT_EQ(fault->cls, FaultClass::kInOutError);
    EXPECT_EQ(fault->io_code, c.code);
    EXPECT_NE(fault->where, nullptr);
  }
}

TEST_F(IoResultTest, LaterCodeOverwritesAnEarlierOne) {
  SetIoResult(5);
  SetIoResult(console::kInvalidNumber);
  const std::optional<Fault> fault = CheckHere();
  ASSERT_TRUE(fault.has_value());
  EXPECT_EQ(fault->io_code, console::kInvalidNumber);
  // Clearing is a code like any other.
  SetIoResult(5);
  SetIoResult(0);
  EXPECT_FALSE(CheckHere().has_value());
}

// One check, one address for the report, whatever the code.
TEST_F(IoResultTest, SameCheckSameAddress) {
  SetIoResult(5);
  const void* first = CheckHere()->where;
  SetIoResult(console::kInvalidNumber);
  EXPECT_EQ(CheckHere()->where, first);
  EXPECT_NE(first, nullptr);
}

TEST(InOutFault, RaisedAtTheCallersReturnAddress) {
  const void* where[2] = {};
  for (const void*& w : where) {
    try {
      console::RaiseInOutFault(232);
    } catch (const Fault& f) {
      EXPECT_EQ(f.cls, FaultClass::kInOutError);
      EXPECT_EQ(f.io_code, 232);
      w = f.where;
    }
  }
  EXPECT_NE(where[0], nullptr);
  EXPECT_EQ(where[0], where[1]);
  const Fault built = console::InOutFault(32, where[0]);
  EXPECT_EQ(built.cls, FaultClass::kInOutError);
  EXPECT_EQ(built.io_code, 32);
  EXPECT_EQ(built.where, where[0]);
}

// The codes with texts of their own, and the built text of any other code,
// negative ones and the least included. The longest built text fits the
// buffer.
TEST(IoResultText, TextOfEachCode) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {2, "File not found"},
      {3, "Invalid filename"},
      {4, "Too many open files"},
      {5, "File access denied"},
      {100, "Read beyond end of file"},
      {101, "Disk full"},
      {106, "Invalid numeric input"},
      {104, "I/O error 104"},
      {105, "I/O error 105"},
      {0, "I/O error 0"},
      {-7, "I/O error -7"},
      {INT_MIN, "I/O error -2147483648"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    std::array<char, 32> buffer;
    EXPECT_EQ(console::IoResultText(c.code, buffer), c.text);
  }
}

}  // namespace

#include "console/report.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using arith::Fault;
using arith::FaultClass;
using console::FormatReport;

std::string Report(std::string_view cls, std::string_view module, std::uint32_t offset,
                   std::string_view message) {
  std::array<char, console::kReportBufferSize> buffer;
  return std::string(FormatReport(cls, module, offset, message, buffer));
}

TEST(FailureReport, FillsTheTemplate) {
  EXPECT_EQ(Report("EOverflow", "knapsack", 0x1A2B, "Floating point overflow"),
            "Exception EOverflow in module knapsack at 00001A2B.\r\nFloating point overflow.\r\n");
  EXPECT_EQ(Report("EInOutError", "knapsack.exe", 0xDEADBEEF, "I/O error 32"),
            "Exception EInOutError in module knapsack.exe at DEADBEEF.\r\nI/O error 32.\r\n");
  // No second point, and none after an empty message.
  EXPECT_EQ(Report("E", "m", 0, "Done."), "Exception E in module m at 00000000.\r\nDone.\r\n");
  EXPECT_EQ(Report("E", "m", 0, ""), "Exception E in module m at 00000000.\r\n\r\n");
}

TEST(FailureReport, LongTextIsCutAtTheBufferWithoutOverrun) {
  const std::string module(2000, 'm');
  const std::string text = Report("EOverflow", module, 1, "Floating point overflow");
  EXPECT_EQ(text.size(), console::kReportBufferSize - 1);
  EXPECT_EQ(text.substr(0, 29), "Exception EOverflow in module");
}

TEST(FailureReport, MessagesOfEveryClass) {
  const struct {
    Fault fault;
    const char* cls;
    const char* message;
  } cases[] = {
      {{FaultClass::kInOutError, 106, nullptr}, "EInOutError", "Invalid numeric input"},
      {{FaultClass::kInOutError, 2, nullptr}, "EInOutError", "File not found"},
      {{FaultClass::kInOutError, 3, nullptr}, "EInOutError", "Invalid filename"},
      {{FaultClass::kInOutError, 4, nullptr}, "EInOutError", "Too many open files"},
      {{FaultClass::kInOutError, 5, nullptr}, "EInOutError", "File access denied"},
      {{FaultClass::kInOutError, 100, nullptr}, "EInOutError", "Read beyond end of file"},
      {{FaultClass::kInOutError, 101, nullptr}, "EInOutError", "Disk full"},
      {{FaultClass::kInOutError, 104, nullptr}, "EInOutError", "I/O error 104"},
      {{FaultClass::kInOutError, -7, nullptr}, "EInOutError", "I/O error -7"},
      {{FaultClass::kInOutError, INT32_MIN, nullptr}, "EInOutError", "I/O error -2147483648"},
      {{FaultClass::kZeroDivide, 0, nullptr}, "EZeroDivide", "Floating point division by zero"},
      {{FaultClass::kInvalidOp, 0, nullptr}, "EInvalidOp", "Invalid floating point operation"},
      {{FaultClass::kOverflow, 0, nullptr}, "EOverflow", "Floating point overflow"},
      {{FaultClass::kRangeError, 0, nullptr}, "ERangeError", "Range check error"},
      {{FaultClass::kOutOfMemory, 0, nullptr}, "EOutOfMemory", "Out of memory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::array<char, 32> buffer;
    EXPECT_EQ(arith::FaultClassName(c.fault.cls), c.cls);
    EXPECT_EQ(console::FaultMessage(c.fault, buffer), c.message);
  }
}

}  // namespace

// The failure report: its text, and what reaches the output and standard
// error, in which order, on fakes of the process.
#include "console/report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "console/fault_names.h"
#include "tests/support/fake_console.h"
#include "tests/support/mask_address.h"

namespace {

using faults::Fault;
using faults::FaultClass;
using console::FormatReport;
using testing_support::Cp1251;
using testing_support::FakeErrorSink;
using testing_support::FakeOutput;
using testing_support::FakeProcess;
using testing_support::Journal;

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

// The message of a fault: an I/O error's is its code's text (a text of its
// own, or one built; every code's text is held in tests/io_result_test.cpp),
// any other class's is the class's own. The class names and messages of the
// arithmetic and sizing faults, and "Invalid numeric input", are held by the
// end-to-end runs.
TEST(FailureReport, MessageOfEachKindOfFault) {
  const struct {
    Fault fault;
    const char* cls;
    const char* message;
  } cases[] = {
      {{FaultClass::kInOutError, 2, nullptr}, "EInOutError", "File not found"},
      {{FaultClass::kInOutError, 104, nullptr}, "EInOutError", "I/O error 104"},
      // Held end to end only where the address space can be limited.
      {{FaultClass::kOutOfMemory, 0, nullptr}, "EOutOfMemory", "Out of memory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::array<char, 32> buffer;
    EXPECT_EQ(console::FaultClassName(c.fault.cls), c.cls);
    EXPECT_EQ(console::FaultMessage(c.fault, buffer), c.message);
  }
}

// A fault reported on fakes: an output whose pending bytes are written to
// the journal as they go, and standard error on the same journal.
class ReportFault : public testing::Test {
 protected:
  ReportFault() {
    output_device.journal = &journal;
    error.journal = &journal;
    process.image_start = kImageStart;
  }

  static const void* At(std::uintptr_t offset) { return reinterpret_cast<const void*>(kImageStart + offset); }

  int Report(const Fault& fault) { return console::ReportFault(fault, output, error, process); }

  static constexpr std::uintptr_t kImageStart = 0x00400000;
  Journal journal;
  FakeOutput output_device;
  FakeErrorSink error;
  FakeProcess process;
  console::TextOutput output{output_device};
};

// Everything printed before the fault comes ahead of the report, which goes
// to standard error in two writes: the text, then the empty line.
TEST_F(ReportFault, PendingOutputIsWrittenFirst) {
  output.Write("printed before the fault");
  EXPECT_EQ(Report({FaultClass::kOverflow, 0, At(0x1A2B)}), 1);
  const Journal expected = {
      "output: printed before the fault",
      "error: Exception EOverflow in module knapsack.exe at 00001A2B.\r\nFloating point overflow.\r\n",
      "error: \r\n",
  };
  EXPECT_EQ(journal, expected);
  EXPECT_EQ(process.filtered, std::vector<const void*>{At(0x1A2B)});
}

TEST_F(ReportFault, NothingPendingWritesNothingToTheOutput) {
  EXPECT_EQ(Report({FaultClass::kInOutError, 106, At(0x10)}), 1);
  EXPECT_EQ(output_device.writes.size(), 0u);
  EXPECT_EQ(error.bytes, "Exception EInOutError in module knapsack.exe at 00000010.\r\nInvalid numeric input.\r\n\r\n");
}

// A failed write of the pending output is the fault reported instead, with
// the OS code and the report's own address; the filter is asked about it.
TEST_F(ReportFault, FailedFlushReplacesTheFault) {
  output.Write("lost");
  output_device.fail_from_write = 1;
  output_device.error = 232;
  process.image_start = 0;
  EXPECT_EQ(Report({FaultClass::kZeroDivide, 0, At(0x1A2B)}), 1);
  const auto* const report_address = reinterpret_cast<const void*>(&console::ReportFault);
  char offset[9];
  std::snprintf(offset, sizeof offset, "%08X",
                static_cast<unsigned>(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(report_address))));
  const Journal expected = {
      "output failed",
      std::string("error: Exception EInOutError in module knapsack.exe at ") + offset + ".\r\nI/O error 232.\r\n",
      "error: \r\n",
  };
  EXPECT_EQ(journal, expected);
  EXPECT_EQ(process.filtered, std::vector<const void*>{report_address});
}

// The filter wanting the search to go on leaves standard error untouched;
// the run still fails.
TEST_F(ReportFault, FilterGoingOnWritesNoReport) {
  process.filter_allows = false;
  EXPECT_EQ(Report({FaultClass::kRangeError, 0, At(0x20)}), 1);
  EXPECT_EQ(error.bytes, "");
  EXPECT_EQ(process.filtered, std::vector<const void*>{At(0x20)});
}

// The whole text is converted, the program's name being the only part that
// is not ASCII. The conversion here is the Cyrillic part of code page 866.
TEST_F(ReportFault, TextIsConvertedToTheOemSet) {
  process.module = Cp1251("Рюкзак.exe");
  process.to_oem = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0xC0 && u <= 0xEF) return static_cast<char>(u - 0x40);  // А..п
    if (u >= 0xF0) return static_cast<char>(u - 0x10);               // р..я
    return c;
  };
  Report({FaultClass::kOverflow, 0, At(0x1A2B)});
  EXPECT_EQ(error.bytes,
            "Exception EOverflow in module \x90\xEE\xAA\xA7\xA0\xAA.exe at 00001A2B.\r\n"
            "Floating point overflow.\r\n\r\n");
}

TEST_F(ReportFault, OffsetIsTheAddressLessTheImageStartInEightHexDigits) {
  const struct {
    std::uintptr_t offset;
    const char* text;
  } cases[] = {
      {0, "00000000"},
      {0x1A2B, "00001A2B"},
      {0xDEADBEEF, "DEADBEEF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    error.bytes.clear();
    Report({FaultClass::kOverflow, 0, At(c.offset)});
    const std::string first_line = std::string("Exception EOverflow in module knapsack.exe at ") + c.text + ".\r\n";
    EXPECT_EQ(error.bytes.substr(0, first_line.size()), first_line);
  }
}

// The tests' mask for the offset, which varies by build: it hides exactly the
// eight digits of each report's address, and a near miss stays as it is, so
// that masked reports still differ wherever the program's text does.
TEST(MaskAddress, HidesExactlyTheEightDigitsOfEachAddress) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"Exception EOverflow in module knapsack at 00001A2B.\r\nFloating point overflow.\r\n",
       "Exception EOverflow in module knapsack at ########.\r\nFloating point overflow.\r\n"},
      {"x at DEADBEEF.\r\ny at 00000000.\r\n", "x at ########.\r\ny at ########.\r\n"},
      {" at 0001A2B.\r\n", " at 0001A2B.\r\n"},      // seven digits
      {" at 0001A2B3C.\r\n", " at 0001A2B3C.\r\n"},  // nine
      {" at 0001a2b3.\r\n", " at 0001a2b3.\r\n"},    // lower case
      {" at 0001A2B3.\n", " at 0001A2B3.\n"},          // no CR
      {" at 0001A2B3.\r", " at 0001A2B3.\r"},          // cut short
      {" at  at 0001A2B3.\r\n", " at  at ########.\r\n"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(testing_support::MaskAddress(c.in), c.out);
  }
}

}  // namespace

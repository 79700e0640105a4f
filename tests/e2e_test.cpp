// The built program, run with standard input from a file and from a pipe:
// stdout, stderr (address masked) and the exit code, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/fake_console.h"
#include "tests/support/expected_text.h"
#include "tests/support/run_program.h"

namespace {

using testing_support::Announcement;
using testing_support::Dialogue;
using testing_support::Items;
using testing_support::kCapacityPrompt;
using testing_support::kCountPrompt;
using testing_support::kItemPrompt;
using testing_support::Report;
using testing_support::Result;
using testing_support::RunKnapsack;
using testing_support::RunOptions;
using testing_support::RunOutcome;
using testing_support::StdinKind;
using testing_support::StdoutKind;

// One run as data: the bytes fed in and what must come back. Only err tells a completed run from a
// fault, so a row that expects a fault has to give its report text.
struct Case {
  const char* name;
  std::string input;
  // Compared byte for byte. For a fault this is the dialogue up to the last prompt written before
  // the run stopped, so it shows how far the run got.
  std::string out;
  std::string err;  // empty: a completed run with exit code 0
};

// Completed runs come first, then faults. In typical_run the ratios are 10/5 = 2 and 4/3 = 1.33,
// so 10 5 goes in twice (load 10, value 20), then 4 3 once (load 13, value 24.00). In
// skipped_kind_stays_skipped one 10 5 leaves room for 2, 6 4 does not fit, and two of 1 1 bring
// the total to 12.00. In equal_ratios_reordered 3 3 goes first and nothing more fits into 4, hence
// 3.00; 2 2 first would give 4.00.
std::vector<Case> Cases() {
  // Output of a one-item run that has asked for its item and got no further. Rows whose fault
  // comes after the item append kCapacityPrompt, since that prompt is written before the capacity
  // is read.
  const std::string count_and_announce_1 = kCountPrompt + Announcement("1") + kItemPrompt;
  return {
      {"typical_run", "2\n10 5\n4 3\n13\n\n", Dialogue(2, "24.00"), ""},
      {"crlf_lines", "2\r\n10 5\r\n4 3\r\n13\r\n\r\n", Dialogue(2, "24.00"), ""},
      {"items_on_split_lines", "2\n10\n5\n4\t3\n\n\n13\n", Dialogue(2, "24.00"), ""},
      {"empty_input", "", kCountPrompt + Announcement("0") + kCapacityPrompt + Result("0.00"), ""},
      {"end_after_count", "0", kCountPrompt + Announcement("0") + kCapacityPrompt + Result("0.00"), ""},
      {"count_minus_one_is_empty_table", "-1\n5\n",
       kCountPrompt + Announcement("-1") + kCapacityPrompt + Result("0.00"), ""},
      {"count_line_rest_discarded", "3 10 20\n1 1\n1 1\n1 1\n2\n", Dialogue(3, "2.00"), ""},
      {"count_typed_with_space", "1 000\n5 1\n3\n", Dialogue(1, "15.00"), ""},
      {"hex_count", "$2\n1 1\n1 1\n1\n", Dialogue(2, "1.00"), ""},
      {"long_integer_token_cut_at_32", std::string(34, '0') + "5\n7\n",
       kCountPrompt + Announcement("0") + kCapacityPrompt + Result("0.00"), ""},
      {"equal_ratios_reordered", "2\n2 2\n3 3\n4\n", Dialogue(2, "3.00"), ""},
      {"three_kinds_ties", "3\n4 2\n2 1\n3 3\n3\n", Dialogue(3, "6.00"), ""},
      {"skipped_kind_stays_skipped", "3\n10 5\n6 4\n1 1\n7\n", Dialogue(3, "12.00"), ""},
      {"negative_capacity", "1\n1 1\n-5\n", Dialogue(1, "0.00"), ""},
      {"rounding_up_gains_digit", "1\n99.995 1\n1\n", Dialogue(1, "100.00"), ""},
      {"negative_small_total", "1\n-0.001 1\n1\n", Dialogue(1, "-0.00"), ""},
      {"scientific_total", "1\n3e38 1\n1\n", Dialogue(1, " 3.0E+0038"), ""},
      {"infinite_value_over_zero_weight", "1\n1e5120 0\n5\n", Dialogue(1, "+Inf"), ""},
      {"values_after_item_discarded", "2\n10 5 99 99\n4 3\n13\n", Dialogue(2, "24.00"), ""},
      {"lone_cr_is_not_line_end", "1\r7 7\n10 5\n13\n", Dialogue(1, "20.00"), ""},
      {"text_after_result", "1\n1 1\n1\nbye bye\n", Dialogue(1, "1.00"), ""},
      {"real_token_cut_at_64", "1\n" + std::string(63, '0') + "12\n1\n", Dialogue(1, "0.00"), ""},
      // 2^56 + 2^32 lies halfway between two singles. One more is still above
      // it after the division by 10 of the point's digit only with a 64-bit
      // significand (a 53-bit one rounds the quotient onto the halfway point).
      {"value_just_above_single_halfway", "1\n72057598332895233.0 1\n1\n", Dialogue(1, "72057602627862528.00"),
       ""},
      {"value_on_single_halfway_goes_to_even", "1\n72057598332895232 1\n1\n", Dialogue(1, "72057594037927936.00"),
       ""},
      // Faults.
      {"invalid_count", "abc\n", kCountPrompt, Report("EInOutError", "Invalid numeric input")},
      {"count_out_of_int_range", "2147483648\n", kCountPrompt, Report("EInOutError", "Invalid numeric input")},
      {"count_minus_two", "-2\n", kCountPrompt, Report("ERangeError", "Range check error")},
      {"count_too_large_for_table", "134217727\n", kCountPrompt, Report("ERangeError", "Range check error")},
      {"count_int_max_wraps", "2147483647\n", kCountPrompt, Report("ERangeError", "Range check error")},
      {"zero_weight", "1\n1 000\n", count_and_announce_1,
       Report("EZeroDivide", "Floating point division by zero")},
      {"zero_over_zero", "1\n0 0\n", count_and_announce_1,
       Report("EInvalidOp", "Invalid floating point operation")},
      {"end_while_items_expected", "2\n10 5\n", kCountPrompt + Announcement("2") + Items(2),
       Report("EInvalidOp", "Invalid floating point operation")},
      {"end_of_file_mark_mid_line", "2\n10 5\x1a\n4 3\n13\n", kCountPrompt + Announcement("2") + Items(2),
       Report("EInvalidOp", "Invalid floating point operation")},
      {"infinity_over_infinity", "1\n1e5120 1e5120\n", count_and_announce_1,
       Report("EInvalidOp", "Invalid floating point operation")},
      {"value_overflows_before_weight", "1\n1e39", count_and_announce_1,
       Report("EOverflow", "Floating point overflow")},
      {"scaling_overflows_extended", "1\n1e4933 1\n", count_and_announce_1,
       Report("EOverflow", "Floating point overflow")},
      {"decimal_comma", "1\n1,5 2\n", count_and_announce_1, Report("EInOutError", "Invalid numeric input")},
      {"invalid_value_waits_for_weight", "1\nabc\n\n2\n", count_and_announce_1,
       Report("EInOutError", "Invalid numeric input")},
      {"invalid_partial_number_overflows_store", "1\n" + std::string(40, '9') + "x 1\n", count_and_announce_1,
       Report("EOverflow", "Floating point overflow")},
      {"capacity_overflow", "1\n1 1\n1e39\n", count_and_announce_1 + kCapacityPrompt,
       Report("EOverflow", "Floating point overflow")},
      {"capacity_invalid", "1\n1 1\n1.2.3\n", count_and_announce_1 + kCapacityPrompt,
       Report("EInOutError", "Invalid numeric input")},
      {"load_runs_into_infinite_capacity", "1\n1 1e5120\n1e5120\n", count_and_announce_1 + kCapacityPrompt,
       Report("EInvalidOp", "Invalid floating point operation")},
      {"total_overflows", "1\n3e38 1e-30\n1\n", count_and_announce_1 + kCapacityPrompt,
       Report("EOverflow", "Floating point overflow")},
  };
}

// The parameter is the kind of standard input. Both kinds share one table of expected bytes, so a
// difference between reading a file and a pipe shows as a failure of one instance.
class EndToEnd : public ::testing::TestWithParam<StdinKind> {};

// The whole table runs inside one test per kind. The checks are EXPECT and not ASSERT, so one
// failing row does not hide the rows after it, and the trace names the row.
TEST_P(EndToEnd, DialogueBytesAndExitCode) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    options.input = c.input;
    options.stdin_kind = GetParam();
    const RunOutcome r = RunKnapsack(options);
    EXPECT_EQ(r.out, c.out);
    // The reported address depends on the build, so it is masked before comparing; the expected
    // text must therefore be in the masked form.
    EXPECT_EQ(testing_support::MaskAddress(r.err), c.err);
    // The exit code follows from the expected stderr: empty means 0, a report means 1.
    EXPECT_EQ(r.exit_code, c.err.empty() ? 0 : 1);
    // A fault has to end as an ordinary exit, not as death by a signal.
    EXPECT_EQ(r.signal, 0);
  }
}

// The suffix becomes part of the test name and must be unique within the suite. Everything but
// kFile is called Pipe here, so a third kind needs a name of its own.
INSTANTIATE_TEST_SUITE_P(Stdin, EndToEnd, ::testing::Values(StdinKind::kFile, StdinKind::kPipe),
                         [](const auto& info) { return info.param == StdinKind::kFile ? "File" : "Pipe"; });

// All weights are 1, so the item of value 40 has the best ratio and fills the capacity alone: 1000
// copies of 40 make 40000.00.
TEST(EndToEndOutput, PipeSeesTheSameBytesAsAFile) {
  RunOptions options;
  options.input = "40\n";
  for (int i = 0; i < 40; ++i) options.input += std::to_string(i + 1) + " 1\n";
  options.input += "1000\n";
  const RunOutcome to_file = RunKnapsack(options);
  // The same options object serves both runs, so the first must be over before this changes where
  // the output goes.
  options.stdout_kind = StdoutKind::kPipe;
  const RunOutcome to_pipe = RunKnapsack(options);
  EXPECT_EQ(to_file.out, Dialogue(40, "40000.00"));
  EXPECT_EQ(to_pipe.out, to_file.out);
  EXPECT_EQ(to_pipe.exit_code, 0);
}

// Two copies of 3 4 load 8 of 10 and a third would reach 12, hence 6.00. Neither the option nor
// the number among the arguments may alter that.
TEST(EndToEndOutput, ArgumentsAreIgnored) {
  RunOptions options;
  options.input = "1\n3 4\n10\n";
  options.arguments = {"--help", "5"};
  const RunOutcome r = RunKnapsack(options);
  EXPECT_EQ(r.out, Dialogue(1, "6.00"));
  EXPECT_EQ(r.exit_code, 0);
}

// A run with one of its standard streams broken. Each row ends in a fault, so err is always filled
// and there is no completed case as in Case.
struct FaultCase {
  const char* name;
  StdinKind stdin_kind;
  StdoutKind stdout_kind;
  std::string input;
  // Looked at only when standard output is a plain file; rows that break the output leave it
  // empty.
  std::string out;
  std::string err;
};

// The operating system's codes for the broken streams: errno values for the
// Linux program; GetLastError values for the Windows one, as Wine gives them
// for the same Unix failures (Windows itself reports a pipe without reader
// as 232).
struct SystemCodes {
  // Kept as text because the codes are joined onto the I/O error message. Codes() fills the three
  // members by position, so changing their order here would swap codes without a compile error.
  std::string disk_full;
  std::string read_of_directory;
  std::string broken_pipe;
};

// Chosen at run time by the kind of program under test, not by the platform this test was compiled
// for.
SystemCodes Codes() {
  if (testing_support::WindowsProgram()) return {"112", "1", "233"};
  return {"28", "21", "32"};
}

// Wine puts files of its own on descriptors that are closed when it starts, so
// the Windows program never finds its standard handles missing that way;
// win32_std_handles_test starts it without them instead.
bool ClosesADescriptor(const FaultCase& c) {
  return c.stdin_kind == StdinKind::kClosed || c.stdout_kind == StdoutKind::kClosed;
}

TEST(EndToEndFaults, BrokenStreams) {
  // Forty items and no capacity line: a much longer dialogue than the three lines of the
  // final-write row, for meeting the broken pipe before the end.
  std::string many_items = "40\n";
  for (int i = 0; i < 40; ++i) many_items += "1 1\n";
  const SystemCodes codes = Codes();
  const FaultCase cases[] = {
      {"stdin_closed", StdinKind::kClosed, StdoutKind::kFile, "", kCountPrompt, Report("EInOutError", "I/O error 104")},
      {"stdout_closed", StdinKind::kFile, StdoutKind::kClosed, "1\n", "", Report("EInOutError", "I/O error 105")},
      {"stdout_full", StdinKind::kFile, StdoutKind::kDevFull, "1\n", "", Report("EInOutError", "I/O error " + codes.disk_full)},
      {"stdin_directory", StdinKind::kDirectory, StdoutKind::kFile, "", kCountPrompt,
       Report("EInOutError", "I/O error " + codes.read_of_directory)},
      // Everything is still buffered when the run ends: the final write is
      // the one that fails, and the run must not claim success.
      {"broken_pipe_at_final_write", StdinKind::kFile, StdoutKind::kBrokenPipe, "1\n3 4\n10\n", "",
       Report("EInOutError", "I/O error " + codes.broken_pipe)},
      {"broken_pipe_mid_dialogue", StdinKind::kFile, StdoutKind::kBrokenPipe, many_items, "",
       Report("EInOutError", "I/O error " + codes.broken_pipe)},
  };
  for (const FaultCase& c : cases) {
    // Leaves out just this row; GTEST_SKIP would end the test and lose the rows that follow.
    if (testing_support::WindowsProgram() && ClosesADescriptor(c)) continue;
    SCOPED_TRACE(c.name);
    RunOptions options;
    options.input = c.input;
    options.stdin_kind = c.stdin_kind;
    options.stdout_kind = c.stdout_kind;
    const RunOutcome r = RunKnapsack(options);
    // The closed, full and broken outputs have no expected text, so there the run is judged by its
    // report and exit code alone.
    if (c.stdout_kind == StdoutKind::kFile) {
      EXPECT_EQ(r.out, c.out);
    }
    // Standard error stays usable in each row, so the report must arrive even when standard output
    // is what failed.
    EXPECT_EQ(testing_support::MaskAddress(r.err), c.err);
    EXPECT_EQ(r.exit_code, 1);
    // On Linux, writing to a pipe without a reader raises SIGPIPE, which kills a process by
    // default. The broken pipe rows want the failed write reported as an I/O error instead.
    EXPECT_EQ(r.signal, 0);
  }
}

}  // namespace

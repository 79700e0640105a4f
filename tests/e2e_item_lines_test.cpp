// The built program on large inputs from a file, read ahead and parsed in
// batches on several threads, against the same input from a pipe, read with
// 128-byte refills one statement after another: stdout, stderr (address
// masked) and the exit code, byte for byte.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace {

using testing_support::RunKnapsack;
using testing_support::RunOptions;
using testing_support::RunOutcome;
using testing_support::StdinKind;

// Item lines, one item each (some on two lines), until `bytes`.
std::string Lines(std::mt19937& rng, std::size_t bytes, const std::vector<std::string>& rare, long& items) {
  std::string s;
  for (items = 0; s.size() < bytes; ++items) {
    const unsigned r = rng() % 1000;
    if (r < rare.size()) {
      s += rare[r];
    } else if (r < 950) {
      s += std::to_string(rng() % 1000000 + 1) + " " + std::to_string(rng() % 1000000 + 1) + "\n";
    } else {
      s += std::to_string(rng() % 100000) + "." + std::to_string(rng() % 1000) + "\r\n" +
           std::to_string(rng() % 1000 + 1) + ".5\r\n";
    }
  }
  return s;
}

TEST(EndToEndItemLines, FromAFileAsFromAPipe) {
  std::mt19937 rng(2026);
  const std::vector<std::string> handovers = {"0." + std::string(70, '0') + "5 2\n", "7\n\n  \n9\n"};
  struct Case {
    std::string name;
    std::string input;
  };
  std::vector<Case> cases;
  long items = 0;
  const std::string common = Lines(rng, 3 << 20, handovers, items);
  cases.push_back({"a completed run", std::to_string(items) + "\n" + common + "1000000\n\n"});
  cases.push_back({"the count beyond the input", "100000000\n" + common});
  for (const std::string fault : {"1 0\n", "1,5 2\n", "1e39 1\n", "5 2\x1a"}) {
    cases.push_back({"fault at the first item: " + fault, "100000000\n" + fault + common});
    cases.push_back({"fault at a middle item: " + fault,
                     "100000000\n" + common.substr(0, 1500000) + "\n" + fault + common});
  }
  for (const std::size_t size : {std::size_t{1} << 20, (std::size_t{1} << 20) + 127, (std::size_t{2} << 20) + 1}) {
    cases.push_back({"input ending at byte " + std::to_string(size), ("100000000\n" + common).substr(0, size)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    options.input = c.input;
    options.stdin_kind = StdinKind::kFile;
    const RunOutcome from_file = RunKnapsack(options);
    options.stdin_kind = StdinKind::kPipe;
    const RunOutcome from_pipe = RunKnapsack(options);
    ASSERT_FALSE(from_file.timed_out);
    EXPECT_EQ(from_file.exit_code, from_pipe.exit_code);
    EXPECT_EQ(testing_support::MaskAddress(from_file.err), testing_support::MaskAddress(from_pipe.err));
    EXPECT_EQ(from_file.out.size(), from_pipe.out.size());
    EXPECT_TRUE(from_file.out == from_pipe.out) << "stdout differs";
  }
}

}  // namespace

// The built program with 10^6 nearly ordered kinds under address-space limits
// just above the least that holds the table: the ordering's helper memory
// can then not be had, and every run still ends within seconds with the
// exact result or the table's EOutOfMemory.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/expected_text.h"
#include "tests/support/run_program.h"

namespace {

using testing_support::Report;
using testing_support::RunKnapsack;
using testing_support::RunOptions;
using testing_support::RunOutcome;

constexpr std::uint64_t kStep = std::uint64_t{1} << 18;  // a quarter of a MiB

// 10^6 kinds, value k and weight 1 for the k-th, ascending but for the
// pairs exchanged at `swaps`; capacity 1000.
std::string NearlyOrderedInput(const std::vector<std::int32_t>& swaps) {
  const std::int32_t n = 1000000;
  std::vector<std::int32_t> values(static_cast<std::size_t>(n) + 1);
  for (std::int32_t k = 1; k <= n; ++k) values[k] = k;
  for (const std::int32_t at : swaps) std::swap(values[at], values[at + 1]);
  std::string input = std::to_string(n) + "\n";
  input.reserve(static_cast<std::size_t>(n) * 10);
  for (std::int32_t k = 1; k <= n; ++k) input += std::to_string(values[k]) + " 1\n";
  input += "1000\n\n";
  return input;
}

RunOutcome RunLimited(const std::string& input, std::uint64_t limit) {
  RunOptions options;
  options.input = input;
  options.address_space_limit = limit;
  options.timeout_seconds = 30;
  return RunKnapsack(options);
}

// Whether an address-space limit lets the program run at all here (not under
// a runner, nor under a sanitizer whose shadow memory exceeds any such limit).
bool SmallRunFitsIn(std::uint64_t limit) {
  if (testing_support::UnderRunner()) return false;
  RunOptions options;
  options.input = "1\n3 4\n10\n\n";
  options.address_space_limit = limit;
  return RunKnapsack(options).exit_code == 0;
}

TEST(EndToEndOrderingMemory, NearlyOrderedKindsEndWithinSecondsJustAboveTheTable) {
  if (!SmallRunFitsIn(std::uint64_t{64} << 20)) GTEST_SKIP() << "no address-space limit here";
  const std::vector<std::pair<const char*, std::vector<std::int32_t>>> shapes = {
      {"one pair exchanged in the middle", {500000}},
      {"30 pairs exchanged", {17, 33333, 66666, 99999, 133332, 166665, 199998, 233331, 266664, 299997,
                              333330, 366663, 399996, 433329, 466662, 499995, 533328, 566661, 599994,
                              633327, 666660, 699993, 733326, 766659, 799992, 833325, 866658, 899991,
                              933324, 999990}},
  };
  for (const auto& [name, swaps] : shapes) {
    SCOPED_TRACE(name);
    const std::string input = NearlyOrderedInput(swaps);
    const RunOutcome full = RunLimited(input, 0);
    ASSERT_EQ(full.exit_code, 0) << full.err;
    // The least limit, in quarter MiB, that holds the 16 MB table; below it
    // the table's own fault.
    std::uint64_t limit = std::uint64_t{16} << 20;
    for (;; limit += kStep) {
      ASSERT_LT(limit, std::uint64_t{64} << 20) << "no limit up to 64 MiB lets the run end";
      const RunOutcome r = RunLimited(input, limit);
      ASSERT_FALSE(r.timed_out) << limit;
      if (r.exit_code == 0) break;
      ASSERT_EQ(r.exit_code, 1) << limit;
      EXPECT_EQ(testing_support::MaskAddress(r.err), Report("EOutOfMemory", "Out of memory")) << limit;
    }
    // From there on through the helper memory's threshold, in quarter MiB.
    for (int step = 0; step < 12; ++step, limit += kStep) {
      SCOPED_TRACE(::testing::Message() << "limit " << limit << " bytes");
      const auto start = std::chrono::steady_clock::now();
      const RunOutcome r = RunLimited(input, limit);
      const auto seconds =
          std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
      ASSERT_FALSE(r.timed_out);
      EXPECT_LT(seconds, 10);
      EXPECT_EQ(r.signal, 0);
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(r.out == full.out) << "the output differs from the unlimited run's";
    }
  }
}

}  // namespace

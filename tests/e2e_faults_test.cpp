// The built program in hostile surroundings: too little address space, the
// largest table, a writer that trickles its input in, and inputs made to
// break it. Whatever happens, a run ends by itself with exit code 0 or 1.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/fake_console.h"
#include "tests/support/expected_text.h"
#include "tests/support/run_program.h"

namespace {

using testing_support::Announcement;
using testing_support::kCapacityPrompt;
using testing_support::kCountPrompt;
using testing_support::kItemPrompt;
using testing_support::Report;
using testing_support::RunKnapsack;
using testing_support::RunOptions;
using testing_support::RunOutcome;
using testing_support::StdinKind;
using testing_support::StdoutKind;

// Set by the build: a sanitizer's shadow memory alone exceeds any such limit.
constexpr bool kSanitized = KNAPSACK_SANITIZED != 0;

bool AddressSpaceCanBeLimited() { return !kSanitized && !testing_support::UnderRunner(); }

TEST(EndToEndMemory, TableBeyondTheAddressSpaceIsOutOfMemory) {
  if (!AddressSpaceCanBeLimited()) GTEST_SKIP() << "no address-space limit here";
  struct Case {
    const char* count;
  };
  // 1.6 GB and 2 GB tables: neither fits in 512 MiB of address space.
  for (const Case& c : {Case{"100000000"}, Case{"134217726"}}) {
    SCOPED_TRACE(c.count);
    RunOptions options;
    options.input = std::string(c.count) + "\n1 1\n1\n";
    options.address_space_limit = std::uint64_t{512} << 20;
    const RunOutcome r = RunKnapsack(options);
    EXPECT_EQ(r.out, kCountPrompt);  // the announcement is not written
    EXPECT_EQ(testing_support::MaskAddress(r.err), Report("EOutOfMemory", "Out of memory"));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.signal, 0);
  }
}

TEST(EndToEndMemory, SmallTableFitsUnderTheSameLimit) {
  if (!AddressSpaceCanBeLimited()) GTEST_SKIP() << "no address-space limit here";
  RunOptions options;
  options.input = "1\n3 4\n10\n\n";
  options.address_space_limit = std::uint64_t{512} << 20;
  const RunOutcome r = RunKnapsack(options);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
}

TEST(EndToEndMemory, LargestTableIsSizedAndTheFirstItemFails) {
  // 134217727 elements of 16 bytes: the largest block the size rule allows.
  // Its pages are never touched, so the run is quick, and end of input gives
  // 0/0 for the first item.
  RunOptions options;
  options.input = "134217726\n";
  options.timeout_seconds = 120;
  const RunOutcome r = RunKnapsack(options);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.out, kCountPrompt + Announcement("134217726") + kItemPrompt);
  EXPECT_EQ(testing_support::MaskAddress(r.err), Report("EInvalidOp", "Invalid floating point operation"));
  EXPECT_EQ(r.exit_code, 1);
}

TEST(EndToEndSlowWriter, TrickledInputGivesTheSameRunAsAFile) {
  const std::string inputs[] = {
      "2\r\n10 5\r\n4 3\r\n13\r\n\r\n",
      "3 10 20\n4 2\n2 1\n3 3\n3\nbye\n",
      "1\r7 7\n10 5\n13\n",
      "2\n10\n5\n4\t3\n\n\n13\n",
      "1\n1e39 1\n",
      "1\nabc\n\n2\n",
      "2\n10 5\x1a\n4 3\n13\n",
  };
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    RunOptions file;
    file.input = input;
    const RunOutcome expected = RunKnapsack(file);
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}}) {
      SCOPED_TRACE(chunk);
      RunOptions slow = file;
      slow.stdin_kind = StdinKind::kSlowPipe;
      slow.slow_chunk_bytes = chunk;
      slow.slow_delay_ms = 3;
      for (const StdoutKind out : {StdoutKind::kFile, StdoutKind::kPipe}) {
        slow.stdout_kind = out;
        const RunOutcome r = RunKnapsack(slow);
        EXPECT_EQ(r.out, expected.out);
        EXPECT_EQ(testing_support::MaskAddress(r.err), testing_support::MaskAddress(expected.err));
        EXPECT_EQ(r.exit_code, expected.exit_code);
      }
    }
  }
}

TEST(EndToEndSlowWriter, NonBlockingStreamsWaitInsteadOfFailing) {
  // A parent may hand over its descriptors in non-blocking mode: a read with
  // nothing there yet must wait for the writer, not fail with EAGAIN.
  RunOptions file;
  file.input = "2\r\n10 5\r\n4 3\r\n13\r\n\r\n";
  const RunOutcome expected = RunKnapsack(file);
  RunOptions slow = file;
  slow.stdin_kind = StdinKind::kSlowPipe;
  slow.slow_delay_ms = 5;
  slow.nonblocking = true;
  for (const StdoutKind out : {StdoutKind::kFile, StdoutKind::kPipe}) {
    slow.stdout_kind = out;
    const RunOutcome r = RunKnapsack(slow);
    EXPECT_EQ(r.out, expected.out);
    EXPECT_EQ(testing_support::MaskAddress(r.err), "");
    EXPECT_EQ(r.exit_code, 0);
  }
}

// ---- Hostile inputs -----------------------------------------------------------

const char* const kHostileTokens[] = {
    "-2147483648", "-2", "-1", "0", "1", "2", "3", "134217726", "134217727", "2147483647", "2147483648",
    "$FFFFFFFF", "-$FFFFFFFF", "0x7FFFFFFF", "x", "$", "0x", "--1", "+", "-", ".", "E5", "1e", "1e+",
    "1e5120", "-1e5120", "1e-5120", "1e4933", "1e4932", "1e39", "-1e39", "3.4028235e38", "1e2147483647",
    "1e-2147483649", "1e99999999999999999999", "1,5", "1.2.3", "INF", "NAN", "0", "-0", "1e-45", "5", "7",
    "1000000", "-1000000", "0.01", "-0.5", "99.995", "\x80\xff", "\xc0\xe1",
};
const char* const kHostileSeparators[] = {" ", "\t", "\n", "\r\n", "\r", "\n\n", "\x01", "\x1f", "\x7f",
                                          "\x00", "\x1a", " \r \n"};

std::string HostileInput(std::mt19937_64& rng) {
  std::string s;
  switch (rng() % 4) {
    case 0: {  // random bytes
      const std::size_t n = rng() % 400;
      for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(rng());
      break;
    }
    case 1: {  // long tokens
      const std::size_t n = 1 + rng() % 3;
      for (std::size_t i = 0; i < n; ++i) {
        s += std::string(1 + rng() % 200, static_cast<char>("09.e-x"[rng() % 6]));
        s += kHostileSeparators[rng() % std::size(kHostileSeparators)];
      }
      break;
    }
    default: {  // a dialogue of hostile tokens
      const std::size_t n = rng() % 12;
      for (std::size_t i = 0; i < n; ++i) {
        s += kHostileTokens[rng() % std::size(kHostileTokens)];
        const char* sep = kHostileSeparators[rng() % std::size(kHostileSeparators)];
        s.append(sep, *sep == '\0' ? 1 : std::char_traits<char>::length(sep));
      }
      break;
    }
  }
  return s;
}

TEST(EndToEndHostile, EveryRunEndsWithExitCodeZeroOrOne) {
  std::mt19937_64 rng(1251);
  for (int i = 0; i < 1000; ++i) {
    RunOptions options;
    options.input = HostileInput(rng);
    options.stdin_kind = i % 3 == 0 ? StdinKind::kPipe : StdinKind::kFile;
    options.stdout_kind = i % 5 == 0 ? StdoutKind::kPipe : StdoutKind::kFile;
    options.nonblocking = i % 7 == 0;
    options.timeout_seconds = 60;
    const RunOutcome r = RunKnapsack(options);
    SCOPED_TRACE("input #" + std::to_string(i) + ": \"" + options.input + "\"");
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.signal, 0);
    ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 1) << r.exit_code;
    EXPECT_EQ(r.out.compare(0, kCountPrompt.size(), kCountPrompt), 0);
    if (r.exit_code == 0) {
      EXPECT_EQ(r.err, "");
      EXPECT_NE(r.out.find(kCapacityPrompt), std::string::npos);
    } else {
      EXPECT_EQ(r.err.compare(0, 10, "Exception "), 0) << r.err;
    }
  }
}

}  // namespace

// Reading a regular file ahead in large blocks, against 128-byte refills of
// the same file: every token, I/O result and fault must be the same, and the
// file offset given back at the end must be where 128-byte refills leave it;
// and the read-ahead bytes offered to a bulk reader and their consumption.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/run.h"
#include "console/io_result.h"
#include "console/text_input.h"
#include "console/text_output.h"
#include "tests/support/fake_console.h"
#include "tests/support/input_ops.h"
#include "platform/platform.h"
#include "tests/support/pools.h"

namespace {

using testing_support::AllCoresDialogue;

using console::SetIoResult;
using console::TextInput;
using testing_support::FakeFileInput;

constexpr int kBadReadCode = FakeFileInput::kBadReadCode;

using testing_support::Op;

// Where a file's offset stands after a release.
std::string Perform(TextInput& input, Op op, const FakeFileInput& file) {
  return testing_support::Perform(input, op,
                                  [&file] { return "at " + std::to_string(static_cast<long long>(file.offset)); });
}

struct FileRun {
  std::string content;
  std::int64_t start = 0;
  std::int64_t bad_byte = -1;
  bool short_before_bad = false;
  std::size_t read_ahead_size = TextInput::kReadAheadSize;
  std::size_t read_ahead_most = 0;  // above the size: the blocks may grow to this
};

/// Runs `ops` on the file; the offset at the end of the run is recorded by a
/// final release.
std::vector<std::string> RunFile(const FileRun& setup, const std::vector<Op>& ops, bool seekable,
                             bool seek_fails = false) {
  FakeFileInput file(setup.content, setup.start, seekable);
  file.bad_byte = setup.bad_byte;
  file.short_before_bad = setup.short_before_bad;
  file.seek_fails = seek_fails;
  TextInput input(file, setup.read_ahead_size);
  input.AllowLargerReadAhead(setup.read_ahead_most);
  std::vector<std::string> outcomes;
  for (const Op op : ops) outcomes.push_back(Perform(input, op, file));
  outcomes.push_back(Perform(input, Op::kRelease, file));
  if (!seekable) {
    for (const std::size_t request : file.requests) EXPECT_LE(request, TextInput::kBufferSize);
  }
  return outcomes;
}

void ExpectSameAsSmallRefills(const FileRun& setup, const std::vector<Op>& ops) {
  const std::vector<std::string> small = RunFile(setup, ops, false);
  const std::vector<std::string> ahead = RunFile(setup, ops, true);
  ASSERT_EQ(small.size(), ahead.size());
  for (std::size_t k = 0; k < small.size(); ++k) {
    SCOPED_TRACE("operation " + std::to_string(k));
    ASSERT_EQ(small[k], ahead[k]);
  }
}

class ReadAhead : public ::testing::Test {
 protected:
  void SetUp() override { SetIoResult(0); }
  void TearDown() override { SetIoResult(0); }
};

// The offsets that 128-byte refills leave, worked out by hand; both ways of
// reading must give them.
TEST_F(ReadAhead, GivesBackTheOffsetOfSmallRefills) {
  const std::string rest(1000, 'z');
  struct Case {
    const char* name;
    std::string content;
    std::int64_t start;
    std::vector<Op> ops;
    std::int64_t offset;
  };
  const std::vector<Case> cases = {
      {"nothing read", "5\n" + rest, 0, {}, 0},
      {"one refill", "5\n" + rest, 0, {Op::kInteger, Op::kDiscard}, 128},
      {"from a later start", "junk" "5\n" + rest, 4, {Op::kInteger, Op::kDiscard}, 132},
      {"the byte after a token starts a new refill", std::string(127, ' ') + "9 " + rest, 0,
       {Op::kInteger}, 256},
      {"a token stopped by its limit reads no further", std::string(96, ' ') + std::string(32, '1') + rest, 0,
       {Op::kInteger}, 128},
      {"a real token stopped by its limit too", std::string(64, ' ') + std::string(64, '2') + rest, 0,
       {Op::kReal}, 128},
      {"a CR at the end of a refill looks at the next", std::string(126, ' ') + "7\r\n" + rest, 0,
       {Op::kInteger, Op::kDiscard}, 256},
      {"bytes after a 0x1A in its refill count", std::string(200, ' ') + "3\x1A" + rest, 0,
       {Op::kInteger, Op::kInteger, Op::kDiscard}, 256},
      {"a 0x1A at the start of a refill", std::string(127, ' ') + "3\x1A" + rest, 0,
       {Op::kInteger, Op::kInteger}, 256},
      {"end of file", "1 2\n3", 0, {Op::kInteger, Op::kDiscard, Op::kInteger, Op::kDiscard, Op::kReal}, 5},
      {"end of file on a refill boundary", std::string(255, ' ') + "4", 0, {Op::kInteger, Op::kReal}, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool seekable : {false, true}) {
      for (const std::size_t block : {std::size_t{128}, std::size_t{256}, TextInput::kReadAheadSize}) {
        SCOPED_TRACE(seekable ? "read ahead by " + std::to_string(block) : "128-byte refills");
        FileRun setup{c.content, c.start};
        setup.read_ahead_size = block;
        const std::vector<std::string> outcomes = RunFile(setup, c.ops, seekable);
        EXPECT_EQ(outcomes.back(), "release at " + std::to_string(c.offset) + " io 0");
      }
    }
  }
}

TEST_F(ReadAhead, OnlyARegularFileIsReadInLargeBlocks) {
  const std::string content = "3\n" + std::string(3 << 20, ' ') + "1 2\n";
  for (const bool seekable : {false, true}) {
    SCOPED_TRACE(seekable ? "regular file" : "pipe");
    FakeFileInput file(content, 0, seekable);
    TextInput input(file);
    EXPECT_EQ(input.ReadInteger(), 3);
    input.DiscardLine();
    EXPECT_EQ(input.ReadReal(), 1.0L);
    const std::size_t largest = *std::max_element(file.requests.begin(), file.requests.end());
    if (seekable) {
      EXPECT_EQ(largest, TextInput::kReadAheadSize);
      EXPECT_LE(file.requests.size(), 5u);  // three blocks and a bit
    } else {
      EXPECT_EQ(largest, TextInput::kBufferSize);
    }
  }
}

TEST_F(ReadAhead, ReadingGoesOnAfterTheRelease) {
  const FileRun setup{"1 2 3\n4 5 6\n" + std::string(300, ' ') + "7 8\r\n9", 0};
  const std::vector<Op> ops = {Op::kReal, Op::kRelease, Op::kReal, Op::kDiscard, Op::kRelease, Op::kReal,
                               Op::kReal, Op::kReal, Op::kRelease, Op::kDiscard, Op::kReal, Op::kReal};
  ExpectSameAsSmallRefills(setup, ops);
}

// A bad byte fails every read that would deliver it: the failure must show at
// the same operation as with 128-byte refills, with the same offset after.
TEST_F(ReadAhead, AFailedReadShowsWhereASmallRefillMeetsIt) {
  std::string content;
  for (int k = 0; k < 400; ++k) content += std::to_string(k) + " " + std::to_string(k * 7) + ".5\n";
  const std::vector<Op> ops(900, Op::kReal);
  for (const std::int64_t bad : {0, 1, 127, 128, 129, 1000, 2047, 2048, 3000}) {
    for (const bool short_before_bad : {false, true}) {
      for (const std::size_t block : {std::size_t{128}, std::size_t{384}, std::size_t{1024}}) {
        SCOPED_TRACE("bad byte " + std::to_string(bad) + (short_before_bad ? ", short read first" : "") +
                     ", block " + std::to_string(block));
        FileRun setup{content, 0, bad, short_before_bad, block};
        ExpectSameAsSmallRefills(setup, ops);
      }
    }
  }
}

TEST_F(ReadAhead, AnOffsetThatCannotBeSetChangesNoResult) {
  const FileRun setup{"2\n1 2\n3 4\n" + std::string(500, '\n') + "5 6", 0, -1, false, 256};
  const std::vector<Op> ops = {Op::kInteger, Op::kDiscard, Op::kReal, Op::kReal, Op::kDiscard,
                               Op::kRelease, Op::kReal, Op::kReal, Op::kDiscard, Op::kReal};
  std::vector<std::string> small = RunFile(setup, ops, false);
  std::vector<std::string> ahead = RunFile(setup, ops, true, true);
  // Only the releases' offsets may differ.
  for (std::size_t k = 0; k < small.size(); ++k) {
    if (small[k].starts_with("release")) continue;
    SCOPED_TRACE("operation " + std::to_string(k));
    EXPECT_EQ(small[k], ahead[k]);
  }
}

// The whole program gives the offset back at the end of every run, also one
// that ends through a fault: what follows the run in the file is the same as
// after 128-byte refills, and so are the output and the exit code.
TEST_F(ReadAhead, EveryRunEndGivesTheOffsetBack) {
  std::string many = "300\n";
  for (int k = 1; k <= 300; ++k) many += std::to_string(k) + " " + std::to_string(k % 7 + 1) + ".25\n";
  const std::string tail = "\n" + std::string(700, 't');
  struct Case {
    const char* name;
    std::string input;
    std::int64_t bad_byte = -1;
  };
  const std::vector<Case> cases = {
      {"a completed run", many + "100\npause\n" + tail},
      {"end of input at the capacity", many},
      {"a zero weight", "2\n1 0\n" + tail},
      {"both zero", "1\n0 0\n" + tail},
      {"a value beyond the single range", "3\n1 2\n1e39 1\n" + tail},
      {"a malformed count", "3x\n" + tail},
      {"a count beyond the table", "134217727\n" + tail},
      {"a malformed capacity", many + "1,5\n" + tail},
      {"a failed read", many + "100\npause\n" + tail, 2500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string results[2];
    for (const bool seekable : {false, true}) {
      FakeFileInput file(c.input, 0, seekable);
      file.bad_byte = c.bad_byte;
      testing_support::FakeOutput output_device;
      testing_support::FakeErrorSink error;
      testing_support::FakeProcess process;
      TextInput input(file);
      console::TextOutput output(output_device);
      app::Console console{input, output};
      const int exit_code = app::RunProgram(console, error, process, AllCoresDialogue());
      SetIoResult(0);
      results[seekable] = "exit " + std::to_string(exit_code) + ", offset " + std::to_string(file.offset) +
                          ", output " + output_device.bytes;
    }
    EXPECT_EQ(results[0], results[1]);
  }
}

// Generated inputs aimed at the refill boundaries: tokens of every length up
// to past both limits, blank runs, CR without LF, a rare 0x1A, values that
// overflow while scaling, all read from a random start with random blocks.
class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  std::string Content() {
    std::string s;
    const int pieces = Pick(0, 300);
    for (int k = 0; k < pieces; ++k) {
      s += Token();
      s += Separator();
    }
    return s;
  }

  std::vector<Op> Ops() {
    std::vector<Op> ops;
    const int n = Pick(0, 500);
    for (int k = 0; k < n; ++k) {
      const int r = Pick(0, 99);
      ops.push_back(r < 60 ? Op::kReal : r < 75 ? Op::kInteger : r < 99 ? Op::kDiscard : Op::kRelease);
    }
    return ops;
  }

  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

 private:
  std::string Digits(int n) {
    std::string s;
    for (int k = 0; k < n; ++k) s += static_cast<char>('0' + Pick(0, 9));
    return s;
  }

  std::string Token() {
    switch (Pick(0, 11)) {
      case 0: return Digits(Pick(1, 9));
      case 1: return "-" + Digits(Pick(1, 6)) + "." + Digits(Pick(0, 6));
      case 2: return Digits(Pick(25, 80));  // past both limits
      case 3: return Digits(Pick(1, 3)) + "e" + std::to_string(Pick(-6000, 6000));
      case 4: return "1e4933";  // overflows while scaling
      case 5: return "$" + Digits(Pick(1, 8));
      case 6: return "1,5";
      case 7: return std::string(Pick(1, 70), '\xE9');
      default: return Digits(Pick(1, 7)) + "." + Digits(Pick(1, 4));
    }
  }

  std::string Separator() {
    switch (Pick(0, 40)) {
      case 0: return std::string(Pick(1, 300), ' ');
      case 1: return "\r";
      case 2: return "\r\r\n";
      case 3: return "\t\x01";
      case 4: return std::string(Pick(1, 200), '\n');
      case 5: return Pick(0, 20) == 0 ? "\x1A" : " ";
      default: return Pick(0, 2) == 0 ? "\n" : Pick(0, 1) == 0 ? "\r\n" : " ";
    }
  }

  std::mt19937 rng_;
};

TEST_F(ReadAhead, GeneratedRunsMatchSmallRefills) {
  Generator gen(20261222);
  for (int run = 0; run < 3000; ++run) {
    FileRun setup;
    const std::string prefix(static_cast<std::size_t>(gen.Pick(0, 300)), '#');
    setup.content = prefix + gen.Content();
    setup.start = static_cast<std::int64_t>(prefix.size());
    setup.read_ahead_size = TextInput::kBufferSize * static_cast<std::size_t>(gen.Pick(1, 12));
    if (gen.Pick(0, 1) == 0) setup.read_ahead_most = setup.read_ahead_size * static_cast<std::size_t>(gen.Pick(2, 9));
    if (gen.Pick(0, 4) == 0) {
      setup.bad_byte = gen.Pick(0, static_cast<int>(setup.content.size()) + 10);
      setup.short_before_bad = gen.Pick(0, 1) == 1;
    }
    SCOPED_TRACE("run " + std::to_string(run));
    ExpectSameAsSmallRefills(setup, gen.Ops());
    if (HasFatalFailure()) return;
  }
}

// ---- Reading ahead: the bytes and their consumption ---------------------------

// After the bytes consumed, the offset given back is the end of the 128-byte
// portion holding the last of them (at least the one the first line took),
// and the bytes offered next are those right after them, across blocks: of
// one size, and of blocks that grow from 256 bytes to 1024 as each is used
// up (the bytes offered after an item ending right at a block's end come
// from the next, larger, block).
TEST(ReadAheadBytes, ConsumingLeavesThePortionsOfSmallRefills) {
  std::string content = "x\n";
  for (int i = 0; content.size() < 3000; ++i) content += static_cast<char>('a' + i % 26);
  content[2999] = '\x1a';  // it and what follows are never offered
  struct Case {
    std::size_t consumed;  // after the first line's 2 bytes
    std::int64_t offset;
  };
  const std::vector<Case> cases = {
      {0, 128},     {1, 128},     {126, 128},   {127, 256},   {254, 256},   {255, 384},
      {766, 768},   {767, 896},   {1021, 1024}, {1022, 1024}, {1023, 1152}, {1790, 1792},
      {2046, 2048}, {2047, 2176}, {2997, 3000},
  };
  for (const bool growing : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE("consumed " + std::to_string(c.consumed) + (growing ? ", growing blocks" : ""));
      FakeFileInput file(content, 0, true);
      console::TextInput input(file, growing ? 256 : 1024);
      input.AllowLargerReadAhead(1024);
      input.DiscardLine();
      std::size_t at = 2;
      while (at < 2 + c.consumed) {
        const std::span<const std::uint8_t> bytes = input.ReadAheadBytes();
        ASSERT_FALSE(bytes.empty());
        ASSERT_EQ(bytes[0], static_cast<std::uint8_t>(content[at])) << "at " << at;
        ASSERT_LE(at + bytes.size(), 2999u);
        const std::size_t n = std::min(2 + c.consumed - at, bytes.size());
        input.ConsumeReadAhead(n);
        at += n;
      }
      const std::span<const std::uint8_t> next = input.ReadAheadBytes();
      if (at < 2999) {
        ASSERT_FALSE(next.empty());
        EXPECT_EQ(next[0], static_cast<std::uint8_t>(content[at]));
      } else {
        EXPECT_TRUE(next.empty());
      }
      input.ReleaseReadAhead();
      EXPECT_EQ(file.offset, c.offset);
      EXPECT_EQ(console::IoResult(), 0);
    }
  }
}

TEST(ReadAheadBytes, NoneFromAPipe) {
  FakeFileInput file("x\n1 2\n", 0, false);
  console::TextInput input(file);
  input.DiscardLine();
  EXPECT_TRUE(input.ReadAheadBytes().empty());
}

}  // namespace

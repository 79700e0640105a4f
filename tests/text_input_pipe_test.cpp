// Reading a pipe ahead by looking into it, against 128-byte reads of the same
// pipe under the same timing: every token, I/O result, fault and output must
// be the same, and the bytes left in the pipe those 128-byte reads leave.
#include <gtest/gtest.h>

#include <cstdio>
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

using console::IoResult;
using console::SetIoResult;
using console::TextInput;
using testing_support::FakePipe;
using Chunk = FakePipe::Chunk;

constexpr int kBadReadCode = 5;

struct PipeSetup {
  std::string held;           // in the pipe before the run
  std::vector<Chunk> writes;  // arriving later, one per read that finds the pipe empty
  std::size_t read_ahead_size = TextInput::kReadAheadSize;
  std::size_t look_limit = SIZE_MAX;
};

FakePipe MakePipe(const PipeSetup& setup, bool can_look) {
  FakePipe pipe(setup.held, setup.writes);
  pipe.can_look = can_look;
  pipe.look_limit = setup.look_limit;
  return pipe;
}

/// The whole program over the pipe: exit code, output, and what is left in
/// the pipe afterwards.
std::string RunProgramOn(FakePipe& pipe, std::size_t read_ahead_size) {
  testing_support::FakeOutput output_device;
  testing_support::FakeErrorSink error;
  testing_support::FakeProcess process;
  // The run installs its own before-wait hook (the held-back output); the
  // hook's timing is checked on the input alone, by ExpectSameAs128ByteReads.
  TextInput input(pipe, read_ahead_size);
  console::TextOutput output(output_device);
  app::Console console{input, output};
  const int exit_code = app::RunProgram(console, error, process, AllCoresDialogue());
  SetIoResult(0);
  return "exit " + std::to_string(exit_code) + ", left " + pipe.held + ", output " + output_device.bytes +
         ", report " + error.bytes;
}

using testing_support::Op;

// What a pipe holds after a release.
std::string Perform(TextInput& input, Op op, const FakePipe& pipe) {
  return testing_support::Perform(input, op, [&pipe] { return "with " + std::to_string(pipe.held.size()) + " left"; });
}

// Tells the pipe when the input says a refill may wait.
struct PipeWaits final : console::RefillWaits {
  explicit PipeWaits(FakePipe& p) : pipe(p) {}
  void BeforeRefillMayWait() override { pipe.BeforeWait(); }
  FakePipe& pipe;
};

std::vector<std::string> RunOps(FakePipe& pipe, const std::vector<Op>& ops, std::size_t read_ahead_size) {
  TextInput input(pipe, read_ahead_size);
  PipeWaits waits(pipe);
  input.SetWaits(&waits);
  std::vector<std::string> outcomes;
  for (const Op op : ops) outcomes.push_back(Perform(input, op, pipe));
  outcomes.push_back(Perform(input, Op::kRelease, pipe));
  input.SetWaits(nullptr);
  return outcomes;
}

void ExpectSameAs128ByteReads(const PipeSetup& setup, const std::vector<Op>& ops) {
  FakePipe reference = MakePipe(setup, false);
  FakePipe looked = MakePipe(setup, true);
  const std::vector<std::string> small = RunOps(reference, ops, setup.read_ahead_size);
  const std::vector<std::string> ahead = RunOps(looked, ops, setup.read_ahead_size);
  ASSERT_EQ(small.size(), ahead.size());
  for (std::size_t k = 0; k < small.size(); ++k) {
    SCOPED_TRACE("operation " + std::to_string(k));
    ASSERT_EQ(small[k], ahead[k]);
  }
  EXPECT_EQ(looked.held, reference.held);
  EXPECT_EQ(looked.unannounced_waits, 0);
}

class PipeLookAhead : public ::testing::Test {
 protected:
  void SetUp() override { SetIoResult(0); }
  void TearDown() override { SetIoResult(0); }
};

std::string ManyItems(int count) {
  std::string s = std::to_string(count) + "\n";
  for (int k = 1; k <= count; ++k) s += std::to_string(k) + " " + std::to_string(k % 7 + 1) + ".25\n";
  return s;
}

// A pipe filled before the run: the run takes exactly up to the end of the
// 128-byte portion holding the last byte it examined, by a handful of reads.
TEST_F(PipeLookAhead, PrefilledPipeKeepsWhatFollowsTheLastPortion) {
  const std::string many = ManyItems(300);
  const std::string tail = "\n" + std::string(700, 't');
  struct Case {
    const char* name;
    std::string input;
  };
  const std::vector<Case> cases = {
      {"a completed run", many + "100\npause\n" + tail},
      {"end of input at the capacity", many},
      {"a zero weight", "2\n1 0\n" + tail},
      {"a malformed count", "3x\n" + tail},
      {"a count beyond the table", "134217727\n" + tail},
      {"a malformed capacity", many + "1,5\n" + tail},
      {"a mark after the count", "3\x1A" + tail},
      {"a mark among the items", many.substr(0, 2000) + "\x1A" + tail},
  };
  for (const Case& c : cases) {
    for (const std::size_t block : {TextInput::kReadAheadSize, std::size_t{256}}) {
      for (const std::size_t limit : {SIZE_MAX, std::size_t{200}}) {
        SCOPED_TRACE(std::string(c.name) + ", block " + std::to_string(block) + ", look limit " +
                     std::to_string(limit));
        FakePipe reference(c.input);
        reference.can_look = false;
        FakePipe looked(c.input);
        looked.look_limit = limit;
        EXPECT_EQ(RunProgramOn(reference, block), RunProgramOn(looked, block));
        EXPECT_LE(looked.reads, 2);  // the last short portion and the end
      }
    }
  }
}

TEST_F(PipeLookAhead, LeftOverWorkedOutByHand) {
  struct Case {
    const char* name;
    std::string input;
    std::size_t left;
  };
  const std::string pad(1000, 'p');
  const std::vector<Case> cases = {
      // "3x" fails at once: the first portion was taken, and only it.
      {"a fault in the first portion", "3x\n" + pad, 1003 - 128},
      // The count's LF is byte 129 (offset 128): the second portion is taken.
      {"a count ending in the second portion", std::string(126, ' ') + "3x\n" + pad, 129 + 1000 - 256},
      {"a mark in the third portion", std::string(300, ' ') + "\x1A" + pad, 1301 - 384},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePipe looked(c.input);
    RunProgramOn(looked, TextInput::kReadAheadSize);
    EXPECT_EQ(looked.held.size(), c.left);
    EXPECT_EQ(looked.reads, 0);
  }
}

// Another reader took bytes between the look and the take: the bytes taken
// are the input from there on, never those looked at, and reading goes on
// with 128-byte reads where the pipe is.
TEST_F(PipeLookAhead, BytesTakenByAnotherReaderAreTheInput) {
  std::string input;
  for (int k = 0; k < 256; ++k) {
    char line[8];
    std::snprintf(line, sizeof line, "%03d\n", k);
    input += line;
  }
  FakePipe pipe(input);
  pipe.stolen_before_take = 100;
  TextInput input_under_test(pipe, 256);
  // The first portion taken holds bytes 100..227 (lines 25 to 56), not the
  // lines 0 to 31 looked at.
  for (int k = 25; k <= 56; ++k) ASSERT_EQ(input_under_test.ReadInteger(), k);
  EXPECT_EQ(pipe.looks, 1);
  EXPECT_EQ(pipe.takes, 1);
  EXPECT_EQ(pipe.reads, 0);
  for (int k = 57; k <= 88; ++k) ASSERT_EQ(input_under_test.ReadInteger(), k);
  EXPECT_EQ(pipe.looks, 1);
  EXPECT_EQ(pipe.reads, 1);
  input_under_test.ReleaseReadAhead();
  EXPECT_EQ(pipe.takes, 1);
  EXPECT_EQ(pipe.held, input.substr(356));
  EXPECT_EQ(IoResult(), 0);
}

// Another reader takes bytes just before one of the run's takes: the run is
// the one on exactly the bytes the program got, whichever take it was (one
// of a batch's, with prompts already out or not, or a portion's).
TEST_F(PipeLookAhead, AnotherReaderAtAnyTakeGivesTheRunOnTheBytesTaken) {
  std::string items = "300\n";
  for (int k = 1; k <= 300; ++k) items += std::to_string(1000 + k) + " " + std::to_string(k % 9 + 1) + "\n";
  items += "2000\n\n" + std::string(400, 't');
  // Blanks before the count move every line against the 128-byte portions,
  // so that some take meets an item whose prompt is out already.
  for (int shift = 0; shift < 128; shift += 3) {
    const std::string input = std::string(static_cast<std::size_t>(shift), ' ') + items;
    for (const std::size_t stolen : {1u, 50u, 700u}) {
      for (int at_take = 1; at_take <= 40; ++at_take) {
        SCOPED_TRACE("shift " + std::to_string(shift) + ", steal " + std::to_string(stolen) + " at take " +
                     std::to_string(at_take));
        FakePipe looked(input);
        looked.stolen_before_take = stolen;
        looked.steal_at_take = at_take;
        const std::string got = RunProgramOn(looked, TextInput::kReadAheadSize);
        if (looked.stolen.empty()) break;  // the run made fewer takes
        std::string taken = input;
        taken.erase(looked.stolen_at, looked.stolen.size());
        FakePipe reference(taken);
        reference.can_look = false;
        const std::string expected = RunProgramOn(reference, TextInput::kReadAheadSize);
        ASSERT_EQ(got.substr(got.find(", output ")), expected.substr(expected.find(", output ")));
        ASSERT_EQ(looked.held, reference.held);
      }
    }
  }
}

// Lines that repeat, so that bytes another reader left still match the look
// at the first position a take compares: a batch is taken in several steps,
// one per write of the prompts, and the bytes are changed, or fewer, at every
// position of the pipe at every step. What the run serves is exactly the
// bytes taken, in order: every item and prompt after the first byte that
// differs comes from the bytes taken, never from those looked at.
TEST_F(PipeLookAhead, BytesChangedAtAnyStepOfABatchAreTheInput) {
  std::string input = "200\n";
  for (int k = 0; k < 200; ++k) input += "1 1\n";
  input += "9\n\n";
  struct Kind {
    const char* name;
    bool steal;  // another reader takes bytes from the front, else one changes
  };
  const auto change = [](char c) { return c == '\n' ? ' ' : '7'; };
  for (const Kind kind : {Kind{"changed", false}, Kind{"fewer", true}}) {
    for (const std::size_t block : {TextInput::kReadAheadSize, std::size_t{256}}) {
      for (int at_take = 1;; ++at_take) {
        bool took = false;
        for (std::size_t offset = 0; offset < input.size(); ++offset) {
          SCOPED_TRACE(std::string(kind.name) + " at take " + std::to_string(at_take) + ", " +
                       std::to_string(offset) + " bytes into the pipe, block " + std::to_string(block));
          FakePipe looked(input);
          std::string taken = input;
          if (kind.steal) {
            looked.stolen_before_take = offset + 1;
            looked.steal_at_take = at_take;
          } else {
            looked.change_at_take = at_take;
            looked.change_offset = offset;
            looked.change = change;
          }
          const std::string got = RunProgramOn(looked, block);
          if (kind.steal && !looked.stolen.empty()) {
            taken.erase(looked.stolen_at, looked.stolen.size());
          } else if (!kind.steal && looked.changed_at != SIZE_MAX) {
            taken[looked.changed_at] = change(taken[looked.changed_at]);
          } else {
            break;  // the pipe held less, or the run made fewer takes
          }
          took = true;
          FakePipe reference(taken);
          reference.can_look = false;
          const std::string expected = RunProgramOn(reference, block);
          ASSERT_EQ(got.substr(got.find(", output ")), expected.substr(expected.find(", output ")));
          ASSERT_EQ(looked.held, reference.held);
        }
        if (!took) break;
      }
    }
  }
}

// Whole runs whose items arrive in pieces that cut lines anywhere, some
// while the pipe is empty, through blocks small enough that the batches'
// block is moved to its start and looked into again many times.
TEST_F(PipeLookAhead, WholeRunsFromAPipeFilledInPiecesMatch128ByteReads) {
  std::mt19937 rng(20261226);
  for (int run = 0; run < 300; ++run) {
    const int count = 50 + static_cast<int>(rng() % 400);
    std::string input = std::to_string(count) + "\n";
    for (int k = 1; k <= count; ++k) {
      // Appended piece by piece: the concatenated form draws a false
      // overlap warning from GCC 12's string copies.
      input += std::to_string(rng() % 5000);
      if (rng() % 9 == 0) {
        input += " 1e0\n";
      } else {
        input += ' ';
        input += std::to_string(rng() % 90 + 1);
        input += '\n';
      }
    }
    input += "777\n\n";
    PipeSetup setup;
    std::size_t at = std::min<std::size_t>(input.size(), rng() % 700);
    setup.held = input.substr(0, at);
    while (at < input.size()) {
      const std::size_t n = std::min<std::size_t>(input.size() - at, 1 + rng() % 900);
      setup.writes.push_back({input.substr(at, n)});
      at += n;
    }
    const std::size_t sizes[] = {256, 512, 1024, 4096};
    setup.read_ahead_size = sizes[rng() % 4];
    SCOPED_TRACE("run " + std::to_string(run) + ", block " + std::to_string(setup.read_ahead_size));
    FakePipe reference = MakePipe(setup, false);
    FakePipe looked = MakePipe(setup, true);
    ASSERT_EQ(RunProgramOn(looked, setup.read_ahead_size), RunProgramOn(reference, setup.read_ahead_size));
  }
}

TEST_F(PipeLookAhead, NoMeansToLookLeaves128ByteReads) {
  const std::string input = ManyItems(40) + "50\n";
  for (const bool unsupported : {true, false}) {
    SCOPED_TRACE(unsupported ? "look unsupported" : "every look sees nothing");
    FakePipe reference(input);
    reference.can_look = false;
    FakePipe looked(input);
    looked.look_unsupported = unsupported;
    looked.look_sees_nothing = !unsupported;
    EXPECT_EQ(RunProgramOn(reference, 256), RunProgramOn(looked, 256));
    EXPECT_EQ(looked.reads, reference.reads);
    EXPECT_EQ(looked.takes, 0);
    if (unsupported) {
      EXPECT_EQ(looked.looks, 1);
    }
  }
}

// Short pipe contents, a writer that pauses, a failed read and the end: the
// look sees too little and the 128-byte read itself decides.
TEST_F(PipeLookAhead, SlowWritersFailuresAndTheEndMeetTheReads) {
  const std::vector<Op> tokens(12, Op::kInteger);
  struct Case {
    const char* name;
    PipeSetup setup;
  };
  const std::vector<Case> cases = {
      {"a byte at a time", {"1", {{"2"}, {" "}, {"3"}, {"4"}, {"\n"}, {"5"}}}},
      {"a failed read between tokens", {"12 ", {{"", kBadReadCode}, {"34\n"}, {"", kBadReadCode}}}},
      {"a failed read inside a token", {"12", {{"", kBadReadCode}, {"34\n"}}}},
      {"end of input after a token", {"7", {{"", 0, true}, {"8"}}}},
      {"whole portions then a pause", {std::string(300, ' ') + "9", {{std::string(130, ' ') + "10 11"}}}},
      {"a mark in a later write", {"1 2 ", {{"3\x1A" "4"}, {"5"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectSameAs128ByteReads(c.setup, tokens);
  }
}

TEST_F(PipeLookAhead, EndOfInputIsFinalAndAsksNoMore) {
  FakePipe pipe("5");
  TextInput input(pipe);
  EXPECT_EQ(input.ReadInteger(), 5);
  EXPECT_EQ(input.ReadInteger(), 0);
  const int reads = pipe.reads;
  const int looks = pipe.looks;
  EXPECT_EQ(input.ReadInteger(), 0);
  input.DiscardLine();
  EXPECT_EQ(pipe.reads, reads);
  EXPECT_EQ(pipe.looks, looks);
  EXPECT_EQ(IoResult(), 0);
}

// 0x1A anywhere in what a look sees: nothing from it on is delivered, and
// the pipe keeps what follows its portion.
TEST_F(PipeLookAhead, EndOfFileMarkInTheLookedAtBytes) {
  const std::vector<Op> ops(40, Op::kReal);
  for (const std::size_t at : {0u, 1u, 127u, 128u, 129u, 255u, 256u, 700u}) {
    SCOPED_TRACE("mark at " + std::to_string(at));
    std::string held;
    for (int k = 0; held.size() < 1200; ++k) held += std::to_string(k) + ".5 ";
    held[at] = '\x1A';
    ExpectSameAs128ByteReads({held, {}, 256}, ops);
  }
}

// Generated contents and timings: arbitrary cuts into writes, looks that
// see only part of the pipe, failed reads, early releases.
TEST_F(PipeLookAhead, GeneratedRunsMatch128ByteReads) {
  std::mt19937 rng(20260117);
  const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const char* const tokens[] = {"1", "-2.5", "3e7", "1e4933", "$1F", "1,5", "123456789012345678901234567890",
                                "0.000001", "\xE9\xE9", "42"};
  const char* const separators[] = {" ", "\n", "\r\n", "\r", "\t", "\x1A", "   \n\n"};
  for (int run = 0; run < 1500; ++run) {
    std::string content;
    const int pieces = pick(0, 200);
    for (int k = 0; k < pieces; ++k) {
      content += tokens[pick(0, 9)];
      const int s = pick(0, 60);
      content += s < 50 ? separators[s % 3] : s == 50 ? separators[5] : separators[s % 7];
    }
    PipeSetup setup;
    setup.read_ahead_size = TextInput::kBufferSize * static_cast<std::size_t>(pick(1, 6));
    if (pick(0, 2) == 0) setup.look_limit = static_cast<std::size_t>(pick(1, 400));
    std::size_t at = std::min(content.size(), static_cast<std::size_t>(pick(0, 1500)));
    setup.held = content.substr(0, at);
    while (at < content.size()) {
      if (pick(0, 15) == 0) setup.writes.push_back({"", kBadReadCode});
      const std::size_t n = std::min(content.size() - at, static_cast<std::size_t>(pick(1, 500)));
      setup.writes.push_back({content.substr(at, n)});
      at += n;
    }
    std::vector<Op> ops;
    const int n = pick(0, 300);
    for (int k = 0; k < n; ++k) {
      const int r = pick(0, 99);
      ops.push_back(r < 55 ? Op::kReal : r < 75 ? Op::kInteger : r < 99 ? Op::kDiscard : Op::kRelease);
    }
    SCOPED_TRACE("run " + std::to_string(run));
    ExpectSameAs128ByteReads(setup, ops);
    if (HasFatalFailure()) return;
  }
}

}  // namespace

// Output held back for a file or pipe, held to the output that writes each
// full 128-byte block at once: the same bytes in the same order, fewer
// writes, a console untouched, and every failed write ending the run at the
// statement, and with the input offset, of the block whose write failed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/run.h"
#include "console/io_result.h"
#include "console/text_input.h"
#include "console/text_output.h"
#include "tests/support/fake_console.h"
#include "tests/support/mask_address.h"

namespace {

using console::IoResult;
using console::SetIoResult;
using console::TextOutput;
using testing_support::FakeErrorSink;
using testing_support::FakeFileInput;
using testing_support::FakeFileOutput;
using testing_support::FakeProcess;
using testing_support::MaskAddress;

constexpr std::size_t kBlock = TextOutput::kBufferSize;

// Output statements of many lengths: inside a block, filling one exactly,
// across one, across several.
std::vector<std::string> Statements() {
  const std::size_t lengths[] = {36, 3, 3, 1, 127, 128, 3, 129, 300, 3, 50, 256, 3, 3, 77, 3, 40};
  std::vector<std::string> statements;
  char next = 'a';
  for (int round = 0; round < 3; ++round) {
    for (const std::size_t n : lengths) {
      std::string s;
      for (std::size_t k = 0; k < n; ++k) {
        s += next;
        next = next == 'z' ? 'a' : static_cast<char>(next + 1);
      }
      statements.push_back(s);
    }
  }
  return statements;
}

std::size_t TotalSize(const std::vector<std::string>& statements) {
  std::size_t total = 0;
  for (const auto& s : statements) total += s.size();
  return total;
}

struct Outcome {
  int code = 0;          // the fault's code, 0 for none
  int statement = -1;    // the statement it belongs to; the count for the final write; -1 for none
};

constexpr int kNoFault = -1;

// The reference: each statement, then its I/O check; a fault ends the run,
// whose report writes what is pending.
Outcome RunReference(const std::vector<std::string>& statements, FakeFileOutput& device) {
  SetIoResult(0);
  TextOutput output(device);
  for (std::size_t i = 0; i < statements.size(); ++i) {
    output.Write(statements[i]);
    output.Flush();
    if (const int code = IoResult(); code != 0) {
      SetIoResult(0);
      (void)output.WritePending();
      return {code, static_cast<int>(i)};
    }
  }
  const int code = output.WritePending();
  return {code, code != 0 ? static_cast<int>(statements.size()) : kNoFault};
}

// The same statements with deferral; before every `wait_every`-th statement
// the input would wait, so the held-back blocks go out there.
Outcome RunDeferred(const std::vector<std::string>& statements, FakeFileOutput& device,
                    std::size_t deferral, std::size_t wait_every) {
  SetIoResult(0);
  TextOutput output(device, deferral);
  int current = 0;
  output.SetCheckpoint([&current] { return current; });
  int raised = 0;
  int raised_at = kNoFault;
  for (std::size_t i = 0; i < statements.size() && raised == 0; ++i) {
    current = static_cast<int>(i);
    if (wait_every != 0 && i % wait_every == 0) raised = output.WriteDeferred();
    if (raised != 0) break;
    output.Write(statements[i]);
    output.Flush();
    raised = IoResult();
    raised_at = static_cast<int>(i);
  }
  SetIoResult(0);
  const int code = output.WritePending();
  if (const auto& failure = output.deferred_failure()) {
    EXPECT_EQ(raised == 0 ? code : raised, failure->code);
    return {failure->code, static_cast<int>(failure->checkpoint)};
  }
  // A block written as its statement's own write (the first one) fails there.
  if (raised != 0) return {raised, raised_at};
  return {code, code != 0 ? static_cast<int>(statements.size()) : kNoFault};
}

TEST(OutputDeferral, SameBytesInFewerWrites) {
  const auto statements = Statements();
  const std::size_t total = TotalSize(statements);
  const std::size_t blocks = total / kBlock;
  const struct {
    std::size_t deferral;
    std::size_t wait_every;
    std::size_t writes;  // of the deferred output
  } cases[] = {
      // The first block alone (a reader gone before the start fails there),
      // then one write at the end for everything, the rest of a block
      // included.
      {TextOutput::kDeferralSize, 0, 3},
      {4 * kBlock, 0, 1 + (blocks - 1 + 3) / 4 + 1},
      {kBlock, 0, blocks + 1},
  };
  FakeFileOutput reference;
  ASSERT_EQ(RunReference(statements, reference).statement, kNoFault);
  ASSERT_EQ(reference.writes.size(), blocks + 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.deferral);
    FakeFileOutput deferred;
    EXPECT_EQ(RunDeferred(statements, deferred, c.deferral, c.wait_every).statement, kNoFault);
    EXPECT_EQ(deferred.bytes, reference.bytes);
    EXPECT_EQ(deferred.writes.size(), c.writes);
  }
}

// Before a wait every block the reference has written by then is out.
TEST(OutputDeferral, BeforeAWaitEveryFullBlockIsOut) {
  const auto statements = Statements();
  FakeFileOutput device;
  SetIoResult(0);
  TextOutput output(device, TextOutput::kDeferralSize);
  std::size_t produced = 0;
  for (const auto& s : statements) {
    output.Write(s);
    output.Flush();
    produced += s.size();
    ASSERT_EQ(output.WriteDeferred(), 0);
    EXPECT_EQ(device.bytes.size(), produced - produced % kBlock);
  }
}

TEST(OutputDeferral, ACharacterDeviceGetsEachStatementAtOnce) {
  const auto statements = Statements();
  FakeFileOutput reference;
  reference.binding = FakeFileOutput::Binding::kCharDevice;
  RunReference(statements, reference);
  FakeFileOutput deferred;
  deferred.binding = FakeFileOutput::Binding::kCharDevice;
  RunDeferred(statements, deferred, TextOutput::kDeferralSize, 0);
  EXPECT_EQ(deferred.writes, reference.writes);
  EXPECT_GE(deferred.writes.size(), statements.size());
}

// A file-size limit at every byte count, with whole and short kernel
// writes: the fault is the reference's, with its code, at its statement,
// and the file holds the same bytes.
TEST(OutputDeferral, AFailedWriteMapsToTheStatementOfItsBlock) {
  const auto statements = Statements();
  const std::size_t total = TotalSize(statements);
  const struct {
    std::size_t deferral;
    std::size_t wait_every;
    std::size_t max_per_call;
    int error;
  } cases[] = {
      {TextOutput::kDeferralSize, 0, SIZE_MAX, 27},
      {3 * kBlock, 0, SIZE_MAX, 28},
      {3 * kBlock, 5, 50, 27},
      {kBlock, 0, 1, 27},
      {5 * kBlock, 2, 200, 32},
  };
  for (const auto& c : cases) {
    for (std::size_t limit = 0; limit <= total; ++limit) {
      SCOPED_TRACE(testing::Message() << "deferral " << c.deferral << ", waits every " << c.wait_every
                                      << ", per call " << c.max_per_call << ", limit " << limit);
      FakeFileOutput reference;
      FakeFileOutput deferred;
      for (FakeFileOutput* d : {&reference, &deferred}) {
        d->limit = limit;
        d->max_per_call = c.max_per_call;
        d->error = c.error;
      }
      const Outcome expected = RunReference(statements, reference);
      const Outcome got = RunDeferred(statements, deferred, c.deferral, c.wait_every);
      ASSERT_EQ(got.statement, expected.statement);
      ASSERT_EQ(got.code, expected.code);
      ASSERT_EQ(deferred.bytes, reference.bytes);
      ASSERT_EQ(deferred.bytes.size(), std::min(limit, total));
    }
  }
}

// Whole runs on fakes: a read-ahead file (or one read 128 bytes at a time)
// in, a file under a size limit out, the program with and without deferral.
struct WholeRun {
  FakeFileInput input_device;
  FakeFileOutput output_device;
  FakeErrorSink error;
  FakeProcess process;
  console::TextInput input;
  console::TextOutput output;
  app::Console console{input, output};
  int exit_code;

  WholeRun(const std::string& in, bool read_ahead, std::size_t limit, std::size_t deferral)
      : input_device(in), input(input_device, 4 * kBlock), output(output_device, deferral) {
    input_device.read_ahead = read_ahead;
    output_device.limit = limit;
    SetIoResult(0);
    exit_code = app::RunProgram(console, error, process);
  }
};

std::string ItemLines(int count) {
  std::string in = std::to_string(count) + "\n";
  for (int k = 1; k <= count; ++k) {
    in += std::to_string(k % 97 + 1) + " " + std::to_string(k % 13 + 1);
    // Lines of several lengths, so that statements and refills fall at
    // different places of their blocks.
    in += k % 5 == 0 ? "   and the rest of the line\n" : "\n";
  }
  return in + "500\n\n";
}

TEST(OutputDeferral, WholeRunsUnderAFileSizeLimitEndAsTheReference) {
  const std::string in = ItemLines(300);
  const std::size_t total = WholeRun(in, true, SIZE_MAX, 0).output_device.bytes.size();
  ASSERT_GT(total, 8 * kBlock);
  for (const bool read_ahead : {true, false}) {
    for (const std::size_t deferral : {TextOutput::kDeferralSize, 2 * kBlock}) {
      for (std::size_t limit = 0; limit <= total; ++limit) {
        SCOPED_TRACE(testing::Message() << (read_ahead ? "read ahead" : "128-byte reads") << ", deferral "
                                        << deferral << ", limit " << limit);
        const WholeRun reference(in, read_ahead, limit, 0);
        const WholeRun deferred(in, read_ahead, limit, deferral);
        ASSERT_EQ(deferred.exit_code, reference.exit_code);
        ASSERT_EQ(deferred.output_device.bytes, reference.output_device.bytes);
        ASSERT_EQ(MaskAddress(deferred.error.bytes), MaskAddress(reference.error.bytes));
        ASSERT_EQ(deferred.input_device.offset, reference.input_device.offset);
        // 128-byte reads: the failure is seen before any read the reference
        // did not make.
        if (!read_ahead) {
          ASSERT_EQ(deferred.input_device.reads, reference.input_device.reads);
        }
        if (limit < total) {
          ASSERT_EQ(reference.exit_code, 1);
        }
      }
    }
  }
}

}  // namespace

namespace {

// Copies appended within a block never reach the device, so a batch of
// prompts may skip the statement-by-statement path for them; the copy that
// fills the block is left to Write.
TEST(OutputDeferral, AppendWithinBlockStopsShortOfAFullBlock) {
  const struct Case {
    const char* name;
    FakeFileOutput::Binding binding;
    std::size_t buffered;  // bytes written before, 0..127
    std::size_t count;
    std::size_t appended;
  } cases[] = {
      {"empty buffer", FakeFileOutput::Binding::kOther, 0, 100, 42},
      {"the header's example", FakeFileOutput::Binding::kOther, 10, 50, 39},
      {"fewer asked than fit", FakeFileOutput::Binding::kOther, 0, 5, 5},
      {"one byte short of full", FakeFileOutput::Binding::kOther, 127, 10, 0},
      {"two copies left", FakeFileOutput::Binding::kOther, 120, 10, 2},
      {"a character device", FakeFileOutput::Binding::kCharDevice, 10, 50, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileOutput device;
    device.binding = c.binding;
    TextOutput output(device, TextOutput::kDeferralSize);
    output.Write(std::string(c.buffered, 'x'));
    if (c.binding == FakeFileOutput::Binding::kCharDevice) output.Flush();
    const std::size_t calls = device.writes.size();
    EXPECT_EQ(output.AppendWithinBlock(":> ", c.count), c.appended);
    EXPECT_EQ(device.writes.size(), calls);
    EXPECT_EQ(IoResult(), 0);
    EXPECT_EQ(output.WritePending(), 0);
    std::string expected(c.binding == FakeFileOutput::Binding::kCharDevice ? 0 : c.buffered, 'x');
    for (std::size_t k = 0; k < c.appended; ++k) expected += ":> ";
    EXPECT_EQ(device.bytes.substr(device.bytes.size() - expected.size()), expected);
  }
  FakeFileOutput unbound;
  TextOutput output(unbound, TextOutput::kDeferralSize);
  EXPECT_EQ(output.AppendWithinBlock(":> ", 10), 0u);  // binding is Write's
}

// Each call appends its own text, whatever the calls before appended.
TEST(OutputDeferral, AppendWithinBlockAppendsEachCallsOwnText) {
  FakeFileOutput device;
  TextOutput output(device, TextOutput::kDeferralSize);
  output.Write("x");
  const struct {
    std::string text;
    std::size_t count;
  } calls[] = {{":> ", 2}, {":< ", 2}, {":<", 3}, {"longer than one ", 1}, {":> ", 1}};
  std::string expected = "x";
  for (const auto& c : calls) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(output.AppendWithinBlock(c.text, c.count), c.count);
    for (std::size_t k = 0; k < c.count; ++k) expected += c.text;
  }
  EXPECT_EQ(output.WritePending(), 0);
  EXPECT_EQ(device.bytes, expected);
}

}  // namespace

namespace {

// The checkpoint that the failed block of a deferred write recorded: the
// output after `fill`, with the file full `failing_at` bytes into it.
struct BulkOutcome {
  std::string bytes;
  std::int64_t checkpoint;
};

}  // namespace

// Prompts appended in bulk behind held-back blocks record, block by block,
// the very checkpoint the statement of the prompt that fills the block
// records, and make the same bytes: whatever the text's length, the bytes
// already buffered and the blocks already held.
TEST(OutputDeferral, PromptsAppendedInBulkRecordTheCheckpointsOfTheirStatements) {
  using console::TextOutput;
  constexpr std::size_t kBlock = TextOutput::kBufferSize;
  for (const std::string& text : {std::string(":> "), std::string("x"), std::string("12345"), std::string(64, 'p')}) {
    for (const std::size_t buffered : {std::size_t{0}, std::size_t{1}, std::size_t{100}, std::size_t{127}}) {
      const std::size_t copies = 900 / text.size() + 7;
      // Either way: one block out alone, one held back, `buffered` bytes,
      // then the copies, copy k under checkpoint 1000 + k.
      const auto run = [&](bool bulk, std::size_t failing_at) {
        testing_support::FakeFileOutput device;
        TextOutput output(device, 64 * kBlock);
        output.Write(std::string(kBlock, 'f'));
        std::int64_t copy = -1;
        output.SetCheckpoint([&copy] { return copy < 0 ? -7 : 1000 + copy; });
        output.Write(std::string(kBlock, 'h'));
        output.Write(std::string(buffered, 'b'));
        if (bulk) {
          EXPECT_EQ(output.AppendHeldBack(text, copies, [](std::size_t k) { return 1000 + static_cast<std::int64_t>(k); }),
                    copies);
        } else {
          for (std::size_t k = 0; k < copies; ++k) {
            copy = static_cast<std::int64_t>(k);
            output.Write(text);
          }
        }
        device.limit = failing_at;
        const int code = output.WriteDeferred();
        BulkOutcome outcome{device.bytes, code == 0 ? 0 : output.deferred_failure()->checkpoint};
        if (failing_at == SIZE_MAX) {
          EXPECT_EQ(output.WritePending(), 0);
          outcome.bytes = device.bytes;
        }
        return outcome;
      };
      const std::size_t total = 2 * kBlock + buffered + copies * text.size();
      for (std::size_t failing_at = kBlock; failing_at <= total; failing_at += kBlock / 2) {
        SCOPED_TRACE(text.substr(0, 5) + ", " + std::to_string(buffered) + " buffered, full at " +
                     std::to_string(failing_at));
        const BulkOutcome statements = run(false, failing_at);
        const BulkOutcome bulk = run(true, failing_at);
        EXPECT_EQ(bulk.checkpoint, statements.checkpoint);
        EXPECT_EQ(bulk.bytes, statements.bytes);
      }
      SCOPED_TRACE("no failure");
      EXPECT_EQ(run(true, SIZE_MAX).bytes, run(false, SIZE_MAX).bytes);
    }
  }
  console::SetIoResult(0);
}

// A file takes the larger deferral once a whole one has gone out, and only
// then (a short run needs no more memory than before); a pipe, or any
// output not bound as a file, keeps the pipe's worth.
TEST(OutputDeferral, AFileHoldsBackMoreOnceAWholeDeferralHasGoneOut) {
  using console::OutputDevice;
  using console::TextOutput;
  constexpr std::size_t kBlock = TextOutput::kBufferSize;
  constexpr std::size_t kSmall = 4 * kBlock;
  constexpr std::size_t kLarge = 32 * kBlock;
  for (const OutputDevice::Binding binding : {OutputDevice::Binding::kFile, OutputDevice::Binding::kOther}) {
    SCOPED_TRACE(binding == OutputDevice::Binding::kFile ? "a file" : "a pipe");
    testing_support::FakeFileOutput device;
    device.binding = binding;
    TextOutput output(device, kSmall, kLarge);
    for (int k = 0; k < 200; ++k) output.Write(std::string(kBlock, static_cast<char>('a' + k % 26)));
    ASSERT_EQ(output.WritePending(), 0);
    // What each write of held-back blocks took: a write that completes a
    // page of the output may come first, its rest right after.
    constexpr std::size_t kPage = 4096;
    std::size_t largest = 0;
    std::size_t at = 0;
    for (std::size_t i = 0; i < device.writes.size(); ++i) {
      std::size_t held = device.writes[i].size();
      if (at % kPage != 0 && (at + held) % kPage == 0 && i + 1 < device.writes.size()) {
        held += device.writes[++i].size();
      }
      largest = std::max(largest, held);
      at += held;
    }
    EXPECT_EQ(largest, binding == OutputDevice::Binding::kFile ? kLarge : kSmall);
    std::string all;
    for (int k = 0; k < 200; ++k) all += std::string(kBlock, static_cast<char>('a' + k % 26));
    EXPECT_EQ(device.bytes, all);
  }
}

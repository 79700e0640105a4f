// The dialogue on in-memory streams: which bytes reach the device, and when.
#include "app/dialogue.h"
#include "app/run.h"

#include <gtest/gtest.h>

#include "arith/fault.h"
#include "console/io_result.h"
#include "tests/support/expected_text.h"
#include "tests/support/fake_console.h"

namespace {

using testing_support::Cp1251;
using testing_support::FakeErrorSink;
using testing_support::FakeInput;
using testing_support::FakeOutput;
using testing_support::FakeProcess;
using testing_support::Journal;

struct InMemoryRun {
  FakeInput input_device;
  FakeOutput output_device;
  FakeErrorSink error;
  FakeProcess process;
  console::TextInput input{input_device};
  console::TextOutput output{output_device};
  app::Console console{input, output};
  app::Globals globals;

  explicit InMemoryRun(std::string_view bytes, FakeOutput::Binding binding = FakeOutput::Binding::kOther)
      : input_device(bytes) {
    output_device.binding = binding;
    console::SetIoResult(0);
  }

  int RunProgram() { return app::RunProgram(console, error, process); }
};

// At a console every output statement reaches the screen by itself, before
// the read that follows it.
TEST(Dialogue, AtAConsoleEachStatementIsWrittenAtOnce) {
  InMemoryRun run("2\n10 5\n4 3\n13\n\n", FakeOutput::Binding::kCharDevice);
  app::RunDialogue(run.console, run.globals);
  const std::vector<std::string> expected = {
      Cp1251("Введите общее количество предметов: "),
      Cp1251("Введите стоимость и вес ") + "2" + Cp1251(" предметов: ") + "\r\n",
      ":> ",
      ":> ",
      Cp1251("Введите максимальный вес рюкзака: "),
      Cp1251("Максимальная стоимость равна ") + "24.00\r\n",
  };
  EXPECT_EQ(run.output_device.writes, expected);
  EXPECT_EQ(run.globals.ItemCount, 2);
  EXPECT_EQ(run.globals.Capacity, 13.0f);
  EXPECT_EQ(run.globals.TotalValue, 24.0f);
}

// To a file or pipe the 112 bytes up to the capacity prompt stay buffered:
// the first write is the full buffer, in the middle of the result line.
TEST(Dialogue, ToAPipeTheTextGoesOutIn128ByteBlocks) {
  InMemoryRun run("1\n10 5\n13\n");
  EXPECT_EQ(run.RunProgram(), 0);
  ASSERT_EQ(run.output_device.writes.size(), 2u);
  EXPECT_EQ(run.output_device.writes[0].size(), 128u);
  EXPECT_EQ(run.output_device.writes[0].substr(0, 112),
            Cp1251("Введите общее количество предметов: ") + Cp1251("Введите стоимость и вес ") + "1" +
                Cp1251(" предметов: ") + "\r\n:> " + Cp1251("Введите максимальный вес рюкзака: "));
  EXPECT_EQ(run.output_device.writes[1].substr(run.output_device.writes[1].size() - 7), "20.00\r\n");
}

TEST(Dialogue, ItemsGetSinglesAndTheirRatio) {
  InMemoryRun run("3\n1 3\n-2.5 0.5\n1e5120 0\n0\n");
  app::RunDialogue(run.console, run.globals);
  const auto& items = run.globals.Items;
  ASSERT_EQ(items.Length(), 4);
  // Ordered by ratio: infinity, 1/3, -5.
  EXPECT_EQ(items[1].Ratio, std::numeric_limits<double>::infinity());
  EXPECT_EQ(items[2].Value, 1.0f);
  EXPECT_EQ(items[2].Ratio, static_cast<double>(1.0L / 3.0L));
  EXPECT_EQ(items[3].Ratio, -5.0);
}

TEST(Dialogue, TableIsSizedToCountPlusOneAndZeroed) {
  InMemoryRun run("0\n5\n");
  app::RunDialogue(run.console, run.globals);
  EXPECT_EQ(run.globals.Items.Length(), 1);
  InMemoryRun empty("-1\n5\n");
  app::RunDialogue(empty.console, empty.globals);
  EXPECT_EQ(empty.globals.Items.Length(), 0);
}

// A value that overflows its store fails before the weight is asked for: the
// input holds no weight at all, and no further read may be attempted.
TEST(Dialogue, ValueOverflowFailsBeforeTheWeightIsRead) {
  InMemoryRun run("");
  run.input_device = FakeInput({FakeInput::Chunk{"1\n1e39 "}, FakeInput::Chunk{"", 5}});
  try {
    app::RunDialogue(run.console, run.globals);
    ADD_FAILURE() << "no fault";
  } catch (const arith::Fault& f) {
    EXPECT_EQ(f.cls, arith::FaultClass::kOverflow);
  }
  EXPECT_EQ(run.input_device.reads, 1);
}

TEST(Dialogue, SizingFaultsComeBeforeTheAnnouncement) {
  const struct {
    const char* count;
    arith::FaultClass fault;
  } cases[] = {
      {"-2", arith::FaultClass::kRangeError},
      {"134217727", arith::FaultClass::kRangeError},
      {"2147483647", arith::FaultClass::kRangeError},
      {"-2147483648", arith::FaultClass::kRangeError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    InMemoryRun run(c.count, FakeOutput::Binding::kCharDevice);
    try {
      app::RunDialogue(run.console, run.globals);
      ADD_FAILURE() << "no fault";
    } catch (const arith::Fault& f) {
      EXPECT_EQ(f.cls, c.fault);
    }
    EXPECT_EQ(run.output_device.writes.size(), 1u);  // the count prompt only
  }
}

// The console shows the prompts in the texts' code page, the typed text is
// read in it: both are set before the first prompt reaches the console.
TEST(Dialogue, CodePagesAreSetBeforeTheFirstPrompt) {
  InMemoryRun run("-1\n", FakeOutput::Binding::kCharDevice);
  Journal journal;
  run.output_device.journal = &journal;
  app::RunDialogue(run.console, run.globals);
  ASSERT_GE(journal.size(), 3u);
  const Journal first = {journal[0], journal[1], journal[2]};
  const Journal expected = {
      "input code page 1251",
      "output code page 1251",
      "output: " + testing_support::kCountPrompt,
  };
  EXPECT_EQ(first, expected);
}

// To a pipe the result line goes out in two writes, the full block and the
// final write of what is left: either failing is a failed run, reported.
TEST(Dialogue, FailedWriteOfTheResultLineIsAFailedRun) {
  const struct {
    const char* name;
    int failing_write;
    std::size_t written;
  } cases[] = {
      // The rest of the line is still pending at the report, whose own
      // write of it fails too.
      {"the full block", 1, 0},
      {"the final write", 2, 128},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InMemoryRun run("1\n3 4\n10\n");
    run.output_device.fail_from_write = c.failing_write;
    EXPECT_EQ(run.RunProgram(), 1);
    EXPECT_EQ(run.output_device.bytes.size(), c.written);
    EXPECT_TRUE(run.error.bytes.starts_with("Exception EInOutError in module knapsack.exe at ")) << run.error.bytes;
    EXPECT_TRUE(run.error.bytes.ends_with(".\r\nI/O error 32.\r\n\r\n")) << run.error.bytes;
  }
}

TEST(Dialogue, FaultsOfTheDialogueAreReportedAndFailTheRun) {
  InMemoryRun run("1\n3 0\n10\n");
  EXPECT_EQ(run.RunProgram(), 1);
  EXPECT_TRUE(run.error.bytes.ends_with(".\r\nFloating point division by zero.\r\n\r\n")) << run.error.bytes;
  // The prompts waiting in the buffer came out before the report.
  EXPECT_TRUE(run.output_device.bytes.ends_with(":> ")) << run.output_device.bytes;
}

}  // namespace

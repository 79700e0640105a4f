// The dialogue on in-memory streams: which bytes reach the device, and when.
#include "app/dialogue.h"

#include <gtest/gtest.h>

#include "faults/fault.h"
#include "console/io_result.h"
#include "tests/support/expected_text.h"
#include "tests/support/fake_console.h"
#include "tests/support/in_memory_run.h"

namespace {

using testing_support::Cp1251;
using testing_support::FakeInput;
using testing_support::FakeOutput;
using testing_support::InMemoryRun;
using testing_support::Journal;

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
  } catch (const faults::Fault& f) {
    EXPECT_EQ(f.cls, faults::FaultClass::kOverflow);
  }
  EXPECT_EQ(run.input_device.reads, 1);
}

TEST(Dialogue, SizingFaultsComeBeforeTheAnnouncement) {
  const struct {
    const char* count;
    faults::FaultClass fault;
  } cases[] = {
      {"-2", faults::FaultClass::kRangeError},
      {"134217727", faults::FaultClass::kRangeError},
      {"2147483647", faults::FaultClass::kRangeError},
      {"-2147483648", faults::FaultClass::kRangeError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    InMemoryRun run(c.count, FakeOutput::Binding::kCharDevice);
    try {
      app::RunDialogue(run.console, run.globals);
      ADD_FAILURE() << "no fault";
    } catch (const faults::Fault& f) {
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

}  // namespace

// A whole run on in-memory streams: the final write of pending output, and
// faults and failed writes ending the run through the report.
#include "app/run.h"

#include <gtest/gtest.h>

#include "tests/support/expected_text.h"
#include "tests/support/fake_console.h"
#include "tests/support/in_memory_run.h"

namespace {

using testing_support::Cp1251;
using testing_support::InMemoryRun;

// To a file or pipe the 112 bytes up to the capacity prompt stay buffered:
// the first write is the full buffer, in the middle of the result line.
TEST(Run, ToAPipeTheTextGoesOutIn128ByteBlocks) {
  InMemoryRun run("1\n10 5\n13\n");
  EXPECT_EQ(run.RunProgram(), 0);
  ASSERT_EQ(run.output_device.writes.size(), 2u);
  EXPECT_EQ(run.output_device.writes[0].size(), 128u);
  EXPECT_EQ(run.output_device.writes[0].substr(0, 112),
            Cp1251("Введите общее количество предметов: ") + Cp1251("Введите стоимость и вес ") + "1" +
                Cp1251(" предметов: ") + "\r\n:> " + Cp1251("Введите максимальный вес рюкзака: "));
  EXPECT_EQ(run.output_device.writes[1].substr(run.output_device.writes[1].size() - 7), "20.00\r\n");
}

// To a pipe the result line goes out in two writes, the full block and the
// final write of what is left: either failing is a failed run, reported.
TEST(Run, FailedWriteOfTheResultLineIsAFailedRun) {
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

TEST(Run, FaultsOfTheDialogueAreReportedAndFailTheRun) {
  InMemoryRun run("1\n3 0\n10\n");
  EXPECT_EQ(run.RunProgram(), 1);
  EXPECT_TRUE(run.error.bytes.ends_with(".\r\nFloating point division by zero.\r\n\r\n")) << run.error.bytes;
  // The prompts waiting in the buffer came out before the report.
  EXPECT_TRUE(run.output_device.bytes.ends_with(":> ")) << run.output_device.bytes;
}

}  // namespace

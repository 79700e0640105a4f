// A session on a pseudo-terminal, as at a console: each prompt must be on the
// screen while the program waits for its answer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "tests/support/expected_text.h"
#include "tests/support/terminal.h"

namespace {

using testing_support::Announcement;
using testing_support::kCapacityPrompt;
using testing_support::kCountPrompt;
using testing_support::kItemPrompt;
using testing_support::Result;

TEST(Terminal, EachPromptIsShownBeforeTheProgramWaits) {
  if (std::getenv("KNAPSACK_RUNNER") != nullptr && *std::getenv("KNAPSACK_RUNNER") != '\0') {
    GTEST_SKIP() << "runs the native program only";
  }
  const char* exe = std::getenv("KNAPSACK_EXE");
  testing_support::PseudoTerminal term({exe != nullptr && *exe != '\0' ? exe : KNAPSACK_DEFAULT_EXE},
                                       {.raw_output = true, .environment = {}});
  ASSERT_TRUE(term.Started());
  const struct {
    std::string screen;  // what must be shown before the answer is typed
    std::string answer;
  } steps[] = {
      {kCountPrompt, "2\n"},
      {Announcement("2") + kItemPrompt, "10 5\n"},
      {kItemPrompt, "4 3\n"},
      {kCapacityPrompt, "13\n"},
      {Result("24.00"), "\n"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.answer);
    std::string screen;
    term.ReadUntil(screen, [&](const std::string& s) { return s.size() >= step.screen.size(); },
                   std::chrono::seconds(10));
    EXPECT_EQ(screen, step.screen);
    EXPECT_TRUE(term.Waiting());
    EXPECT_TRUE(term.Type(step.answer));
  }
  EXPECT_EQ(term.ExitCode(), 0);
}

}  // namespace

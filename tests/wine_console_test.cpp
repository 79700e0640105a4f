// The Windows program at a console under Wine, on a pseudo-terminal: Wine's
// console shows the program's Windows-1251 text in the terminal's UTF-8 only
// when the program has set the console's output code page to 1251, and each
// prompt must be on the screen while the program waits for its answer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/expected_text.h"
#include "tests/support/terminal.h"

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

/// The terminal's text without the control sequences that Wine's console
/// interleaves (cursor moves and visibility, line clears, window titles).
/// Ex: "\x1b[?25lab:\x1b[K\x1b[1C\x1b[?25h" -> "ab:"
std::string VisibleText(const std::string& screen) {
  std::string text;
  for (std::size_t i = 0; i < screen.size(); ++i) {
    if (screen[i] != '\x1b') {
      text += screen[i];
      continue;
    }
    if (i + 1 >= screen.size()) break;
    const char kind = screen[++i];
    if (kind == '[') {  // CSI: parameters, then one final byte
      while (i + 1 < screen.size() && !(screen[i + 1] >= 0x40 && screen[i + 1] <= 0x7E)) ++i;
      ++i;
    } else if (kind == ']') {  // OSC: up to BEL or ESC backslash
      while (i + 1 < screen.size() && screen[i + 1] != '\x07' && screen[i + 1] != '\x1b') ++i;
      ++i;
      if (i < screen.size() && screen[i] == '\x1b') ++i;
    }
  }
  return text;
}

TEST(WineConsole, VisibleTextDropsControlSequences) {
  const struct {
    std::string screen;
    std::string text;
  } cases[] = {
      {"\x1b[?25lab:\x1b[K\x1b[1C\x1b[?25h", "ab:"},
      {"\x1b]0;title\x07x", "x"},
      {"\x1b]0;title\x1b\\x", "x"},
      {"a\r\r\nb", "a\r\r\nb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screen);
    EXPECT_EQ(VisibleText(c.screen), c.text);
  }
}

/// The program's text as the console draws it: a space that ends a line or
/// the output is a cursor move, not a character, and the terminal's output
/// translation turns each line feed into CR LF.
/// Ex: "a: \r\n:> " -> "a:\r\r\n:>"
std::string Shown(std::string_view text) {
  std::string shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ' && (i + 1 == text.size() || text[i + 1] == '\r')) continue;
    if (text[i] == '\n') shown += '\r';
    shown += text[i];
  }
  return shown;
}

TEST(WineConsole, ShownDropsClosingSpacesAndTranslatesLineFeeds) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"a: \r\n:> ", "a:\r\r\n:>"},
      {"a b", "a b"},
      {"a\n", "a\r\n"},
      {" ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Shown(c.text), c.shown);
  }
}

/// The program run by KNAPSACK_RUNNER (Wine) on a new pseudo-terminal that
/// speaks UTF-8, read as the text it makes visible.
class WineTerminal {
 public:
  /// kUndefined runs the program as after `stty susp undef`: the terminal
  /// then passes Ctrl-Z on as the byte 0x1A instead of suspending Wine.
  enum class Suspend { kDefault, kUndefined };

  explicit WineTerminal(Suspend suspend = Suspend::kDefault)
      : term_(Command(suspend), {.raw_output = false, .environment = {{"LC_ALL", "C.UTF-8"}, {"TERM", "xterm"}}}) {}

  bool Started() const { return term_.Started(); }

  /// Reads until the visible text ends with `text`, or 60 s pass (Wine's
  /// first start may be slow); returns the visible text since the last call.
  std::string ReadUntil(const std::string& text) {
    std::string screen;
    term_.ReadUntil(screen, [&](const std::string& s) { return VisibleText(s).ends_with(text); },
                    std::chrono::seconds(60));
    return VisibleText(screen);
  }
  bool Waiting() { return term_.Waiting(); }
  bool Type(const std::string& keys) { return term_.Type(keys); }
  bool EndsWithin(std::chrono::seconds limit) { return term_.EndsWithin(limit); }
  int ExitCode() { return term_.ExitCode(); }

 private:
  static std::vector<std::string> Command(Suspend suspend) {
    std::vector<std::string> command;
    if (suspend == Suspend::kUndefined) command = {"sh", "-c", "stty susp undef && exec \"$0\" \"$@\""};
    std::istringstream runner(Env("KNAPSACK_RUNNER"));
    for (std::string word; runner >> word;) command.push_back(word);
    command.push_back(Env("KNAPSACK_EXE"));
    return command;
  }
  testing_support::PseudoTerminal term_;
};

TEST(WineConsole, CyrillicPromptsAreShownBeforeTheProgramWaits) {
  if (Env("KNAPSACK_RUNNER").empty() || Env("KNAPSACK_EXE").empty()) {
    GTEST_SKIP() << "needs KNAPSACK_RUNNER (wine) and KNAPSACK_EXE (knapsack.exe)";
  }
  WineTerminal term;
  ASSERT_TRUE(term.Started());
  namespace text = testing_support::utf8;
  const struct {
    std::string shown;   // the visible text must contain this
    std::string ends;    // and end with this before the answer is typed
    std::string answer;  // Enter is a CR at a terminal in raw mode
  } steps[] = {
      {Shown(text::kCountPrompt), ":", "2\r"},
      {Shown(text::Announcement("2") + std::string(text::kItemPrompt)), ":>", "10 5\r"},
      {Shown(text::kItemPrompt), ":>", "4 3\r"},
      {Shown(text::kCapacityPrompt), ":", "13\r"},
      {Shown(text::Result("24.00")), "24.00\r\r\n", "\r"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.shown);
    const std::string visible = term.ReadUntil(step.ends);
    ASSERT_NE(visible.find(step.shown), std::string::npos) << visible;
    EXPECT_TRUE(term.Waiting());
    EXPECT_TRUE(term.Type(step.answer));
  }
  EXPECT_EQ(term.ExitCode(), 0);
}

// On a Windows console Ctrl-Z then Enter ends the input. A terminal
// suspends Wine at Ctrl-Z unless its suspend key is undefined; then Wine's
// console hands the program 0x1A, and the run goes on as at end of input:
// the count and the capacity are 0, and the pause does not wait for Enter.
TEST(WineConsole, CtrlZEndsTheInputWhenTheTerminalDoesNotSuspend) {
  if (Env("KNAPSACK_RUNNER").empty() || Env("KNAPSACK_EXE").empty()) {
    GTEST_SKIP() << "needs KNAPSACK_RUNNER (wine) and KNAPSACK_EXE (knapsack.exe)";
  }
  WineTerminal term(WineTerminal::Suspend::kUndefined);
  ASSERT_TRUE(term.Started());
  namespace text = testing_support::utf8;
  const std::string prompt = term.ReadUntil(":");
  ASSERT_NE(prompt.find(Shown(text::kCountPrompt)), std::string::npos) << prompt;
  // Typed before the console waits for it, the key could meet the terminal
  // still in its own line mode, which Wine's console discards.
  EXPECT_TRUE(term.Waiting());
  EXPECT_TRUE(term.Type("\x1a\r"));
  const std::string rest = term.ReadUntil(Shown(text::Result("0.00")));
  for (const std::string& shown :
       {Shown(text::Announcement("0")), Shown(text::kCapacityPrompt), Shown(text::Result("0.00"))}) {
    SCOPED_TRACE(shown);
    EXPECT_NE(rest.find(shown), std::string::npos) << rest;
  }
  ASSERT_TRUE(term.EndsWithin(std::chrono::seconds(30))) << "the pause waited for Enter after the end of input";
  EXPECT_EQ(term.ExitCode(), 0);
}

}  // namespace

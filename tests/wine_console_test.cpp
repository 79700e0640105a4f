// The Windows program at a console under Wine, on a pseudo-terminal: Wine's
// console shows the program's Windows-1251 text in the terminal's UTF-8 only
// when the program has set the console's output code page to 1251, and each
// prompt must be on the screen while the program waits for its answer.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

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

/// The program run by KNAPSACK_RUNNER (Wine) on a new pseudo-terminal that
/// speaks UTF-8.
class WineTerminal {
 public:
  WineTerminal() {
    std::vector<std::string> command;
    std::istringstream runner(Env("KNAPSACK_RUNNER"));
    for (std::string word; runner >> word;) command.push_back(word);
    command.push_back(Env("KNAPSACK_EXE"));
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      setenv("LC_ALL", "C.UTF-8", 1);
      setenv("TERM", "xterm", 1);
      std::vector<char*> argv;
      for (auto& word : command) argv.push_back(word.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
  }
  ~WineTerminal() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  bool Started() const { return master_ >= 0 && pid_ > 0; }

  /// Reads until the visible text ends with `text`, or 60 s pass (Wine's
  /// first start may be slow); returns the visible text since the last call.
  std::string ReadUntil(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!VisibleText(screen_).ends_with(text) && std::chrono::steady_clock::now() < deadline) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[512];
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      screen_.append(buf, static_cast<std::size_t>(n));
    }
    std::string visible = VisibleText(screen_);
    screen_.clear();
    return visible;
  }

  /// True when nothing more arrives for a while and the program still runs:
  /// it is waiting for the user.
  bool Waiting() {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, 300) > 0) return false;
    return waitpid(pid_, nullptr, WNOHANG) == 0;
  }

  void Type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  int ExitCode() {
    int status = 0;
    waitpid(pid_, &status, 0);
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  std::string screen_;
};

TEST(WineConsole, CyrillicPromptsAreShownBeforeTheProgramWaits) {
  if (Env("KNAPSACK_RUNNER").empty() || Env("KNAPSACK_EXE").empty()) {
    GTEST_SKIP() << "needs KNAPSACK_RUNNER (wine) and KNAPSACK_EXE (knapsack.exe)";
  }
  WineTerminal term;
  ASSERT_TRUE(term.Started());
  // The console draws a prompt's closing space as a cursor move, so the
  // visible text of a prompt ends at its colon.
  const struct {
    std::string shown;   // the visible text must contain this
    std::string ends;    // and end with this before the answer is typed
    std::string answer;  // Enter is a CR at a terminal in raw mode
  } steps[] = {
      {"Введите общее количество предметов:", ":", "2\r"},
      {"Введите стоимость и вес 2 предметов:\r\r\n:>", ":>", "10 5\r"},
      {":>", ":>", "4 3\r"},
      {"Введите максимальный вес рюкзака:", ":", "13\r"},
      {"Максимальная стоимость равна 24.00\r\r\n", "24.00\r\r\n", "\r"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.shown);
    const std::string visible = term.ReadUntil(step.ends);
    ASSERT_NE(visible.find(step.shown), std::string::npos) << visible;
    EXPECT_TRUE(term.Waiting());
    term.Type(step.answer);
  }
  EXPECT_EQ(term.ExitCode(), 0);
}

}  // namespace

// A session on a pseudo-terminal, as at a console: each prompt must be on the
// screen while the program waits for its answer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "tests/support/fake_console.h"

#ifndef KNAPSACK_DEFAULT_EXE
#define KNAPSACK_DEFAULT_EXE "knapsack"
#endif

namespace {

using testing_support::Cp1251;

class Terminal {
 public:
  Terminal() {
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) return;
    termios t;
    tcgetattr(slave, &t);
    // No echo of what the test types, and no output translation, so the
    // screen holds exactly the program's bytes.
    t.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
    t.c_oflag &= static_cast<tcflag_t>(~OPOST);
    tcsetattr(slave, TCSANOW, &t);
    const char* exe = std::getenv("KNAPSACK_EXE");
    const std::string program = exe != nullptr && *exe != '\0' ? exe : KNAPSACK_DEFAULT_EXE;
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      close(master_);
      if (slave > 2) close(slave);
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(slave);
  }
  ~Terminal() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  bool Started() const { return master_ >= 0 && pid_ > 0; }

  /// Reads the screen until it ends with `text` (or 10 s pass); returns all
  /// that arrived since the last call.
  std::string ReadUntil(const std::string& text) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.size() < text.size() || got.compare(got.size() - text.size(), text.size(), text) != 0) {
      if (std::chrono::steady_clock::now() > deadline) break;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[512];
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }

  /// True when nothing more arrives for a while and the program still runs:
  /// it is waiting for the user.
  bool Waiting() {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, 300) > 0) return false;
    return waitpid(pid_, nullptr, WNOHANG) == 0;
  }

  void Type(const std::string& line) { ASSERT_EQ(write(master_, line.data(), line.size()), static_cast<ssize_t>(line.size())); }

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
};

TEST(Terminal, EachPromptIsShownBeforeTheProgramWaits) {
  if (std::getenv("KNAPSACK_RUNNER") != nullptr && *std::getenv("KNAPSACK_RUNNER") != '\0') {
    GTEST_SKIP() << "runs the native program only";
  }
  Terminal term;
  ASSERT_TRUE(term.Started());
  const struct {
    std::string screen;  // what must be shown before the answer is typed
    std::string answer;
  } steps[] = {
      {Cp1251("Введите общее количество предметов: "), "2\n"},
      {Cp1251("Введите стоимость и вес ") + "2" + Cp1251(" предметов: ") + "\r\n:> ", "10 5\n"},
      {":> ", "4 3\n"},
      {Cp1251("Введите максимальный вес рюкзака: "), "13\n"},
      {Cp1251("Максимальная стоимость равна ") + "24.00\r\n", "\n"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.answer);
    EXPECT_EQ(term.ReadUntil(step.screen), step.screen);
    EXPECT_TRUE(term.Waiting());
    term.Type(step.answer);
  }
  EXPECT_EQ(term.ExitCode(), 0);
}

}  // namespace

// A program run on a new pseudo-terminal, as at a console: the test reads the
// screen, types keys, and can tell whether the program is waiting for input.
#pragma once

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
#include <utility>
#include <vector>

namespace testing_support {

class PseudoTerminal {
 public:
  struct Options {
    /// No echo of what is typed and no output translation, so the screen
    /// holds exactly the program's bytes.
    bool raw_output = false;
    std::vector<std::pair<std::string, std::string>> environment;
  };

  PseudoTerminal(std::vector<std::string> command, const Options& options) {
    int slave = -1;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) return;
    if (options.raw_output) {
      termios t;
      tcgetattr(slave, &t);
      t.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
      t.c_oflag &= static_cast<tcflag_t>(~OPOST);
      tcsetattr(slave, TCSANOW, &t);
    }
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      close(master_);
      if (slave > 2) close(slave);
      for (const auto& [name, value] : options.environment) setenv(name.c_str(), value.c_str(), 1);
      std::vector<char*> argv;
      for (auto& word : command) argv.push_back(word.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(slave);
  }
  ~PseudoTerminal() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool Started() const { return master_ >= 0 && pid_ > 0; }

  /// Appends what the program writes to `screen` until `done(screen)` holds,
  /// the program closes the terminal, or `limit` passes.
  template <typename Done>
  void ReadUntil(std::string& screen, Done done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done(screen) && std::chrono::steady_clock::now() < deadline) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[512];
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      screen.append(buf, static_cast<std::size_t>(n));
    }
  }

  /// True when nothing more arrives for a while and the program still runs:
  /// it is waiting for the user.
  bool Waiting() {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, 300) > 0) return false;
    return waitpid(pid_, nullptr, WNOHANG) == 0;
  }

  /// Writes `keys` as typed; false when they could not all be written.
  bool Type(const std::string& keys) {
    return write(master_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
  }

  /// Waits up to `limit` for the program to end by itself, reading (and
  /// dropping) what it writes meanwhile; true when it has ended.
  bool EndsWithin(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (waitpid(pid_, &status_, WNOHANG) == pid_) {
        exited_ = true;
        return true;
      }
      pollfd p{master_, POLLIN, 0};
      char buf[512];
      // A closed terminal polls ready at once: wait here instead.
      if (poll(&p, 1, 100) > 0 && read(master_, buf, sizeof buf) <= 0) usleep(100000);
    }
    return false;
  }

  int ExitCode() {
    if (!exited_) waitpid(pid_, &status_, 0);
    exited_ = true;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = 0;
};

}  // namespace testing_support

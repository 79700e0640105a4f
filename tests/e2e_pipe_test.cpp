// The built program reading a pipe: filled in advance (what is left in it
// afterwards is checked), a FIFO, a writer that trickles or pauses, and a
// pipe shared with another reader. Outputs are those of the same run from a
// regular file, whose offset afterwards says how much 128-byte refills take.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run_program.h"

namespace {

std::string Env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : fallback;
}

std::string TempPath(const std::string& what) {
  static int counter = 0;
  return Env("TMPDIR", "/tmp") + "/knapsack-pipe-" + std::to_string(getpid()) + "-" +
         std::to_string(counter++) + "-" + what;
}

std::string ReadWhole(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

struct Outcome {
  std::string out;
  std::string err;
  int exit_code = -1;
  bool timed_out = false;
};

/// How the child gets its standard input: a descriptor of the parent's, or a
/// FIFO it opens by name.
struct Stdin {
  int fd = -1;
  std::string fifo;
};

Stdin FromFd(int fd) { return {fd, {}}; }

/// Runs the program (under KNAPSACK_RUNNER, if set) with standard output and
/// error going to files; the parent's other descriptors stay its own.
Outcome RunWith(const Stdin& in, int timeout_seconds = 60) {
  std::vector<std::string> argv;
  std::istringstream runner(Env("KNAPSACK_RUNNER", ""));
  for (std::string word; runner >> word;) argv.push_back(word);
  argv.push_back(Env("KNAPSACK_EXE", KNAPSACK_DEFAULT_EXE));
  const std::string out_path = TempPath("out"), err_path = TempPath("err");
  const pid_t pid = fork();
  if (pid == 0) {
    int fd0 = in.fd;
    // Opened without waiting for a writer, then made blocking again.
    if (!in.fifo.empty()) fd0 = open(in.fifo.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd0 < 0) _exit(126);
    fcntl(fd0, F_SETFL, fcntl(fd0, F_GETFL) & ~O_NONBLOCK);
    dup2(fd0, 0);
    dup2(open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
    dup2(open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  Outcome outcome;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      outcome.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  outcome.out = ReadWhole(out_path);
  outcome.err = testing_support::MaskAddress(ReadWhole(err_path));
  unlink(out_path.c_str());
  unlink(err_path.c_str());
  return outcome;
}

/// The run from a regular file, and the offset it leaves the file at.
Outcome RunFromFile(const std::string& input, off_t& offset_after) {
  const std::string path = TempPath("in");
  std::ofstream(path, std::ios::binary) << input;
  const int fd = open(path.c_str(), O_RDONLY);
  Outcome o = RunWith(FromFd(fd));
  offset_after = lseek(fd, 0, SEEK_CUR);
  close(fd);
  unlink(path.c_str());
  return o;
}

/// Everything a pipe whose writer has closed still holds.
std::string Drain(int fd) {
  std::string rest;
  char buf[65536];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) rest.append(buf, static_cast<std::size_t>(n));
  return rest;
}

void ExpectSameRun(const Outcome& got, const Outcome& expected) {
  EXPECT_FALSE(got.timed_out);
  EXPECT_EQ(got.exit_code, expected.exit_code);
  EXPECT_EQ(got.out, expected.out);
  EXPECT_EQ(got.err, expected.err);
}

std::string Items(int count, int bad_at = -1) {
  std::string s = std::to_string(count) + "\n";
  for (int k = 1; k <= count; ++k) {
    s += k == bad_at ? "1,5 2\n" : std::to_string(k * 37 % 1000 + 1) + " " + std::to_string(k % 13 + 1) + ".5\n";
  }
  return s;
}

struct Case {
  const char* name;
  std::string input;  // the trailing bytes included
};

std::vector<Case> Cases() {
  const std::string tail = "\nnext reader's bytes\n" + std::string(3000, 'n');
  return {
      {"a completed run", Items(200) + "500\n" + tail},
      {"a malformed count", "3x\n" + tail},
      {"a malformed value at the last item", Items(300, 300) + tail},
      {"a zero weight", "2\n1 0\n" + tail},
      {"a mark among the items", Items(100).substr(0, 900) + "\x1A" + tail},
      {"a count ending in the second portion", std::string(126, ' ') + "3x\n" + tail},
  };
}

// Filled before the start and closed: the pipe keeps exactly the bytes after
// the 128-byte portion holding the last byte examined, which is where the
// run from a file leaves its offset.
TEST(EndToEndPipe, PrefilledPipeKeepsTheBytesAfterTheLastPortion) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    off_t taken = 0;
    const Outcome expected = RunFromFile(c.input, taken);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_LT(c.input.size(), static_cast<std::size_t>(fcntl(fds[1], F_GETPIPE_SZ)));
    ASSERT_EQ(write(fds[1], c.input.data(), c.input.size()), static_cast<ssize_t>(c.input.size()));
    close(fds[1]);
    ExpectSameRun(RunWith(FromFd(fds[0])), expected);
    EXPECT_EQ(Drain(fds[0]), c.input.substr(static_cast<std::size_t>(taken)));
    close(fds[0]);
  }
  // Worked out by hand: "3x" fails in the first portion, and only it is taken.
  off_t taken = 0;
  RunFromFile("3x\n" + std::string(500, 'n'), taken);
  EXPECT_EQ(taken, 128);
}

// The writer still open: a run that has what it needs ends without waiting
// for more, and leaves the rest.
TEST(EndToEndPipe, OpenWriterIsNotWaitedForWhenTheInputIsThere) {
  const Case c = Cases()[0];
  off_t taken = 0;
  const Outcome expected = RunFromFile(c.input, taken);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], c.input.data(), c.input.size()), static_cast<ssize_t>(c.input.size()));
  ExpectSameRun(RunWith(FromFd(fds[0]), 30), expected);
  close(fds[1]);
  EXPECT_EQ(Drain(fds[0]), c.input.substr(static_cast<std::size_t>(taken)));
  close(fds[0]);
}

// More than one look holds: the test's own pipe is made larger, and a fault
// far into the input decides where the run stops.
TEST(EndToEndPipe, LargePrefilledPipeAcrossManyLooks) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  if (fcntl(fds[1], F_SETPIPE_SZ, 1 << 20) < (1 << 20)) GTEST_SKIP() << "no 1 MiB pipe here";
  const std::string input = Items(40000, 35000) + "tail\n";
  ASSERT_LT(input.size(), std::size_t{1} << 20);
  off_t taken = 0;
  const Outcome expected = RunFromFile(input, taken);
  ASSERT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(fds[1]);
  ExpectSameRun(RunWith(FromFd(fds[0])), expected);
  EXPECT_EQ(Drain(fds[0]), input.substr(static_cast<std::size_t>(taken)));
  close(fds[0]);
}

TEST(EndToEndPipe, FifoIsReadLikeAPipe) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    off_t taken = 0;
    const Outcome expected = RunFromFile(c.input, taken);
    const std::string path = TempPath("fifo");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // The parent's reading end keeps the bytes in the FIFO after its writer
    // is gone, and reads back the rest.
    const int rd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    const int wr = open(path.c_str(), O_WRONLY);
    ASSERT_EQ(write(wr, c.input.data(), c.input.size()), static_cast<ssize_t>(c.input.size()));
    close(wr);
    ExpectSameRun(RunWith({-1, path}), expected);
    EXPECT_EQ(Drain(rd), c.input.substr(static_cast<std::size_t>(taken)));
    close(rd);
    unlink(path.c_str());
  }
}

// A writer that trickles or pauses gives the same run as a fast one.
TEST(EndToEndPipe, TricklingAndPausingWritersGiveTheSameRun) {
  using testing_support::RunKnapsack;
  using testing_support::RunOptions;
  using testing_support::StdinKind;
  const std::string input = Items(60, 45) + "100\n";
  RunOptions file;
  file.input = input;
  const testing_support::RunOutcome expected = RunKnapsack(file);
  struct Pace {
    std::size_t bytes;
    int pause_ms;
  };
  for (const Pace pace : {Pace{1, 0}, Pace{7, 1}, Pace{300, 20}, Pace{1000, 30}}) {
    SCOPED_TRACE(std::to_string(pace.bytes) + " bytes per write");
    RunOptions slow = file;
    slow.stdin_kind = StdinKind::kSlowPipe;
    slow.slow_chunk_bytes = pace.bytes;
    slow.slow_delay_ms = pace.pause_ms;
    const testing_support::RunOutcome r = RunKnapsack(slow);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, expected.out);
    EXPECT_EQ(testing_support::MaskAddress(r.err), testing_support::MaskAddress(expected.err));
    EXPECT_EQ(r.exit_code, expected.exit_code);
  }
}

// Another reader takes bytes from the same pipe meanwhile: which bytes the
// program gets depends on timing, but the run ends by itself, as a run.
TEST(EndToEndPipe, PipeSharedWithAnotherReaderEndsAsARun) {
  const std::string input = Items(3000) + "5000\n";
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t other = fork();
    if (other == 0) {
      close(fds[1]);
      char buf[100];
      while (read(fds[0], buf, sizeof buf) > 0) usleep(round * 50);
      _exit(0);
    }
    std::thread writer([&] {
      for (std::size_t at = 0; at < input.size();) {
        const ssize_t n = write(fds[1], input.data() + at, std::min<std::size_t>(4096, input.size() - at));
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      close(fds[1]);
    });
    const Outcome r = RunWith(FromFd(fds[0]), 30);
    writer.join();
    close(fds[0]);
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
    EXPECT_FALSE(r.timed_out);
    EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 1) << r.exit_code;
    if (r.exit_code == 0) {
      EXPECT_EQ(r.err, "");
    }
  }
}

}  // namespace

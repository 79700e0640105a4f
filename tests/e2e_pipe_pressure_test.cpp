// The built program driven as scripts drive it, with its pipes under
// pressure, held to the straightforward program: a driver that writes all
// its input before it reads, a reader of standard output that stalls while
// another reader empties standard input, a pipe raced by another reader,
// writes that fail with input still in a pipe. Whatever the order of reads
// and writes, the program never holds back input the straightforward program
// would have taken by then, and never builds output from bytes it did not
// take.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/programs.h"
#include "tests/support/run_program.h"

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::DescriptorRun;
using testing_support::RunOutcome;

using testing_support::Env;
using testing_support::FastProgram;
using testing_support::StraightforwardProgram;

std::string TempPath(const std::string& what) {
  static int serial = 0;
  return Env("TMPDIR", "/tmp") + "/knapsack-pressure-" + std::to_string(getpid()) + "-" + what + "-" +
         std::to_string(serial++);
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Two descriptors, each closed once, at the latest at the end.
struct Ends {
  int read = -1;
  int write = -1;
  Ends() = default;
  Ends(const Ends&) = delete;
  Ends& operator=(const Ends&) = delete;
  ~Ends() {
    CloseRead();
    CloseWrite();
  }
  void CloseRead() {
    if (read >= 0) close(read);
    read = -1;
  }
  void CloseWrite() {
    if (write >= 0) close(write);
    write = -1;
  }
};

struct Pipe : Ends {
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) {
      read = fds[0];
      write = fds[1];
    }
  }
  /// The pipe's size set to `bytes`; false when the system will not.
  bool Resize(int bytes) const { return fcntl(write, F_SETPIPE_SZ, bytes) == bytes; }
};

void WriteAll(int fd, const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    ASSERT_GT(n, 0) << std::strerror(errno);
    at += static_cast<std::size_t>(n);
  }
}

std::string ReadToEnd(int fd) {
  std::string rest;
  char buf[65536];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) rest.append(buf, static_cast<std::size_t>(n));
  return rest;
}

/// Starts `program` with the given descriptors as 0 and 1 (-1: closed) and
/// standard error to `err_path`.
pid_t Spawn(const std::string& program, int in_fd, int out_fd, const std::string& err_path) {
  std::vector<std::string> argv;
  std::istringstream runner(Env("KNAPSACK_RUNNER", ""));
  for (std::string word; runner >> word;) argv.push_back(word);
  argv.push_back(program);
  const pid_t pid = fork();
  if (pid == 0) {
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in_fd >= 0) dup2(in_fd, 0); else close(0);
    if (out_fd >= 0) dup2(out_fd, 1); else close(1);
    dup2(err, 2);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

/// The exit code, or -1 after a kill at the deadline (or a signal).
int WaitUntil(pid_t pid, Clock::time_point deadline) {
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// Whether the process's main thread waits in a write to standard output
/// (the system call's number and first argument, as /proc shows them on
/// x86-64, where write is 1).
bool WaitsInWrite(pid_t pid) {
  return ReadWhole("/proc/" + std::to_string(pid) + "/syscall").rfind("1 0x1 ", 0) == 0;
}

int Available(int fd) {
  int n = 0;
  return ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

/// Whether `holds` was true at 20 looks in a row, 5 ms apart, before
/// `deadline`: the program settled in a wait, not passing through it.
template <typename Condition>
bool Settles(const Condition& holds, Clock::time_point deadline) {
  int looks = 0;
  while (looks < 20 && Clock::now() < deadline) {
    looks = holds() ? looks + 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return looks == 20;
}

struct RunResult {
  std::string out;
  std::string err;
  int exit_code = -1;
  std::string left;  // what the input pipe or file still held
};

// The report with its address and the program's name masked: the two
// programs are two files.
std::string Masked(const std::string& err) {
  std::string masked = testing_support::MaskAddress(err);
  const std::size_t from = masked.find(" in module ");
  const std::size_t to = masked.find(" at ", from == std::string::npos ? 0 : from);
  if (from != std::string::npos && to != std::string::npos) masked.replace(from, to - from, " in module #");
  return masked;
}

void ExpectSameRun(const RunResult& got, const RunResult& expected) {
  EXPECT_EQ(got.exit_code, expected.exit_code);
  // Outputs of many prompts: where they part, not the whole of both.
  const std::size_t same = static_cast<std::size_t>(
      std::mismatch(got.out.begin(), got.out.begin() + std::min(got.out.size(), expected.out.size()), expected.out.begin())
          .first - got.out.begin());
  EXPECT_TRUE(got.out == expected.out) << "output of " << got.out.size() << " bytes, expected " << expected.out.size()
                                       << ", the same for the first " << same;
  EXPECT_EQ(Masked(got.err), Masked(expected.err));
  EXPECT_EQ(got.left.size(), expected.left.size());
}

/// The straightforward program on exactly `input`, from a regular file.
RunResult ReferenceOn(const std::string& input) {
  const std::string in_path = TempPath("in"), out_path = TempPath("out");
  std::ofstream(in_path, std::ios::binary) << input;
  const int in = open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const RunOutcome o = testing_support::RunOnDescriptors({StraightforwardProgram(), in, out});
  close(in);
  close(out);
  RunResult run{ReadWhole(out_path), o.err, o.exit_code, {}};
  unlink(in_path.c_str());
  unlink(out_path.c_str());
  return run;
}

std::string Items(int count, const std::string& line) {
  std::string s = std::to_string(count) + "\r\n";
  for (int k = 0; k < count; ++k) s += line;
  return s + "5\r\n\r\n";
}

// Valid lines the bulk parser hands to the one-by-one reader: a value of
// exactly the real token's limit.
const std::string kUnusualLine = std::string(63, '0') + "1 1\r\n";

bool UnderRunner() { return !Env("KNAPSACK_RUNNER", "").empty(); }

#if defined(__x86_64__)
constexpr bool kSyscallsReadable = true;
#else
constexpr bool kSyscallsReadable = false;
#endif

/// Standard output as the driver reads it: a pipe of `pipe_size` bytes, or
/// a pseudo-terminal in raw mode (a character device: every statement is
/// written at once), whose master end the driver reads.
// `read` is the driver's end, `write` the program's standard output.
struct Output : Ends {
  explicit Output(bool terminal, int pipe_size = 65536) {
    if (terminal) {
      if (openpty(&read, &write, nullptr, nullptr, nullptr) != 0) return;
      termios t;
      tcgetattr(write, &t);
      cfmakeraw(&t);
      tcsetattr(write, TCSANOW, &t);
      fcntl(read, F_SETFD, FD_CLOEXEC);
      fcntl(write, F_SETFD, FD_CLOEXEC);
      return;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    read = fds[0];
    write = fds[1];
    if (fcntl(write, F_SETPIPE_SZ, pipe_size) != pipe_size) CloseRead();
  }
  bool Ok() const { return read >= 0; }
};

/// What the driver reads; 0 at the end (a terminal's master end says EIO
/// once the program's side is closed).
ssize_t ReadOutput(int fd, char* buf, std::size_t size) {
  const ssize_t n = ::read(fd, buf, size);
  return n < 0 && errno == EIO ? 0 : n;
}

// --- A driver that writes all its input before it reads --------------------

/// Runs the driver: the whole input into standard input, closed, then all of
/// standard output read; false when the two pipes hold each other up.
bool DriverFinishes(const std::string& program, const std::string& input, bool terminal,
                    std::string* out = nullptr) {
  Pipe in;
  Output output(terminal);
  if (!in.Resize(65536) || !output.Ok()) return false;
  const std::string err_path = TempPath("err");
  const pid_t pid = Spawn(program, in.read, output.write, err_path);
  in.CloseRead();
  output.CloseWrite();
  // The driver's own end, so that it can give up instead of waiting forever:
  // the two hold each other up once the driver's write has made no progress
  // while the program waited in its write to standard output for a while.
  // (After the driver's last write nothing can hold it up.)
  fcntl(in.write, F_SETFL, O_NONBLOCK);
  const Clock::time_point give_up = Clock::now() + std::chrono::seconds(60);
  int program_waits = 0;
  bool stuck = false;
  for (std::size_t at = 0; at < input.size() && !stuck;) {
    pollfd p{in.write, POLLOUT, 0};
    poll(&p, 1, 10);
    const ssize_t n = ::write(in.write, input.data() + at, input.size() - at);
    if (n > 0) {
      at += static_cast<std::size_t>(n);
      program_waits = 0;
    } else {
      program_waits = WaitsInWrite(pid) ? program_waits + 1 : 0;
    }
    stuck = program_waits >= 30 || Clock::now() > give_up;
  }
  in.CloseWrite();
  std::string got;
  while (!stuck) {
    pollfd p{output.read, POLLIN, 0};
    if (poll(&p, 1, 20) == 0) {
      stuck = Clock::now() > give_up;
      continue;
    }
    char buf[65536];
    const ssize_t n = ReadOutput(output.read, buf, sizeof buf);
    if (n == 0) break;
    if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    stuck = Clock::now() > give_up;
  }
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  const int code = WaitUntil(pid, stuck ? Clock::now() : deadline);
  unlink(err_path.c_str());
  if (out != nullptr) *out = got;
  return !stuck && code >= 0;
}

TEST(PipePressure, ADriverThatWritesAllFirstFinishesWhereTheStraightforwardProgramDoes) {
  if (UnderRunner()) GTEST_SKIP() << "the program's own pipes, without a runner between";
  if (!kSyscallsReadable) GTEST_SKIP() << "a waiting write is told by its x86-64 system call number";
  if (!Pipe().Resize(65536)) GTEST_SKIP() << "no 64 KiB pipes here";
  for (const bool terminal : {false, true}) {
    for (const std::string& line : {std::string("1 1\r\n"), kUnusualLine}) {
      SCOPED_TRACE(std::string(terminal ? "a terminal" : "a pipe") + (line.size() > 10 ? ", unusual lines" : ", common lines"));
      // The largest count the straightforward program finishes with, found
      // by bisection: input and output beyond both pipes together block it.
      int finishes = 1000;
      int hangs = 60000;
      ASSERT_TRUE(DriverFinishes(StraightforwardProgram(), Items(finishes, line), terminal));
      ASSERT_FALSE(DriverFinishes(StraightforwardProgram(), Items(hangs, line), terminal));
      while (hangs - finishes > 100) {
        const int mid = (finishes + hangs) / 2;
        (DriverFinishes(StraightforwardProgram(), Items(mid, line), terminal) ? finishes : hangs) = mid;
      }
      // Right at the edge, whether the straightforward program finishes can
      // turn on timing (how soon the system drains a terminal's buffer, on a
      // loaded machine): the count held to is the largest it finished with
      // twice, a step of the bisection lower at a time.
      std::string expected, got;
      while (!DriverFinishes(StraightforwardProgram(), Items(finishes, line), terminal, &expected)) {
        ASSERT_GT(finishes, 1000) << "the straightforward program no longer finishes with 1000 items";
        finishes = std::max(1000, finishes - 100);
      }
      SCOPED_TRACE("count " + std::to_string(finishes));
      ASSERT_TRUE(DriverFinishes(FastProgram(), Items(finishes, line), terminal, &got));
      EXPECT_EQ(got, expected);
    }
  }
}

// --- Output built only from the bytes taken --------------------------------

/// Standard input a pipe filled in advance, standard output a 4096-byte pipe
/// nobody reads until the program sleeps on its write; then another reader
/// takes every byte left in standard input, and standard output is drained.
RunResult StolenWhileWriting(const std::string& program, const std::string& input, bool terminal,
                             std::string& stolen) {
  Pipe in;
  Output output(terminal, 4096);
  EXPECT_TRUE(in.Resize(1 << 20));
  EXPECT_TRUE(output.Ok());
  WriteAll(in.write, input);
  in.CloseWrite();
  const std::string err_path = TempPath("err");
  const pid_t pid = Spawn(program, in.read, output.write, err_path);
  output.CloseWrite();
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
  // The program asleep on its write a while (a pipe of one page may take
  // no more than a first small write before a large one waits).
  EXPECT_TRUE(Settles([pid] { return WaitsInWrite(pid); }, deadline)) << "output held " << Available(output.read);
  stolen = ReadToEnd(in.read);
  RunResult run;
  char buf[65536];
  for (ssize_t n; (n = ReadOutput(output.read, buf, sizeof buf)) > 0;) run.out.append(buf, static_cast<std::size_t>(n));
  run.exit_code = WaitUntil(pid, deadline);
  run.err = testing_support::MaskAddress(ReadWhole(err_path));
  unlink(err_path.c_str());
  return run;
}

TEST(PipePressure, AStalledOutputAndAnotherReaderGiveTheRunOnTheBytesTaken) {
  if (UnderRunner()) GTEST_SKIP() << "the program's own pipes, without a runner between";
  if (!kSyscallsReadable) GTEST_SKIP() << "a waiting write is told by its x86-64 system call number";
  if (!Pipe().Resize(1 << 20)) GTEST_SKIP() << "no 1 MiB pipes here";
  for (const bool terminal : {false, true}) {
    for (const std::string& line : {std::string("1 1\r\n"), kUnusualLine}) {
      SCOPED_TRACE(std::string(terminal ? "a terminal" : "a pipe") + (line.size() > 10 ? ", unusual lines" : ", common lines"));
      // Output beyond what the pipe or terminal holds, input within the pipe.
      const std::string input = Items(line.size() > 10 ? 14000 : 30000, line);
      for (const std::string& program : {StraightforwardProgram(), FastProgram()}) {
        SCOPED_TRACE(program);
        std::string stolen;
        const RunResult got = StolenWhileWriting(program, input, terminal, stolen);
        ASSERT_LE(stolen.size(), input.size());
        const std::size_t taken = input.size() - stolen.size();
        // The other reader took the rest, in order.
        ASSERT_EQ(stolen, input.substr(taken));
        EXPECT_GT(got.out.size(), 4096u);
        ExpectSameRun(got, ReferenceOn(input.substr(0, taken)));
      }
    }
  }
}

// --- Another reader, input that repeats ------------------------------------

/// A run whose standard input another reader shares: the pipe (1 MiB) holds
/// all of `input` before the run and its writer stays open; standard output
/// is `output`, which nobody reads until the program sleeps on its write.
/// Then the other reader takes whole lines of `line` bytes from the pipe's
/// front until about `rest` bytes are left, the writer closes, and standard
/// output is drained. `taken` is what the program got: the input less what
/// the other reader took and what the pipe still held at the end.
struct SharedRun {
  RunResult run;
  std::string taken;
};

SharedRun SharedWhileWriting(const std::string& program, const std::string& input, Output& output,
                             std::size_t line, std::size_t rest) {
  SharedRun shared;
  Pipe in;
  EXPECT_TRUE(in.Resize(1 << 20));
  WriteAll(in.write, input);
  const std::string err_path = TempPath("err");
  const pid_t pid = Spawn(program, in.read, output.write, err_path);
  output.CloseWrite();
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
  EXPECT_TRUE(Settles([pid] { return WaitsInWrite(pid); }, deadline));
  const auto held = static_cast<std::size_t>(Available(in.read));
  const std::size_t over = held > rest ? held - rest : 0;
  std::string stolen(over - over % line, '\0');
  for (std::size_t at = 0; at < stolen.size();) {
    const ssize_t n = ::read(in.read, stolen.data() + at, stolen.size() - at);
    if (n <= 0) break;
    at += static_cast<std::size_t>(n);
  }
  in.CloseWrite();
  char buf[65536];
  for (ssize_t n; (n = ReadOutput(output.read, buf, sizeof buf)) > 0;) {
    shared.run.out.append(buf, static_cast<std::size_t>(n));
  }
  shared.run.exit_code = WaitUntil(pid, deadline);
  shared.run.err = testing_support::MaskAddress(ReadWhole(err_path));
  unlink(err_path.c_str());
  fcntl(in.read, F_SETFL, O_NONBLOCK);
  const std::string left = ReadToEnd(in.read);
  const std::size_t before = input.size() - held;
  shared.taken = input.substr(0, before) +
                 input.substr(before + stolen.size(), held - stolen.size() - std::min(left.size(), held - stolen.size()));
  return shared;
}

// The bytes left after the other reader look exactly like those it took, so
// a look made before it took them still matches the bytes that follow: only
// the bytes taken, counted, tell the program's input. Over a window of the
// bytes left (the items one held-back output buffer of prompts covers, and
// the 128-byte portion after them) the program once prompted for every item
// looked at, taken or not, and read past its read-ahead block.
TEST(PipePressure, AnotherReaderOfRepeatingLinesGivesTheRunOnTheBytesTaken) {
  if (UnderRunner()) GTEST_SKIP() << "the program's own pipes, without a runner between";
  if (!kSyscallsReadable) GTEST_SKIP() << "a waiting write is told by its x86-64 system call number";
  if (!Pipe().Resize(1 << 20)) GTEST_SKIP() << "no 1 MiB pipes here";
  const std::string line = "1 1\r\n";
  std::string input = "99999\r\n";
  for (int k = 0; k < 60000; ++k) input += line;
  // The items whose prompts fill one held-back buffer of the output.
  const std::size_t one_buffer = 65536 / 3 * line.size();
  struct Case {
    const char* name;
    bool terminal;
    std::size_t rest;
    bool straightforward;  // the harness itself, on the straightforward program
  };
  std::vector<Case> cases;
  for (std::size_t rest = one_buffer - 130; rest <= one_buffer + 260; rest += 5) {
    cases.push_back({"a pipe", false, rest, false});
  }
  for (const std::size_t rest : {std::size_t{5000}, std::size_t{50000}, std::size_t{200000}}) {
    cases.push_back({"a pipe", false, rest, false});
  }
  for (const std::size_t rest : {std::size_t{2000}, one_buffer, one_buffer + 63, std::size_t{150001}}) {
    cases.push_back({"a terminal", true, rest, false});
  }
  cases.push_back({"a pipe", false, one_buffer + 5, true});
  cases.push_back({"a terminal", true, one_buffer + 5, true});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.rest) + " bytes left" +
                 (c.straightforward ? ", the straightforward program" : ""));
    Output output(c.terminal, 4096);
    ASSERT_TRUE(output.Ok());
    const SharedRun shared =
        SharedWhileWriting(c.straightforward ? StraightforwardProgram() : FastProgram(), input, output, line.size(), c.rest);
    ExpectSameRun(shared.run, ReferenceOn(shared.taken));
    if (HasFailure()) return;
  }
}

// --- A reader of standard output that leaves while the run waits ---------

/// Whether the process's main thread waits in a read of standard input
/// (read is 0 on x86-64).
bool WaitsInRead(pid_t pid) {
  return ReadWhole("/proc/" + std::to_string(pid) + "/syscall").rfind("0 0x0 ", 0) == 0;
}

/// Standard input a pipe given `first`; standard output a pipe read until
/// the program waits for more input with all of `first` taken. Then the
/// reader of standard output leaves, `second` arrives and the writer closes:
/// the run's report and exit code, and the input it left.
RunResult ReaderLeavesDuringAPause(const std::string& program, const std::string& first, const std::string& second) {
  Pipe in, out;
  EXPECT_TRUE(in.Resize(1 << 20));
  const std::string err_path = TempPath("err");
  const pid_t pid = Spawn(program, in.read, out.write, err_path);
  out.CloseWrite();
  std::atomic<bool> leave{false};
  std::thread reader([&out, &leave] {
    char buf[65536];
    while (!leave) {
      pollfd p{out.read, POLLIN, 0};
      if (poll(&p, 1, 5) > 0 && ::read(out.read, buf, sizeof buf) <= 0) break;
    }
  });
  WriteAll(in.write, first);
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
  EXPECT_TRUE(Settles([&in, pid] { return Available(in.read) == 0 && WaitsInRead(pid); }, deadline));
  leave = true;
  reader.join();
  out.CloseRead();
  WriteAll(in.write, second);
  in.CloseWrite();
  RunResult run;
  run.exit_code = WaitUntil(pid, deadline);
  run.err = testing_support::MaskAddress(ReadWhole(err_path));
  unlink(err_path.c_str());
  fcntl(in.read, F_SETFL, O_NONBLOCK);
  run.left = ReadToEnd(in.read);
  return run;
}

// The straightforward program fails at its first write after the pause,
// having taken the input that write's prompts need: the program, which
// holds its output back, must see the reader gone before it takes a
// batch's worth of input for prompts that can never go out.
TEST(PipePressure, AReaderOfTheOutputThatLeavesDuringAPauseLeavesTheInputOfTheStraightforwardProgram) {
  if (UnderRunner()) GTEST_SKIP() << "the program's own pipes, without a runner between";
  if (!kSyscallsReadable) GTEST_SKIP() << "a waiting read is told by its x86-64 system call number";
  if (!Pipe().Resize(1 << 20)) GTEST_SKIP() << "no 1 MiB pipes here";
  for (const std::string& line : {std::string("1 1\r\n"), std::string("12 7.5\n"), kUnusualLine}) {
    SCOPED_TRACE(line.size() > 10 ? "unusual lines" : "common lines of " + std::to_string(line.size()) + " bytes");
    // The second part fits the pipe, so that it arrives in one write.
    const std::size_t lines = 600000 / line.size();
    std::string first = std::to_string(2 * lines) + "\r\n", second;
    for (std::size_t k = 0; k < lines / 2; ++k) first += line;
    for (std::size_t k = 0; k < lines; ++k) second += line;
    second += "5\r\n\r\n";
    const RunResult expected = ReaderLeavesDuringAPause(StraightforwardProgram(), first, second);
    const RunResult got = ReaderLeavesDuringAPause(FastProgram(), first, second);
    EXPECT_EQ(expected.exit_code, 1);
    ExpectSameRun(got, expected);
    EXPECT_EQ(got.left, expected.left);
  }
}

// Numbered lines of one width: a piece another reader took tells by the
// first whole line in it where in the input it came from.
constexpr std::size_t kNumberedLine = 12;  // "%08d 1\r\n" with a leading digit

std::string NumberedItems(int count, std::size_t& header) {
  std::string s = std::to_string(count) + "\r\n";
  header = s.size();
  char line[16];
  for (int k = 0; k < count; ++k) {
    std::snprintf(line, sizeof line, "1%07d 1\r\n", k);
    s += line;
  }
  return s + "5\r\n\r\n";
}

// Where `piece` lies in `input`, or npos when it holds no whole line.
std::size_t PlaceOf(const std::string& piece, const std::string& input, std::size_t header) {
  const std::size_t lf = piece.find('\n');
  if (lf == std::string::npos || piece.size() < lf + 1 + kNumberedLine) return std::string::npos;
  const int k = std::atoi(piece.substr(lf + 2, 7).c_str());
  const std::size_t line_start = header + static_cast<std::size_t>(k) * kNumberedLine;
  if (line_start < lf + 1) return std::string::npos;
  const std::size_t at = line_start - (lf + 1);
  return input.compare(at, piece.size(), piece) == 0 ? at : std::string::npos;
}

TEST(PipePressure, APipeRacedByAnotherReaderGivesTheRunOnTheBytesTaken) {
  if (UnderRunner()) GTEST_SKIP() << "the program's own pipes, without a runner between";
  std::mt19937 rng(20261225);
  int compared = 0;
  // Standard output a file, or the null device, whose output nobody sees:
  // there only the report, the exit code and the input taken can tell.
  for (int round = 0; round < 48; ++round) {
    const bool discarded = round % 2 == 1;
    SCOPED_TRACE("round " + std::to_string(round) + (discarded ? ", /dev/null" : ", a file"));
    std::size_t header = 0;
    const std::string input = NumberedItems(3000, header);
    Pipe in;
    const std::string out_path = discarded ? "/dev/null" : TempPath("out"), err_path = TempPath("err");
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = Spawn(FastProgram(), in.read, out, err_path);
    close(out);
    const unsigned seed = rng();
    std::thread writer([&in, &input, seed] {
      std::mt19937 r(seed);
      for (std::size_t at = 0; at < input.size();) {
        const std::size_t n = std::min<std::size_t>(input.size() - at, 64 + r() % 4000);
        const ssize_t w = ::write(in.write, input.data() + at, n);
        if (w <= 0) break;
        at += static_cast<std::size_t>(w);
        if (r() % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(r() % 500));
      }
      in.CloseWrite();
    });
    std::vector<std::string> pieces;
    std::mt19937 r(seed + 1);
    char buf[8192];
    for (ssize_t n; (n = ::read(in.read, buf, 256 + r() % 7000)) > 0;) {
      pieces.emplace_back(buf, static_cast<std::size_t>(n));
      std::this_thread::sleep_for(std::chrono::microseconds(r() % 800));
    }
    writer.join();
    RunResult got;
    got.exit_code = WaitUntil(pid, Clock::now() + std::chrono::seconds(30));
    if (!discarded) got.out = ReadWhole(out_path);
    got.err = testing_support::MaskAddress(ReadWhole(err_path));
    if (!discarded) unlink(out_path.c_str());
    unlink(err_path.c_str());
    ASSERT_GE(got.exit_code, 0) << "the run did not end by itself";
    // The program took every byte the other reader did not.
    std::string taken;
    std::size_t at = 0;
    bool placed = true;
    for (const std::string& piece : pieces) {
      const std::size_t place = PlaceOf(piece, input, header);
      if (place == std::string::npos || place < at) {
        placed = false;
        break;
      }
      taken += input.substr(at, place - at);
      at = place + piece.size();
    }
    if (!placed) continue;  // a piece too short to tell where it came from
    taken += input.substr(at);
    ++compared;
    RunResult expected = ReferenceOn(taken);
    if (discarded) expected.out.clear();
    ExpectSameRun(got, expected);
  }
  EXPECT_GT(compared, 0) << "no round could be placed";
}

// --- Writes that fail with input still in a pipe ---------------------------

enum class Stdout { kFile, kAppend, kAtOffset, kNearLargestFile, kClosedPipe, kDevFull, kDevNull, kDevNullReadOnly };

// The largest offset the file system takes for `path`, or -1.
off_t LargestOffset(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  off_t lo = 0;
  off_t hi = off_t{1} << 62;
  while (hi - lo > 1) {
    const off_t mid = lo + (hi - lo) / 2;
    (lseek(fd, mid, SEEK_SET) >= 0 ? lo : hi) = mid;
  }
  close(fd);
  return lo;
}

struct LimitCase {
  const char* name;
  Stdout out;
  std::uint64_t limit;  // the file-size limit, 0 for none
};

/// The program with standard input a pipe filled in advance and closed.
RunResult WithPrefilledPipe(const std::string& program, const std::string& input, const LimitCase& c) {
  Pipe in;
  EXPECT_TRUE(in.Resize(1 << 20));
  WriteAll(in.write, input);
  in.CloseWrite();
  const std::string out_path = TempPath("out");
  const std::string before = c.out == Stdout::kAppend || c.out == Stdout::kAtOffset ? std::string(300, 'p') : "";
  std::ofstream(out_path, std::ios::binary) << before;
  int out = -1;
  Pipe closed;
  switch (c.out) {
    case Stdout::kFile: out = open(out_path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC); break;
    case Stdout::kAppend: out = open(out_path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC); break;
    case Stdout::kAtOffset:
      out = open(out_path.c_str(), O_RDWR | O_CLOEXEC);
      lseek(out, 100, SEEK_SET);
      break;
    case Stdout::kNearLargestFile:
      // A sparse file: the output starts `limit` bytes below the largest
      // size the file system holds.
      out = open(out_path.c_str(), O_RDWR | O_CLOEXEC);
      lseek(out, LargestOffset(out_path) - static_cast<off_t>(c.limit), SEEK_SET);
      break;
    case Stdout::kClosedPipe:
      closed.CloseRead();
      out = closed.write;
      break;
    case Stdout::kDevFull: out = open("/dev/full", O_WRONLY | O_CLOEXEC); break;
    case Stdout::kDevNull: out = open("/dev/null", O_WRONLY | O_CLOEXEC); break;
    case Stdout::kDevNullReadOnly: out = open("/dev/null", O_RDONLY | O_CLOEXEC); break;
  }
  const std::uint64_t size_limit = c.out == Stdout::kNearLargestFile ? 0 : c.limit;
  const RunOutcome o = testing_support::RunOnDescriptors({program, in.read, out, size_limit});
  RunResult run{"", o.err, o.exit_code, {}};
  if (c.out == Stdout::kFile || c.out == Stdout::kAppend || c.out == Stdout::kAtOffset) run.out = ReadWhole(out_path);
  if (c.out == Stdout::kNearLargestFile) {
    // What the program wrote below the largest size.
    run.out.resize(c.limit);
    const off_t end = lseek(out, 0, SEEK_END);
    const ssize_t n = pread(out, run.out.data(), c.limit, end - static_cast<off_t>(c.limit));
    run.out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    run.out += '@';
    run.out += std::to_string(end);
  }
  if (c.out != Stdout::kClosedPipe) close(out);
  fcntl(in.read, F_SETFL, O_NONBLOCK);
  run.left = ReadToEnd(in.read);
  unlink(out_path.c_str());
  return run;
}

TEST(PipePressure, FailedWritesLeaveTheOutputAndThePipeAsTheStraightforwardProgram) {
  if (UnderRunner()) GTEST_SKIP() << "the file-size limit and the pipe left of a POSIX program";
  if (!Pipe().Resize(1 << 20)) GTEST_SKIP() << "no 1 MiB pipes here";
  std::vector<LimitCase> cases = {
      {"a stdout pipe whose reader left", Stdout::kClosedPipe, 0},
      {"/dev/full", Stdout::kDevFull, 0},
      // Output nobody reads, which the program may hold back as for a file:
      // the input left must still be that of 128-byte refills. Opened only
      // for reading, the first statement fails with the input untouched.
      {"/dev/null", Stdout::kDevNull, 0},
      {"/dev/null opened for reading", Stdout::kDevNullReadOnly, 0},
      {"no limit", Stdout::kFile, 0},
  };
  for (const std::uint64_t limit : {1u, 127u, 128u, 129u, 200u, 4095u, 4096u, 4097u, 65535u, 65536u, 65537u, 70000u,
                                    131072u, 140000u, 200000u, 1000000u}) {
    cases.push_back({"a file", Stdout::kFile, limit});
    cases.push_back({"appended to a file", Stdout::kAppend, limit});
    cases.push_back({"a file opened at an offset", Stdout::kAtOffset, limit});
  }
  for (const std::uint64_t room : {1u, 128u, 4097u, 70000u}) {
    cases.push_back({"a file near the largest size", Stdout::kNearLargestFile, room});
  }
  std::string common;
  std::string zero_weight;  // the same items, the 25,001st of weight 0: a fault mid-run
  for (int k = 0; k < 40000; ++k) {
    const std::string line = std::to_string(k % 97 + 1) + " " + std::to_string(k % 13 + 1) + "\n";
    common += line;
    zero_weight += k == 25000 ? std::string("3 0\n") : line;
  }
  const std::string inputs[] = {
      "40000\n" + common + "500\n\n" + std::string(5000, 't'),
      Items(3000, kUnusualLine) + std::string(5000, 't'),
      "40000\n" + zero_weight + "500\n\n" + std::string(5000, 't'),
  };
  for (const std::string& input : inputs) {
    for (const LimitCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", limit " + std::to_string(c.limit) + ", input of " +
                   std::to_string(input.size()));
      ExpectSameRun(WithPrefilledPipe(FastProgram(), input, c), WithPrefilledPipe(StraightforwardProgram(), input, c));
    }
  }
}

// Lines of plain integers are taken from a pipe before they are converted:
// an item that faults, or one that merely needs the full conversion, where
// those lines stop, at and around every 128-byte portion's end and the ends
// of 64 KiB looks, leaves the output, the fault and the pipe as the
// straightforward program does.
TEST(PipePressure, ALineAfterLinesTakenUnconvertedEndsTheRunAsTheStraightforwardProgram) {
  if (UnderRunner()) GTEST_SKIP() << "the pipe left of a POSIX program";
  if (!Pipe().Resize(1 << 20)) GTEST_SKIP() << "no 1 MiB pipes here";
  const struct {
    const char* name;
    std::string line;
  } stops[] = {
      {"a zero weight", "3 0\n"},
      {"a weight of zeros", "3 000\n"},
      {"a malformed value", "3,5 2\n"},
      {"a value too large for a single", "1" + std::string(39, '0') + " 1\n"},
      {"a weight that rounds to zero", "1 1e-46\n"},
      {"a weight of zeros and a point", "3 0.000\n"},
      {"an exponent, converted in full", "3.25e1 2\n"},
      {"a value of 32 digits, converted in full", std::string(32, '7') + " 2\n"},
  };
  const int kItems = 60000;
  for (const std::size_t boundary : {std::size_t{128}, std::size_t{256}, std::size_t{4096}, std::size_t{65536},
                                     std::size_t{131072}, std::size_t{196608}}) {
    for (const int shift : {-5, -1, 0, 1, 4}) {
      const std::size_t at = boundary + static_cast<std::size_t>(static_cast<std::ptrdiff_t>(shift) + 8) - 8;
      for (const auto& stop : stops) {
        // Lines of 4 to 7 bytes up to `at`, then the stopping line, then
        // more plain lines to the count, the capacity and bytes for the
        // pipe's next reader.
        std::string input = std::to_string(kItems) + "\n";
        int items = 0;
        while (input.size() + 8 < at) input += std::to_string(items++ % 9 + 1) + " 3\n";
        const std::size_t short_by = at - input.size();  // 1 to 8 bytes left
        input += short_by < 4 ? std::string(short_by, ' ') : std::string(short_by - 3, '5') + " 3\n";
        if (short_by >= 4) ++items;
        input += stop.line;
        for (++items; items < kItems; ++items) input += std::to_string(items % 89 + 1) + " 7\n";
        input += "500\n\n" + std::string(3000, 't');
        SCOPED_TRACE(std::string(stop.name) + " at byte " + std::to_string(at));
        const LimitCase c{"a file", Stdout::kFile, 0};
        ExpectSameRun(WithPrefilledPipe(FastProgram(), input, c), WithPrefilledPipe(StraightforwardProgram(), input, c));
      }
    }
  }
}

// The descriptors a parent shares with the program keep their mode: a run
// that waits on its pipes never makes them non-blocking.
TEST(PipePressure, StandardOutputNeverBecomesNonBlocking) {
  if (UnderRunner()) GTEST_SKIP() << "the program's own pipes, without a runner between";
  std::string lines;
  for (int k = 0; k < 200000; ++k) lines += std::to_string(k % 89 + 1) + " 3\n";
  const std::string input = "200000\n" + lines + "700\n\n";
  Pipe in, output;
  const std::string err_path = TempPath("err");
  const pid_t pid = Spawn(FastProgram(), in.read, output.write, err_path);
  // Both of the program's descriptors stay open here too: their mode is
  // that of the open file descriptions shared with it.
  std::atomic<bool> nonblocking{false};
  std::atomic<bool> done{false};
  std::thread sampler([&] {
    while (!done) {
      if ((fcntl(output.write, F_GETFL) & O_NONBLOCK) != 0 || (fcntl(in.read, F_GETFL) & O_NONBLOCK) != 0) {
        nonblocking = true;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  std::thread writer([&] {
    for (std::size_t at = 0; at < input.size(); at += 3000) {
      WriteAll(in.write, input.substr(at, 3000));
    }
    in.CloseWrite();
  });
  // A slow reader, so that the program's writes wait.
  std::string got;
  char buf[2048];
  fcntl(output.read, F_SETFL, O_NONBLOCK);
  while (waitpid(pid, nullptr, WNOHANG) == 0) {
    const ssize_t n = ::read(output.read, buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  for (ssize_t n; (n = ::read(output.read, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  writer.join();
  done = true;
  sampler.join();
  unlink(err_path.c_str());
  EXPECT_FALSE(nonblocking);
  EXPECT_GT(got.size(), 600000u);
}

}  // namespace

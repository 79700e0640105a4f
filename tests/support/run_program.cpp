/*
 * Starts the program under test as a child process on chosen descriptors and under chosen limits,
 * and collects what it wrote and how it ended. Both runners take the same path: build the argument
 * list, fork, place descriptors 0 to 2 in the child and exec, while the parent polls until the
 * streams end or the deadline passes, then reaps the child. One makes its own pipes and temporary
 * files and feeds input while draining output; the other uses the caller's descriptors and
 * captures standard error alone. A limit the child cannot set shows as exit code 126, a failed
 * exec as 127.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

namespace {

// A variable that is set but empty counts as unset: both give the fallback.
std::string Env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : fallback;
}

// The runner is split at whitespace with no quoting, so "wrap -q" gives wrap, -q, the program,
// then the options' arguments.
std::vector<std::string> Command(const RunOptions& options) {
  std::vector<std::string> argv;
  std::istringstream runner(Env("KNAPSACK_RUNNER", ""));
  for (std::string word; runner >> word;) argv.push_back(word);
  argv.push_back(Env("KNAPSACK_EXE", KNAPSACK_DEFAULT_EXE));
  argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
  return argv;
}

// Makes a name, not a file. The process id keeps test processes apart and the counter the calls
// within one: process 41 asking first for "in" gets knapsack-e2e-41-0-in.
std::string TempPath(const char* what) {
  // Runs may go on in parallel threads of one test.
  static std::atomic<int> counter = 0;
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/knapsack-e2e-" + std::to_string(getpid()) +
         "-" + std::to_string(counter++) + "-" + what;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

int Resource(Limit which) {
  switch (which) {
    case Limit::kFileSize: return RLIMIT_FSIZE;
    case Limit::kAddressSpace: return RLIMIT_AS;
    case Limit::kData: return RLIMIT_DATA;
    case Limit::kProcesses: return RLIMIT_NPROC;
    case Limit::kOpenFiles: return RLIMIT_NOFILE;
  }
  // Reached only by a value outside the enumeration; setrlimit rejects -1, which the child turns
  // into exit code 126.
  return -1;
}

// Reads errno, so it must directly follow the call it judges.
void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

bool UnderRunner() { return !Env("KNAPSACK_RUNNER", "").empty(); }

bool WindowsProgram() {
  const std::string exe = Env("KNAPSACK_EXE", KNAPSACK_DEFAULT_EXE);
  return exe.size() > 4 && (exe.ends_with(".exe") || exe.ends_with(".EXE"));
}

// Without an override this is the last path component: "build/knapsack.exe" gives "knapsack.exe".
std::string ExpectedModule() {
  const std::string exe = Env("KNAPSACK_EXE", KNAPSACK_DEFAULT_EXE);
  const std::string module = Env("KNAPSACK_MODULE", "");
  if (!module.empty()) return module;
  const auto slash = exe.rfind('/');
  return slash == std::string::npos ? exe : exe.substr(slash + 1);
}

RunOutcome RunKnapsack(const RunOptions& options) {
  // A program that stops reading early must not take the test down with it.
  signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> command = Command(options);
  std::string in_path, out_path;
  int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2];
  int in_file = -1;
  Check(pipe(err_pipe) == 0, "pipe");
  if (options.stdin_kind == StdinKind::kFile) {
    if (options.input_path.empty()) {
      in_path = TempPath("in");
      // The unnamed stream is closed at the end of this statement, so the input is on disk before
      // the file is opened for reading.
      std::ofstream(in_path, std::ios::binary) << options.input;
    }
    // Opened here and inherited, so the offset the program leaves can be read.
    in_file = open((in_path.empty() ? options.input_path : in_path).c_str(), O_RDONLY | O_CLOEXEC);
    Check(in_file >= 0, "open");
  } else if (options.stdin_kind == StdinKind::kPipe || options.stdin_kind == StdinKind::kSlowPipe) {
    Check(pipe(in_pipe) == 0, "pipe");
  }
  if (options.stdout_kind == StdoutKind::kFile) {
    out_path = TempPath("out");
  } else if (options.stdout_kind == StdoutKind::kPipe || options.stdout_kind == StdoutKind::kBrokenPipe) {
    Check(pipe(out_pipe) == 0, "pipe");
    if (options.stdout_kind == StdoutKind::kBrokenPipe) {
      // With no reader left before the fork, the child's first write already meets a broken pipe.
      close(out_pipe[0]);
      out_pipe[0] = -1;
    }
  }

  // Built before the fork because allocating is not async-signal-safe. The pointers borrow from
  // `command`, which must stay unchanged until the exec.
  std::vector<char*> argv;
  for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  Check(pid >= 0, "fork");
  if (pid == 0) {
    // In the child: only async-signal-safe calls from here on.
    signal(SIGPIPE, SIG_DFL);
    if (options.address_space_limit != 0) {
      const rlimit limit{options.address_space_limit, options.address_space_limit};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    int fd0 = -1, fd1 = -1;
    switch (options.stdin_kind) {
      case StdinKind::kFile: fd0 = in_file; break;
      case StdinKind::kPipe:
      case StdinKind::kSlowPipe: fd0 = in_pipe[0]; break;
      case StdinKind::kDirectory: fd0 = open("/", O_RDONLY | O_DIRECTORY); break;
      case StdinKind::kClosed: break;
    }
    switch (options.stdout_kind) {
      case StdoutKind::kFile: fd1 = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600); break;
      case StdoutKind::kPipe:
      case StdoutKind::kBrokenPipe: fd1 = out_pipe[1]; break;
      case StdoutKind::kDevFull: fd1 = open("/dev/full", O_WRONLY); break;
      case StdoutKind::kClosed: break;
    }
    if (fd0 >= 0) dup2(fd0, 0); else close(0);
    if (fd1 >= 0) dup2(fd1, 1); else close(1);
    dup2(err_pipe[1], 2);
    if (options.nonblocking) {
      fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
      fcntl(1, F_SETFL, fcntl(1, F_GETFL) | O_NONBLOCK);
    }
    // This also drops the child's copy of its own input pipe's write end; holding it, the program
    // would never see end of input.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    // An ignored signal stays ignored across exec, so a write at the file-size limit fails with an
    // error instead of killing the program.
    if (options.ignore_file_size_signal) signal(SIGXFSZ, SIG_IGN);
    // Groups go before the user: once setuid has given up root, the process may no longer change
    // them.
    if (options.unprivileged && geteuid() == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
    }
    // Set after the descriptors are placed, so that a low limit on open files cannot make the
    // opens and dup2 calls above fail.
    for (const ResourceLimit& l : options.limits) {
      const rlimit limit{l.value, l.value};
      if (setrlimit(Resource(l.which), &limit) != 0) _exit(126);
    }
    execvp(argv[0], argv.data());
    // Unlike exit, this neither runs the test process's exit handlers nor flushes its copied stdio
    // buffers a second time.
    _exit(127);
  }

  // While the parent held a write end, reading the pipe would never report end of file and the
  // loop below would run to its deadline.
  close(err_pipe[1]);
  if (in_pipe[0] >= 0) close(in_pipe[0]);
  if (out_pipe[1] >= 0) close(out_pipe[1]);
  RunOutcome outcome;
  std::size_t written = 0;
  int in_fd = in_pipe[1];
  if (in_fd >= 0) {
    // A blocking write of a large input could deadlock: the parent waiting for room in this pipe,
    // the child for room in its full output pipe.
    fcntl(in_fd, F_SETFL, O_NONBLOCK);
    if (options.input.empty()) {
      close(in_fd);
      in_fd = -1;
    }
  }
  int out_fd = out_pipe[0], err_fd = err_pipe[0];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  const bool slow = options.stdin_kind == StdinKind::kSlowPipe;
  const auto pause = std::chrono::milliseconds(options.slow_delay_ms);
  auto next_write = std::chrono::steady_clock::now();
  // The end of the outputs ends the loop, not the end of the input, since a program may exit
  // without reading all of it.
  while (out_fd >= 0 || err_fd >= 0) {
    pollfd fds[3];
    int n = 0;
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    const bool may_write = !slow || std::chrono::steady_clock::now() >= next_write;
    if (in_fd >= 0 && may_write) fds[n++] = {in_fd, POLLOUT, 0};
    // Between slow writes the input is not in the poll set and cannot wake it, hence the 1 ms
    // wait; otherwise 100 ms bounds how late the deadline is noticed.
    const int ready = poll(fds, static_cast<nfds_t>(n), slow && in_fd >= 0 ? 1 : 100);
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      outcome.timed_out = true;
      break;
    }
    if (ready <= 0) continue;
    for (int k = 0; k < n; ++k) {
      if (fds[k].revents == 0) continue;
      if (fds[k].fd == in_fd) {
        std::size_t chunk = options.input.size() - written;
        if (slow) {
          // At least one byte, or a chunk size of 0 would never finish. Ten bytes in chunks of 4
          // go out as 4, 4 and 2.
          chunk = std::min(chunk, std::max<std::size_t>(options.slow_chunk_bytes, 1));
          next_write = std::chrono::steady_clock::now() + pause;
        }
        const ssize_t w = write(in_fd, options.input.data() + written, chunk);
        if (w > 0) written += static_cast<std::size_t>(w);
        // Any other error, such as a closed reader, counts the rest as written: the pipe is closed
        // below and the output is still collected.
        if (w < 0 && errno != EAGAIN) written = options.input.size();
        if (written == options.input.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      char buf[65536];
      const ssize_t r = read(fds[k].fd, buf, sizeof buf);
      if (r > 0) {
        (fds[k].fd == out_fd ? outcome.out : outcome.err).append(buf, static_cast<std::size_t>(r));
      } else {
        close(fds[k].fd);
        (fds[k].fd == out_fd ? out_fd : err_fd) = -1;
      }
    }
  }
  // The input can still be open here; closing it before waitpid lets a child that is still reading
  // see the end.
  if (in_fd >= 0) close(in_fd);
  if (out_fd >= 0) close(out_fd);
  if (err_fd >= 0) close(err_fd);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  // Read only after the child is reaped, when it can write no more.
  if (!out_path.empty()) {
    outcome.out = ReadFile(out_path);
    unlink(out_path.c_str());
  }
  if (in_file >= 0) {
    // The child inherited this same open file description, so the parent's offset is where the
    // child's reads left it.
    outcome.input_offset = lseek(in_file, 0, SEEK_CUR);
    close(in_file);
  }
  if (!in_path.empty()) unlink(in_path.c_str());
  return outcome;
}

}  // namespace testing_support

namespace testing_support {

// The caller keeps ownership of its descriptors, which stay open in this process; a negative one
// starts the program with that stream closed.
RunOutcome RunOnDescriptors(const DescriptorRun& run) {
  signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> command;
  std::istringstream runner(Env("KNAPSACK_RUNNER", ""));
  for (std::string word; runner >> word;) command.push_back(word);
  command.push_back(run.program);
  std::vector<char*> argv;
  for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int err_pipe[2];
  // Close-on-exec: children that other threads start must not hold it open.
  Check(pipe2(err_pipe, O_CLOEXEC) == 0, "pipe");
  const pid_t pid = fork();
  Check(pid >= 0, "fork");
  if (pid == 0) {
    // Only async-signal-safe calls from here on. Descriptors are moved above
    // 2 first, so that placing one cannot close another.
    const int in = run.stdin_fd >= 0 ? fcntl(run.stdin_fd, F_DUPFD, 10) : -1;
    // With input on 1 and output on 0, placing the input directly would overwrite 0 before it was
    // copied to 1; copies numbered from 10 avoid that.
    const int out = run.stdout_fd >= 0 ? fcntl(run.stdout_fd, F_DUPFD, 10) : -1;
    if (in >= 0) dup2(in, 0); else close(0);
    if (out >= 0) dup2(out, 1); else close(1);
    dup2(err_pipe[1], 2);
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    signal(SIGPIPE, SIG_DFL);
    if (run.file_size_limit != 0) {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{run.file_size_limit, run.file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(err_pipe[1]);
  RunOutcome outcome;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(run.timeout_seconds);
  for (;;) {
    pollfd fd{err_pipe[0], POLLIN, 0};
    if (poll(&fd, 1, 100) > 0) {
      char buf[4096];
      const ssize_t r = read(err_pipe[0], buf, sizeof buf);
      if (r <= 0) break;
      outcome.err.append(buf, static_cast<std::size_t>(r));
    }
    // Checked after reads as well as after idle polls, so a child that keeps writing is stopped
    // too.
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      outcome.timed_out = true;
      break;
    }
  }
  close(err_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  return outcome;
}

}  // namespace testing_support

// Runs one command and prints its wall time and peak resident memory, for the
// whole-run benchmark (bench/whole_runs.sh):
//
//   time_run [-g GATE] [-c CPU] IN OUT COMMAND [ARG...]
//
// starts COMMAND with standard input from the file IN and standard output to
// the file OUT (created or emptied; "-" leaves either as it is), standard error
// to /dev/null, and prints "SECONDS PEAK_KB EXIT CPU_SECONDS" once it ends.
// SECONDS is wall time from just before the start to the end; PEAK_KB is the
// largest resident set of the command and of every process it waited for (a
// shell's pipeline included), as the kernel counts it; CPU_SECONDS is the user
// and system time of the command's threads and of every process it waited
// for (for a command run directly, as `taskset` runs it: that process's own).
//
// For runs started together (bench/simultaneous_runs.sh): with -g, COMMAND
// starts only once it has read one byte from the pipe GATE, so that a script
// can hold many runs ready and start them all with one write (SECONDS then
// includes the wait); with -c, COMMAND runs on CPU alone, as under
// `taskset -c CPU` but without a program in between.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  const char* gate = nullptr;
  int cpu_alone = -1;
  int at = 1;
  for (; at + 1 < argc; at += 2) {
    if (std::strcmp(argv[at], "-g") == 0) {
      gate = argv[at + 1];
    } else if (std::strcmp(argv[at], "-c") == 0) {
      cpu_alone = std::atoi(argv[at + 1]);
    } else {
      break;
    }
  }
  argv += at - 1;
  argc -= at - 1;
  if (argc < 4) {
    std::fputs("usage: time_run [-g GATE] [-c CPU] IN|- OUT|- COMMAND [ARG...]\n", stderr);
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) {
    std::perror("fork");
    return 2;
  }
  if (child == 0) {
    const auto redirect = [](const char* path, int flags, int fd) {
      if (std::strcmp(path, "-") == 0) return;
      const int opened = open(path, flags, 0644);
      if (opened < 0 || dup2(opened, fd) < 0) _exit(127);
      close(opened);
    };
    redirect(argv[1], O_RDONLY, STDIN_FILENO);
    redirect(argv[2], O_WRONLY | O_CREAT | O_TRUNC, STDOUT_FILENO);
    redirect("/dev/null", O_WRONLY, STDERR_FILENO);
    if (cpu_alone >= 0) {
      cpu_set_t set;
      CPU_ZERO(&set);
      CPU_SET(cpu_alone, &set);
      if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(127);
    }
    if (gate != nullptr) {
      const int opened = open(gate, O_RDONLY);
      char byte = 0;
      if (opened < 0 || read(opened, &byte, 1) != 1) _exit(127);
      close(opened);
    }
    execvp(argv[3], argv + 3);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) {
    std::perror("wait4");
    return 2;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const auto cpu = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  std::printf("%.4f %ld %d %.4f\n", seconds, usage.ru_maxrss, code, cpu(usage.ru_utime) + cpu(usage.ru_stime));
  return 0;
}

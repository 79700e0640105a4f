// Runs the built program as a user would, with standard input and output
// attached the way a test asks, and collects what it wrote and how it ended.
//
// The program is named by the environment: KNAPSACK_EXE (its path; the test
// build sets a default), KNAPSACK_RUNNER (an optional command prefix such as
// "wine"), KNAPSACK_MODULE (the file name its report names; default: the file
// name of KNAPSACK_EXE).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/mask_address.h"

namespace testing_support {

enum class StdinKind {
  kFile,       // a regular file holding the input
  kPipe,       // a pipe fed with the input, then closed
  kClosed,     // descriptor 0 not open
  kDirectory,  // a directory: every read fails
  kSlowPipe,   // a pipe fed a few bytes at a time with a pause between writes
};

enum class StdoutKind {
  kFile,        // a regular file, read back after the run
  kPipe,        // a pipe read until the program closes it
  kClosed,      // descriptor 1 not open
  kDevFull,     // /dev/full: every write fails with ENOSPC
  kBrokenPipe,  // a pipe whose reader is gone before the program starts
};

// A resource limit set in the child, after its descriptors are in place and
// just before the program starts (values in bytes, or a count for kProcesses
// and kOpenFiles).
enum class Limit {
  kFileSize,      // RLIMIT_FSIZE
  kAddressSpace,  // RLIMIT_AS
  kData,          // RLIMIT_DATA
  kProcesses,     // RLIMIT_NPROC (see RunOptions::unprivileged)
  kOpenFiles,     // RLIMIT_NOFILE
};

struct ResourceLimit {
  Limit which;
  std::uint64_t value;
};

struct RunOptions {
  std::string input;
  // kFile: an existing file to read instead of one written from `input`
  // (large inputs shared by many runs); it is left in place.
  std::string input_path;
  StdinKind stdin_kind = StdinKind::kFile;
  StdoutKind stdout_kind = StdoutKind::kFile;
  std::vector<std::string> arguments;  // passed after the program path
  int timeout_seconds = 60;
  // kSlowPipe: bytes per write and the pause after each write.
  std::size_t slow_chunk_bytes = 1;
  int slow_delay_ms = 2;
  // Non-zero: the child's address space (RLIMIT_AS) is limited to this many
  // bytes before the program starts.
  std::uint64_t address_space_limit = 0;
  // The program's standard input and output descriptors are set O_NONBLOCK,
  // as a parent process may leave them.
  bool nonblocking = false;
  // Soft and hard limits set in the child before the program starts.
  std::vector<ResourceLimit> limits;
  // The kernel exempts root from the process-count limit: a harness running
  // as root starts the program as the user and group "nobody" (65534).
  bool unprivileged = false;
  // SIGXFSZ ignored in the child, so that the runner (Wine) inherits it: a
  // POSIX program of its own cannot otherwise see a write past the file-size
  // limit fail instead of being killed.
  bool ignore_file_size_signal = false;
};

struct RunOutcome {
  std::string out;
  std::string err;
  int exit_code = -1;     // -1 when the program did not exit normally
  int signal = 0;         // the signal that ended it, if any
  bool timed_out = false;
  // kFile input: the file offset the program left in the input's open file
  // description (shared with the harness); -1 for other kinds of input.
  std::int64_t input_offset = -1;
};

RunOutcome RunKnapsack(const RunOptions& options);

/// The module name the program under test reports.
std::string ExpectedModule();

/// True when the program runs under a runner (such as wine).
bool UnderRunner();

/// True when the program under test is a Windows executable (its file name
/// ends in ".exe"), run under Wine: its failures carry Windows error codes.
bool WindowsProgram();

}  // namespace testing_support

namespace testing_support {

/// A run with standard input and output the caller has set up, for runs
/// that must see where the program left them (a file's offset, the bytes
/// left in a pipe, the bytes in an output file under a size limit).
struct DescriptorRun {
  std::string program;  // its path; KNAPSACK_RUNNER, when set, goes before it
  int stdin_fd = -1;    // becomes descriptor 0; -1: closed
  int stdout_fd = -1;   // becomes descriptor 1; -1: closed
  // Non-zero: RLIMIT_FSIZE in the child, with SIGXFSZ ignored, so that a
  // write past the limit fails (short, then EFBIG) instead of killing.
  std::uint64_t file_size_limit = 0;
  int timeout_seconds = 120;
};

/// Runs `run.program` with the given descriptors (the caller keeps its own
/// and closes them) and collects standard error; `out` stays empty.
RunOutcome RunOnDescriptors(const DescriptorRun& run);

}  // namespace testing_support

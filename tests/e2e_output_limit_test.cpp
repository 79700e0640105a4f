// The built program writing a 10^4-kind dialogue to a file under a file-size
// limit, and to a pipe whose reader left before the start: the output stops
// at the same byte as with a 128-byte write per block, the report and exit
// code are the failed write's, and the input's offset is where the statement
// of the failing block left it.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/expected_text.h"
#include "tests/support/run_program.h"

namespace {

using testing_support::MaskAddress;
using testing_support::Report;

constexpr std::size_t kBlock = 128;
constexpr int kKinds = 10000;

struct Outcome {
  std::string out;
  std::string err;
  int exit_code = -1;
  std::int64_t input_offset = -1;
};

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// stdout a file limited to `limit` bytes (none when -1), or a pipe without
// reader; stdin the input file, its open file description shared with this
// process so that the offset the program leaves can be read back.
Outcome RunWith(const std::string& input_path, long long limit, bool broken_pipe) {
  const char* exe_env = std::getenv("KNAPSACK_EXE");
  const std::string exe = exe_env != nullptr && *exe_env != '\0' ? exe_env : KNAPSACK_DEFAULT_EXE;
  const std::string base = "/tmp/knapsack-limit-" + std::to_string(getpid());
  const std::string out_path = base + "-out";
  const int in_fd = open(input_path.c_str(), O_RDONLY);
  const int out_fd = broken_pipe ? -1 : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Standard error a pipe, beyond the limit (the report is far smaller than
  // the pipe holds).
  int err_fds[2] = {-1, -1};
  EXPECT_EQ(pipe(err_fds), 0);
  int pipe_fds[2] = {-1, -1};
  if (broken_pipe) {
    EXPECT_EQ(pipe(pipe_fds), 0);
    close(pipe_fds[0]);
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in_fd, 0);
    dup2(broken_pipe ? pipe_fds[1] : out_fd, 1);
    dup2(err_fds[1], 2);
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    signal(SIGPIPE, SIG_DFL);
    // Ignored across exec: the write past the limit fails with EFBIG instead
    // of the signal ending the run.
    signal(SIGXFSZ, SIG_IGN);
    if (limit >= 0) {
      const rlimit r{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
      if (setrlimit(RLIMIT_FSIZE, &r) != 0) _exit(126);
    }
    execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (broken_pipe) close(pipe_fds[1]);
  close(err_fds[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  Outcome run;
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  run.input_offset = lseek(in_fd, 0, SEEK_CUR);
  close(in_fd);
  if (out_fd >= 0) close(out_fd);
  if (!broken_pipe) run.out = ReadFile(out_path);
  char buffer[4096];
  for (ssize_t n; (n = read(err_fds[0], buffer, sizeof buffer)) > 0;) run.err.append(buffer, static_cast<std::size_t>(n));
  close(err_fds[0]);
  unlink(out_path.c_str());
  return run;
}

std::size_t RoundUpToBlock(std::size_t n) { return (n + kBlock - 1) / kBlock * kBlock; }

// The dialogue's output statements, each with the count of input bytes
// examined before it; the final write of the run after the closing pause.
struct Statement {
  std::size_t output_end;
  std::size_t input_examined;
};

class OutputLimit : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string in = std::to_string(kKinds) + "\n";
    std::vector<std::size_t> line_ends{in.size()};
    for (int k = 1; k <= kKinds; ++k) {
      in += std::to_string(k % 89 + 1) + " " + std::to_string(k % 7 + 1) + (k % 3 == 0 ? "  x\n" : "\n");
      line_ends.push_back(in.size());
    }
    in += "100\n";
    const std::size_t capacity_end = in.size();
    in += "\n";
    input_ = new std::string(in);
    path_ = new std::string("/tmp/knapsack-limit-in-" + std::to_string(getpid()));
    std::ofstream(*path_, std::ios::binary) << in;

    statements_ = new std::vector<Statement>;
    std::size_t out = testing_support::kCountPrompt.size();
    statements_->push_back({out, 0});
    out += testing_support::Announcement(std::to_string(kKinds)).size();
    statements_->push_back({out, line_ends[0]});
    for (int k = 1; k <= kKinds; ++k) {
      out += testing_support::kItemPrompt.size();
      statements_->push_back({out, line_ends[static_cast<std::size_t>(k) - 1]});
    }
    out += testing_support::kCapacityPrompt.size();
    statements_->push_back({out, line_ends.back()});
    full_ = new Outcome(RunWith(*path_, -1, false));
    statements_->push_back({full_->out.size(), capacity_end});
  }
  static void TearDownTestSuite() {
    unlink(path_->c_str());
    delete input_;
    delete path_;
    delete statements_;
    delete full_;
  }

  // The offset the input is left at when the write of the block holding
  // output byte `failing_byte` fails.
  static std::size_t ExpectedOffset(std::size_t failing_byte) {
    const std::size_t block_end = (failing_byte / kBlock + 1) * kBlock;
    std::size_t examined = input_->size();  // the final write, after the closing pause
    for (const Statement& s : *statements_) {
      if (s.output_end >= block_end) {
        examined = s.input_examined;
        break;
      }
    }
    if (block_end > full_->out.size()) examined = input_->size();
    return std::min(RoundUpToBlock(examined), input_->size());
  }

  static std::string* input_;
  static std::string* path_;
  static std::vector<Statement>* statements_;
  static Outcome* full_;
};

std::string* OutputLimit::input_ = nullptr;
std::string* OutputLimit::path_ = nullptr;
std::vector<Statement>* OutputLimit::statements_ = nullptr;
Outcome* OutputLimit::full_ = nullptr;

TEST_F(OutputLimit, TheFileStopsAtTheLimitAndTheInputWhereTheFailingStatementLeftIt) {
  if (testing_support::UnderRunner()) GTEST_SKIP() << "the file-size limit of a POSIX program";
  ASSERT_EQ(full_->exit_code, 0) << full_->err;
  const std::size_t total = full_->out.size();
  ASSERT_EQ(static_cast<std::size_t>(full_->input_offset), input_->size());
  std::vector<std::size_t> limits = {0, 1, 35, 36, 37, 127, 128, 129, 255, 256, 257, total - 129, total - 128,
                                     total - 127, total - 1};
  for (std::size_t limit = 300; limit < total; limit += 997) limits.push_back(limit);
  for (std::size_t limit = 4096 * 3 - 2; limit < 4096 * 3 + 2; ++limit) limits.push_back(limit);
  for (const std::size_t limit : limits) {
    SCOPED_TRACE(limit);
    const Outcome run = RunWith(*path_, static_cast<long long>(limit), false);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, full_->out.substr(0, limit));
    EXPECT_EQ(MaskAddress(run.err), Report("EInOutError", "I/O error 27"));
    EXPECT_EQ(run.input_offset, static_cast<std::int64_t>(ExpectedOffset(limit)));
  }
  const Outcome at_total = RunWith(*path_, static_cast<long long>(total), false);
  EXPECT_EQ(at_total.exit_code, 0);
  EXPECT_EQ(at_total.out, full_->out);
}

TEST_F(OutputLimit, APipeWhoseReaderLeftFailsTheFirstBlock) {
  if (testing_support::UnderRunner()) GTEST_SKIP() << "the input offset is read back from a POSIX program";
  const Outcome run = RunWith(*path_, -1, true);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(MaskAddress(run.err), Report("EInOutError", "I/O error 32"));
  EXPECT_EQ(run.input_offset, static_cast<std::int64_t>(ExpectedOffset(0)));
}

}  // namespace

// The built program under resource limits as an administrator or a batch
// system sets them: a file-size limit, too little address space or data, no
// further threads, no further descriptors. Every run ends by itself, within
// seconds, with the exact result or a failure report and exit code 0 or 1.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/expected_text.h"
#include "tests/support/run_program.h"

namespace {

using testing_support::Announcement;
using testing_support::kCountPrompt;
using testing_support::Limit;
using testing_support::MaskAddress;
using testing_support::Report;
using testing_support::RunKnapsack;
using testing_support::RunOptions;
using testing_support::RunOutcome;
using testing_support::StdoutKind;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kQuarterMiB = kMiB / 4;

// ---- Shared pieces ---------------------------------------------------------

/// Runs fn(0) .. fn(count - 1) on a few threads at once: enough to keep the
/// sweep short, few enough that parallel test processes do not crowd the
/// machine.
void ForEachInParallel(std::size_t count, const std::function<void(std::size_t)>& fn) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t workers = std::clamp<std::size_t>(cores / 4, 1, 3);
  std::atomic<std::size_t> next = 0;
  std::vector<std::thread> threads;
  for (std::size_t w = 0; w < workers; ++w) {
    threads.emplace_back([&] {
      for (std::size_t i; (i = next++) < count;) fn(i);
    });
  }
  for (auto& t : threads) t.join();
}

/// A file that many runs read; removed with the object.
class InputFile {
 public:
  explicit InputFile(const std::string& bytes) {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir != nullptr ? dir : "/tmp") + "/knapsack-limits-XXXXXX";
    const int fd = mkstemp(path_.data());
    if (fd >= 0) close(fd);
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  ~InputFile() { std::remove(path_.c_str()); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

/// One item kind per line, a capacity that makes the fill walk the table,
/// and the line the pause waits for.
std::string Dialogue(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& kinds) {
  std::string s = std::to_string(kinds.size()) + "\n";
  s.reserve(kinds.size() * 12);
  for (const auto& [value, weight] : kinds) s += std::to_string(value) + " " + std::to_string(weight) + "\n";
  return s + "1000000\n\n";
}

std::string RandomKinds(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> kinds(n);
  for (auto& k : kinds) k = {1 + rng() % 1000000, 1 + rng() % 1000};
  return Dialogue(kinds);
}

RunOptions Limited(Limit which, std::uint64_t value) {
  RunOptions options;
  options.limits = {{which, value}};
  return options;
}

std::string Shown(const RunOutcome& r) {
  return "exit " + std::to_string(r.exit_code) + ", signal " + std::to_string(r.signal) +
         (r.timed_out ? ", timed out" : "") + ", stderr \"" + r.err + "\"";
}

/// Outputs of a million prompts compared without printing them: the sizes
/// and the first byte that differs.
testing::AssertionResult SameBytes(const std::string& got, const std::string& want) {
  if (got == want) return testing::AssertionSuccess();
  const auto diff = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
  return testing::AssertionFailure() << got.size() << " bytes where " << want.size()
                                     << " were expected, the first difference at byte "
                                     << (diff.first - got.begin());
}

// Set by the build: the program runs under a sanitizer with shadow memory.
constexpr bool kSanitized = KNAPSACK_SANITIZED != 0;

// The sanitizer's shadow memory alone exceeds any such limit, and Wine does
// not start under one of the sizes swept here.
bool AddressSpaceCanBeLimited() { return !kSanitized && !testing_support::UnderRunner(); }

// ---- File size ---------------------------------------------------------------

// Where the input stands when the run ends: the reader refills 128 bytes at a
// time (a file read ahead gives its offset back to match), so the offset is
// the bytes consumed rounded up to a refill, at most the file's size.
std::int64_t RefilledTo(std::size_t consumed, std::size_t size) {
  return static_cast<std::int64_t>(std::min(size, (consumed + 127) / 128 * 128));
}

// The dialogue's output statements in order: where each starts in the full
// output and how much input has been consumed before it (one line per item).
struct Statement {
  std::size_t out_start;
  std::size_t consumed;
};

std::vector<Statement> Statements(const std::string& input, const std::string& full_out, std::size_t items) {
  std::vector<std::size_t> line_ends;  // offset after each line
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '\n') line_ends.push_back(i + 1);
  }
  std::vector<Statement> s;
  std::size_t at = 0;
  s.push_back({at, 0});  // the count prompt
  at += kCountPrompt.size();
  s.push_back({at, line_ends[0]});  // the announcement
  at += Announcement(std::to_string(items)).size();
  for (std::size_t k = 1; k <= items; ++k) {
    s.push_back({at, line_ends[k - 1]});  // item k's prompt
    at += 3;
  }
  s.push_back({at, line_ends[items]});  // the capacity prompt
  const std::string result = testing_support::Result("");
  at = full_out.rfind(result.substr(0, result.size() - 2));
  s.push_back({at, line_ends[items + 1]});  // the result line
  return s;
}

// A write past the limit fails with EFBIG; the file keeps every byte up to
// the limit. Linux gives the code 27; Wine, once the signal is out of the
// way, gives ERROR_GEN_FAILURE (31).
TEST(LimitsFileSize, OutputStopsAtTheLimitWithTheReport) {
  const std::string code = testing_support::WindowsProgram() ? "31" : "27";
  struct Input {
    const char* name;
    std::string bytes;
    std::size_t items;
  };
  const Input inputs[] = {
      {"small", "2\n10 5\n4 3\n13\n\n", 2},
      {"1e5 kinds", RandomKinds(100000, 9), 100000},
  };
  for (const Input& input : inputs) {
    SCOPED_TRACE(input.name);
    const InputFile file(input.bytes);
    RunOptions plain;
    plain.input_path = file.path();
    const RunOutcome full = RunKnapsack(plain);
    ASSERT_EQ(full.exit_code, 0) << Shown(full);
    ASSERT_EQ(full.err, "");
    const std::size_t size = full.out.size();
    const std::vector<Statement> statements = Statements(input.bytes, full.out, input.items);
    const std::uint64_t limits[] = {0, 1, 127, 128, 129, 256, size - 1, size, size + 1};
    std::vector<RunOutcome> outcomes(std::size(limits));
    ForEachInParallel(std::size(limits), [&](std::size_t i) {
      RunOptions options = Limited(Limit::kFileSize, limits[i]);
      options.input_path = file.path();
      options.ignore_file_size_signal = testing_support::UnderRunner();
      options.timeout_seconds = 30;
      outcomes[i] = RunKnapsack(options);
    });
    for (std::size_t i = 0; i < std::size(limits); ++i) {
      const std::uint64_t limit = limits[i];
      const RunOutcome& r = outcomes[i];
      SCOPED_TRACE("limit " + std::to_string(limit) + " of " + std::to_string(size) + " bytes");
      ASSERT_FALSE(r.timed_out);
      EXPECT_EQ(r.signal, 0);
      if (limit >= size) {
        EXPECT_TRUE(SameBytes(r.out, full.out));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.input_offset, static_cast<std::int64_t>(input.bytes.size()));
        continue;
      }
      EXPECT_TRUE(SameBytes(r.out, full.out.substr(0, limit)));
      EXPECT_EQ(MaskAddress(r.err), Report("EInOutError", "I/O error " + code));
      EXPECT_EQ(r.exit_code, 1);
      // The failing write is the 128-byte one that crosses the limit, made
      // by the statement that fills it, or the end of the run's own.
      const std::size_t filled = limit / 128 * 128 + 127;
      std::size_t consumed = input.bytes.size();
      for (const Statement& s : statements) {
        if (filled < size && s.out_start <= filled) consumed = s.consumed;
      }
      EXPECT_EQ(r.input_offset, RefilledTo(consumed, input.bytes.size()));
    }
  }
}

// With the signal at its default action, the kernel ends the runner itself
// (Wine is a POSIX program); the Windows program cannot ask for it to be
// ignored. What is on the file is still every byte up to the limit.
TEST(LimitsFileSize, WineEndsBySignalUnlessTheSignalIsIgnored) {
  if (!testing_support::UnderRunner()) {
    GTEST_SKIP() << "the Windows program under Wine only: the wine-e2e preset runs it";
  }
  RunOptions options = Limited(Limit::kFileSize, 100);
  options.input = "2\n10 5\n4 3\n13\n\n";
  const RunOutcome r = RunKnapsack(options);
  EXPECT_EQ(r.signal, SIGXFSZ) << Shown(r);
  EXPECT_EQ(r.out, testing_support::Dialogue(2, "24.00").substr(0, 100));
}

// ---- Address space and data ------------------------------------------------

struct Shape {
  const char* name;
  std::string input;
};

constexpr std::size_t kKinds = 1000000;

std::vector<Shape> Shapes() {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ascending(kKinds);
  for (std::size_t i = 0; i < kKinds; ++i) ascending[i] = {static_cast<std::uint32_t>(i + 1), 1};
  std::vector<std::pair<std::uint32_t, std::uint32_t>> descending(ascending.rbegin(), ascending.rend());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> nearly = ascending;
  std::swap(nearly[1000], nearly[500000]);  // ascending but for one pair
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> equal(kKinds, {3, 2});
  return {
      {"nearly_ordered", Dialogue(nearly)},
      {"ordered", Dialogue(descending)},
      {"equal", Dialogue(equal)},
      {"random", RandomKinds(kKinds, 7)},
  };
}

/// The least limit in [lo, hi] (to `grain`) for which ok() holds, ok(hi)
/// being true and ok() monotone.
std::uint64_t Least(std::uint64_t lo, std::uint64_t hi, std::uint64_t grain,
                    const std::function<bool(std::uint64_t)>& ok) {
  while (hi - lo > grain) {
    const std::uint64_t mid = lo + (hi - lo) / 2 / grain * grain;
    (ok(mid) ? hi : lo) = mid;
  }
  return hi;
}

/// What a helper thread takes from the address space: its stack as the
/// C library sizes it by default (from the stack limit) and a guard page.
std::uint64_t ThreadStackBytes() {
  pthread_attr_t attr;
  std::size_t stack = 8 * kMiB, guard = 4096;
  if (pthread_getattr_default_np(&attr) == 0) {
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_getguardsize(&attr, &guard);
    pthread_attr_destroy(&attr);
  }
  return stack + guard;
}

struct MemoryCase {
  Limit which;
  const char* resource;
  std::size_t shape;
};

void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.resource << ", shape " << c.shape; }

class LimitsMemory : public testing::TestWithParam<MemoryCase> {};

// From the least limit at which the program starts to well past the last
// helper thread's stack: quarter-MiB steps within 2 MiB of each threshold
// (the table, the ordering's helper memory just above it, each additional
// thread), coarse steps elsewhere. Below the table's threshold the run is
// EOutOfMemory with only the first prompt written; from it on, the exact
// run of no limit at all, whatever threads or helper memory could be had.
TEST_P(LimitsMemory, ExactResultOrOutOfMemory) {
  if (!AddressSpaceCanBeLimited()) GTEST_SKIP() << "no address-space or data limit here";
  const MemoryCase c = GetParam();
  const Shape shape = Shapes()[c.shape];
  SCOPED_TRACE(std::string(c.resource) + ", " + shape.name);
  const InputFile file(shape.input);
  const InputFile count_only(std::to_string(kKinds) + "\n");
  RunOptions plain;
  plain.input_path = file.path();
  plain.stdout_kind = StdoutKind::kPipe;
  const RunOutcome full = RunKnapsack(plain);
  ASSERT_EQ(full.exit_code, 0) << Shown(full);

  // The least limit at which the program reaches its entry point: below it
  // the loader fails (127) or the kernel cannot map the image (SIGSEGV at
  // exec). Every row from there on must end in a result or a report.
  const std::uint64_t start = Least(0, 64 * kMiB, 16 * 1024, [&](std::uint64_t limit) {
    RunOptions options = Limited(c.which, limit);
    options.input = "1\n3 4\n10\n\n";
    const RunOutcome r = RunKnapsack(options);
    return r.exit_code != 127 && r.signal != SIGSEGV;
  });
  // The table of 10^6 kinds is sized right after the count is read.
  const std::uint64_t table = Least(start, 512 * kMiB, 16 * 1024, [&](std::uint64_t limit) {
    RunOptions options = Limited(c.which, limit);
    options.input_path = count_only.path();
    return RunKnapsack(options).out.find(Announcement(std::to_string(kKinds))) != std::string::npos;
  });
  const std::uint64_t stack = ThreadStackBytes();
  const unsigned helpers = std::max(1u, std::thread::hardware_concurrency()) - 1;
  // A helper that allocates may also reserve a malloc arena of 64 MiB.
  const std::uint64_t ceiling = table + (helpers + 1) * stack + 64 * kMiB;
  std::set<std::uint64_t> rows;
  for (std::uint64_t l = start; l < table; l += 2 * kMiB) rows.insert(l);
  for (std::uint64_t l = table; l <= ceiling; l += 4 * kMiB) rows.insert(l);
  const auto dense = [&](std::uint64_t centre) {
    for (std::uint64_t l = centre - 2 * kMiB; l <= centre + 2 * kMiB; l += kQuarterMiB) {
      if (l >= start) rows.insert(l);
    }
  };
  dense(table);  // the helper memory's threshold lies within 2 MiB above it
  for (unsigned k = 1; k <= helpers; ++k) dense(table + k * stack);
  const std::vector<std::uint64_t> limits(rows.begin(), rows.end());
  // Judged as they end: a few hundred outputs of 3 MB are not kept.
  struct Row {
    std::string verdict = "neither";
    std::string shown;
  };
  std::vector<Row> judged(limits.size());
  ForEachInParallel(limits.size(), [&](std::size_t i) {
    RunOptions options = Limited(c.which, limits[i]);
    options.input_path = file.path();
    options.stdout_kind = StdoutKind::kPipe;
    options.timeout_seconds = 10;
    const RunOutcome r = RunKnapsack(options);
    if (r.exit_code == 0 && r.out == full.out && r.err.empty()) {
      judged[i].verdict = "exact";
    } else if (r.exit_code == 1 && r.out == kCountPrompt &&
               MaskAddress(r.err) == Report("EOutOfMemory", "Out of memory")) {
      judged[i].verdict = "out of memory";
    }
    judged[i].shown = Shown(r);
  });
  RecordProperty("start_bytes", std::to_string(start));
  RecordProperty("table_bytes", std::to_string(table));
  RecordProperty("rows", std::to_string(limits.size()));
  for (std::size_t i = 0; i < limits.size(); ++i) {
    const Row& r = judged[i];
    SCOPED_TRACE("limit " + std::to_string(limits[i]) + " bytes (start " + std::to_string(start) + ", table " +
                 std::to_string(table) + ")");
    EXPECT_NE(r.verdict, "neither") << r.shown;
    // The threshold itself was found with another input; a page or two of
    // difference is no fault.
    if (limits[i] + kQuarterMiB <= table) {
      EXPECT_EQ(r.verdict, "out of memory") << r.shown;
    } else if (limits[i] >= table + kQuarterMiB) {
      EXPECT_EQ(r.verdict, "exact") << r.shown;
    }
  }
}

std::vector<MemoryCase> MemoryCases() {
  std::vector<MemoryCase> cases;
  for (const auto& [which, name] : {std::pair{Limit::kAddressSpace, "address_space"}, std::pair{Limit::kData, "data"}}) {
    for (std::size_t s = 0; s < 4; ++s) cases.push_back({which, name, s});
  }
  return cases;
}

std::string MemoryCaseName(const testing::TestParamInfo<MemoryCase>& info) {
  static const char* const kShapes[] = {"nearly_ordered", "ordered", "equal", "random"};
  return std::string(info.param.resource) + "_" + kShapes[info.param.shape];
}

INSTANTIATE_TEST_SUITE_P(Sweep, LimitsMemory, testing::ValuesIn(MemoryCases()), MemoryCaseName);

// Two-line items (value, weight) whose chunks, cut at line ends, start at a
// weight: on several threads they meet 30 / 0 on speculation, over and over,
// and the run's own EZeroDivide comes at the last item, with the table of a
// much larger count taking the address space. Every limit from the table's
// threshold on gives that report: speculation raises nothing, so the memory
// set aside for a fault's report is still there for the real one.
TEST(LimitsMemory, RealFaultAfterSpeculationStillGivesTheReport) {
  if (!AddressSpaceCanBeLimited()) GTEST_SKIP() << "no address-space or data limit here";
  constexpr std::size_t kCount = 4'000'000;  // a table of 64 MB
  std::string input = std::to_string(kCount) + "\n";
  for (int i = 0; i < 60000; ++i) input += "0\n30\n";
  input += "1\n0\n";
  const InputFile file(input);
  RunOptions plain;
  plain.input_path = file.path();
  plain.stdout_kind = StdoutKind::kPipe;
  const RunOutcome full = RunKnapsack(plain);
  ASSERT_EQ(full.exit_code, 1) << Shown(full);
  ASSERT_EQ(MaskAddress(full.err), Report("EZeroDivide", "Floating point division by zero"));
  const std::uint64_t table = Least(0, 1024 * kMiB, 16 * 1024, [&](std::uint64_t limit) {
    RunOptions options = Limited(Limit::kAddressSpace, limit);
    options.input_path = file.path();
    return RunKnapsack(options).out.find(Announcement(std::to_string(kCount))) != std::string::npos;
  });
  const unsigned helpers = std::max(1u, std::thread::hardware_concurrency()) - 1;
  const std::uint64_t ceiling = table + (helpers + 1) * ThreadStackBytes() + 8 * kMiB;
  std::vector<std::uint64_t> limits;
  for (std::uint64_t l = table - 2 * kMiB; l <= ceiling; l += kQuarterMiB) limits.push_back(l);
  std::vector<std::string> verdicts(limits.size());
  ForEachInParallel(limits.size(), [&](std::size_t i) {
    RunOptions options = Limited(Limit::kAddressSpace, limits[i]);
    options.input_path = file.path();
    options.stdout_kind = StdoutKind::kPipe;
    options.timeout_seconds = 10;
    const RunOutcome r = RunKnapsack(options);
    if (r.exit_code == 1 && r.out == full.out && MaskAddress(r.err) == MaskAddress(full.err)) {
      verdicts[i] = "report";
    } else if (r.exit_code == 1 && r.out == kCountPrompt &&
               MaskAddress(r.err) == Report("EOutOfMemory", "Out of memory")) {
      verdicts[i] = "out of memory";
    } else {
      verdicts[i] = Shown(r);
    }
  });
  for (std::size_t i = 0; i < limits.size(); ++i) {
    SCOPED_TRACE("limit " + std::to_string(limits[i]) + " bytes (table " + std::to_string(table) + ")");
    if (limits[i] + kQuarterMiB <= table) {
      EXPECT_EQ(verdicts[i], "out of memory");
    } else if (limits[i] >= table + kQuarterMiB) {
      EXPECT_EQ(verdicts[i], "report");
    } else {
      EXPECT_TRUE(verdicts[i] == "report" || verdicts[i] == "out of memory") << verdicts[i];
    }
  }
}

// ---- Processes and descriptors ---------------------------------------------

// Root is exempt from the process-count limit, so the harness starts the
// program as "nobody" there. A limit at or under the processes the user has
// leaves no helper thread to be had: the ordering runs on the caller's
// thread alone, with the same result.
TEST(LimitsThreads, NoHelperThreadGivesTheSameResult) {
  if (testing_support::UnderRunner()) GTEST_SKIP() << "Wine needs processes of its own";
  const InputFile file(RandomKinds(kKinds, 11));
  RunOptions plain;
  plain.input_path = file.path();
  plain.stdout_kind = StdoutKind::kPipe;
  const RunOutcome full = RunKnapsack(plain);
  ASSERT_EQ(full.exit_code, 0) << Shown(full);
  for (const std::uint64_t processes : {0, 1, 2, 4}) {
    SCOPED_TRACE("processes " + std::to_string(processes));
    RunOptions options = Limited(Limit::kProcesses, processes);
    options.input_path = file.path();
    options.stdout_kind = StdoutKind::kPipe;
    options.unprivileged = true;
    options.timeout_seconds = 30;
    const RunOutcome r = RunKnapsack(options);
    if (r.exit_code == 127 && r.out.empty()) GTEST_SKIP() << "the program cannot be started as nobody here";
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0);
    EXPECT_TRUE(SameBytes(r.out, full.out));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
  }
}

// The program needs no descriptor of its own (the one it opens, on the
// system's load, it does without). Below four the dynamic loader cannot
// open the libraries (exit 127, before the program exists); from there on
// the run is exact.
TEST(LimitsOpenFiles, NoFurtherDescriptorIsNeeded) {
  if (testing_support::UnderRunner()) GTEST_SKIP() << "Wine needs descriptors of its own";
  if (kSanitized) GTEST_SKIP() << "the sanitizers' run-time needs descriptors of its own";
  const InputFile file(RandomKinds(kKinds, 13));
  RunOptions plain;
  plain.input_path = file.path();
  const RunOutcome full = RunKnapsack(plain);
  ASSERT_EQ(full.exit_code, 0) << Shown(full);
  bool started = false;
  for (const std::uint64_t files : {0, 1, 2, 3, 4, 5, 8}) {
    SCOPED_TRACE("open files " + std::to_string(files));
    RunOptions options = Limited(Limit::kOpenFiles, files);
    options.input_path = file.path();
    options.timeout_seconds = 30;
    const RunOutcome r = RunKnapsack(options);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0);
    if (!started && r.exit_code == 127 && r.out.empty()) continue;  // the loader's failure
    started = true;
    EXPECT_TRUE(SameBytes(r.out, full.out));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
  }
  EXPECT_TRUE(started);
}

}  // namespace

// Whole runs of the program held to the straightforward program on the same
// input: the same output bytes, report, exit code, and the input left where
// the straightforward program leaves it, from files, files at an offset and
// pipes filled in advance, with output to a file with and without a size limit.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/programs.h"
#include "tests/support/run_program.h"

namespace {

using testing_support::DescriptorRun;
using testing_support::RunOutcome;

using testing_support::Env;
using testing_support::FastProgram;
using testing_support::StraightforwardProgram;

constexpr std::size_t kBlock = std::size_t{1} << 20;  // the read-ahead block

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// --- Inputs ------------------------------------------------------------------

// Item lines, each a whole item; some of them reach into the next line.
class InputBuilder {
 public:
  explicit InputBuilder(std::uint32_t seed) : rng_(seed) {}

  std::string& text() { return text_; }

  // A common line: the kind of line that fast paths take in bulk.
  void Plain() {
    text_ += Number() + " " + Number() + "\n";
  }

  // One of the lines that a fast path must hand over to the reader, or that
  // changes the bytes between lines; none of them faults.
  void Unusual() {
    switch (Pick(14)) {
      case 0: text_ += Number() + " " + Number() + "\r\n"; break;
      case 1: text_ += Number() + "\n" + Number() + "\n"; break;         // weight on the next line
      case 2: text_ += Number() + " " + Number() + "\r" + Number() + " x\n"; break;  // CR alone: one line
      case 3: text_ += Padded(63) + " " + Number() + "\n"; break;
      case 4: text_ += Number() + " " + Padded(64) + "\n"; break;
      case 5: text_ += Padded(65) + "\n"; break;  // 64 bytes, then the weight is the 65th
      case 6: text_ += "1.5e3 2E-2\n"; break;
      case 7: text_ += "\t\x01 " + Number() + "\x1f\x7 " + Number() + " \x02 tail\n"; break;
      case 8: text_ += "\n \n" + Number() + " " + Number() + "\n"; break;
      case 9: text_ += "-" + Number() + " +" + Number() + " and more\n"; break;
      case 10: text_ += ".5 5.\n"; break;
      case 11: text_ += "3.4028234e38 1e-3\n"; break;  // a ratio beyond the single range
      case 12: text_ += "1e-50 1\n"; break;             // a value that stores as zero
      default: text_ += Number() + " " + Number() + " 1e9999 junk\r\r\n"; break;
    }
  }

  std::size_t Pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

  // A positive decimal of up to 6 digits with perhaps a point.
  std::string Number() {
    std::string s = std::to_string(1 + Pick(99999));
    if (Pick(3) == 0) s.insert(s.end() - static_cast<std::ptrdiff_t>(std::min<std::size_t>(s.size() - 1, Pick(4))), '.');
    return s;
  }

  // A number spelled in exactly `size` bytes, padded with leading zeros.
  std::string Padded(std::size_t size) {
    std::string n = Number();
    return std::string(size - n.size(), '0') + n;
  }

 private:
  std::mt19937 rng_;
  std::string text_;
};

// A line that ends the run through a fault (or through the end of the input).
enum class Fault {
  kBadValue,        // 106 after the line
  kBadWeight,       // 106 after the line
  kValueOverflow,   // EOverflow as the value is stored
  kWeightOverflow,  // EOverflow as the weight is stored
  kZeroWeight,      // EZeroDivide
  kZeroOverZero,    // EInvalidOp
  kEndOfFileMark,   // 0x1A: input ends, the weight is 0: EZeroDivide
  kBadThenZero,     // 106 wins over the division's fault
  kEndsEarly,       // the input ends before the count does
};

const char* FaultName(Fault f) {
  switch (f) {
    case Fault::kBadValue: return "BadValue";
    case Fault::kBadWeight: return "BadWeight";
    case Fault::kValueOverflow: return "ValueOverflow";
    case Fault::kWeightOverflow: return "WeightOverflow";
    case Fault::kZeroWeight: return "ZeroWeight";
    case Fault::kZeroOverZero: return "ZeroOverZero";
    case Fault::kEndOfFileMark: return "EndOfFileMark";
    case Fault::kBadThenZero: return "BadThenZero";
    case Fault::kEndsEarly: return "EndsEarly";
  }
  return "?";
}

std::string FaultLine(Fault f) {
  switch (f) {
    case Fault::kBadValue: return "12x 3\n";
    case Fault::kBadWeight: return "12 3..\n";
    case Fault::kValueOverflow: return "1e39 zz\n";   // the weight is never read
    case Fault::kWeightOverflow: return "5 -4e38\n";
    case Fault::kZeroWeight: return "5 0\n";
    case Fault::kZeroOverZero: return "0 0.0e7\n";
    case Fault::kEndOfFileMark: return "7 \x1a" "8\n";
    case Fault::kBadThenZero: return "4x 0\n";
    case Fault::kEndsEarly: return "";
  }
  return "";
}

// The whole input: the count, `kinds` item lines (every `unusual_every`-th one
// unusual; 0: none), the fault line at `fault_at` (0-based; -1: none), then
// the capacity and the closing line.
struct InputShape {
  std::int32_t kinds = 10;
  std::uint32_t seed = 1;
  std::size_t unusual_every = 3;
  std::int32_t fault_at = -1;
  Fault fault = Fault::kBadValue;
  std::string capacity = "1000";
  // Non-empty: the line of the first item.
  std::string first_line = "";
  // Non-zero: item lines are padded with blanks so that the line of the
  // item at `fault_at` (or the last) starts `before_boundary` bytes before
  // the input offset `boundary`.
  std::size_t boundary = 0;
  std::size_t before_boundary = 0;
};

std::string MakeInput(const InputShape& shape) {
  InputBuilder b(shape.seed);
  b.text() = std::to_string(shape.kinds) + "\n";
  const std::int32_t special = shape.fault_at >= 0 ? shape.fault_at : shape.kinds - 1;
  for (std::int32_t k = 0; k < shape.kinds; ++k) {
    if (k == special && shape.boundary != 0) {
      const std::size_t at = shape.boundary - shape.before_boundary;
      if (b.text().size() < at) b.text().append(at - b.text().size(), ' ');
    }
    if (k == 0 && !shape.first_line.empty()) {
      b.text() += shape.first_line;
      continue;
    }
    if (k == special && shape.boundary != 0 && shape.fault_at < 0) {
      b.text() += b.Padded(64) + " " + b.Padded(63) + "\n";
      continue;
    }
    if (k == shape.fault_at) {
      b.text() += FaultLine(shape.fault);
      if (shape.fault == Fault::kEndsEarly || shape.fault == Fault::kEndOfFileMark) return b.text();
      continue;
    }
    if (shape.unusual_every != 0 && b.Pick(shape.unusual_every) == 0) {
      b.Unusual();
    } else {
      b.Plain();
    }
  }
  return b.text() + shape.capacity + "\n\n";
}

// --- Runs --------------------------------------------------------------------

std::string TempPath(const std::string& what) {
  static std::atomic<int> counter = 0;
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/knapsack-crosscheck-" + std::to_string(getpid()) + "-" +
         std::to_string(counter++) + "-" + what;
}

std::string ReadAll(int fd) {
  std::string text;
  char buf[65536];
  for (;;) {
    const ssize_t r = read(fd, buf, sizeof buf);
    if (r <= 0) break;
    text.append(buf, static_cast<std::size_t>(r));
  }
  return text;
}

enum class Stdin { kFile, kFileAtOffset, kFilledPipe };

const char* StdinName(Stdin s) {
  switch (s) {
    case Stdin::kFile: return "file";
    case Stdin::kFileAtOffset: return "file at an offset";
    case Stdin::kFilledPipe: return "pipe filled in advance";
  }
  return "?";
}

// What a run left: its bytes, how it ended, where its input stands.
struct Result {
  std::string out;
  std::string err;  // the address and the module name masked
  int exit_code = -1;
  int signal = 0;
  bool timed_out = false;
  std::int64_t input_offset = -1;  // files: the offset left; pipes: -1
  std::string left_in_pipe;        // pipes: the bytes no one read
};

std::string ModuleOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string MaskModule(std::string err, const std::string& module) {
  const std::string from = " in module " + module + " at ";
  for (std::size_t at = err.find(from); at != std::string::npos; at = err.find(from, at)) {
    err.replace(at, from.size(), " in module <program> at ");
  }
  return testing_support::MaskAddress(err);
}

// What every run reports, whatever its input and output were.
Result ResultOf(const RunOutcome& outcome, const std::string& program) {
  Result r;
  r.err = MaskModule(outcome.err, ModuleOf(program));
  r.exit_code = outcome.exit_code;
  r.signal = outcome.signal;
  r.timed_out = outcome.timed_out;
  return r;
}

// The input file's bytes start this far into the file for kFileAtOffset.
constexpr std::size_t kOffset = 1000;

// A pipe that holds the whole input; false when it cannot be made so large.
bool FillPipe(const std::string& input, int fds[2]) {
  Check(pipe2(fds, O_CLOEXEC) == 0, "pipe");
  const std::size_t want = std::max<std::size_t>(input.size(), 4096);
  if (fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(std::min<std::size_t>(want, 1 << 30))) < 0 ||
      static_cast<std::size_t>(fcntl(fds[1], F_GETPIPE_SZ)) < input.size()) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  std::size_t written = 0;
  while (written < input.size()) {
    const ssize_t w = write(fds[1], input.data() + written, input.size() - written);
    Check(w > 0, "write");
    written += static_cast<std::size_t>(w);
  }
  close(fds[1]);
  return true;
}

Result RunOne(const std::string& program, const std::string& input_path, Stdin stdin_kind, const std::string& input,
           std::uint64_t file_size_limit) {
  DescriptorRun run;
  run.program = program;
  run.file_size_limit = file_size_limit;
  int in_fd = -1;
  int pipe_fds[2] = {-1, -1};
  if (stdin_kind == Stdin::kFilledPipe) {
    if (!FillPipe(input, pipe_fds)) throw std::runtime_error("pipe too small");
    in_fd = pipe_fds[0];
  } else {
    in_fd = open(input_path.c_str(), O_RDONLY | O_CLOEXEC);
    Check(in_fd >= 0, "open");
    if (stdin_kind == Stdin::kFileAtOffset) Check(lseek(in_fd, kOffset, SEEK_SET) == kOffset, "lseek");
  }
  const std::string out_path = TempPath("out");
  const int out_fd = open(out_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  Check(out_fd >= 0, "open");
  run.stdin_fd = in_fd;
  run.stdout_fd = out_fd;
  Result r = ResultOf(testing_support::RunOnDescriptors(run), program);
  if (stdin_kind == Stdin::kFilledPipe) {
    fcntl(in_fd, F_SETFL, O_NONBLOCK);
    r.left_in_pipe = ReadAll(in_fd);
  } else {
    r.input_offset = lseek(in_fd, 0, SEEK_CUR);
  }
  close(in_fd);
  lseek(out_fd, 0, SEEK_SET);
  r.out = ReadAll(out_fd);
  close(out_fd);
  unlink(out_path.c_str());
  return r;
}

void ExpectSame(const Result& fast, const Result& reference) {
  ASSERT_FALSE(reference.timed_out);
  ASSERT_FALSE(fast.timed_out);
  EXPECT_EQ(fast.exit_code, reference.exit_code);
  EXPECT_EQ(fast.signal, reference.signal);
  EXPECT_EQ(fast.err, reference.err);
  EXPECT_EQ(fast.input_offset, reference.input_offset);
  EXPECT_EQ(fast.left_in_pipe.size(), reference.left_in_pipe.size());
  EXPECT_TRUE(fast.left_in_pipe == reference.left_in_pipe);
  EXPECT_EQ(fast.out.size(), reference.out.size());
  if (fast.out != reference.out) {
    const auto diff = std::mismatch(fast.out.begin(), fast.out.end(), reference.out.begin(), reference.out.end());
    ADD_FAILURE() << "stdout differs from byte " << (diff.first - fast.out.begin());
  }
}

// Output sizes at which a limit cuts the output: around the first and the
// last 128-byte write, in the middle, and at the end.
std::vector<std::uint64_t> FileSizeLimits(std::size_t out_size, std::size_t many) {
  std::set<std::uint64_t> limits = {1, 127, 128, 129, 255, 256};
  const std::size_t last = out_size / 128 * 128;
  for (const std::size_t at : {last, last + 1, out_size - std::min<std::size_t>(out_size, 1), out_size,
                               out_size / 2, out_size / 2 / 128 * 128}) {
    limits.insert(at);
  }
  for (std::size_t k = 1; k < many; ++k) limits.insert(out_size * k / many);
  std::vector<std::uint64_t> v;
  for (const std::uint64_t l : limits) {
    if (l >= 1 && l <= out_size) v.push_back(l);
  }
  return v;
}

struct Row {
  std::string name;
  InputShape shape;
  std::size_t limits = 4;  // extra evenly spread file-size limits
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class CrossCheck : public ::testing::TestWithParam<Row> {};

TEST_P(CrossCheck, SameAsTheStraightforwardProgram) {
  const Row& row = GetParam();
  const std::string input = MakeInput(row.shape);
  const std::string path = TempPath("in");
  const std::string at_offset_path = TempPath("in-at-offset");
  {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(fd);
    const int fd2 = open(at_offset_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string before(kOffset, '9');
    ASSERT_EQ(write(fd2, before.data(), before.size()), static_cast<ssize_t>(before.size()));
    ASSERT_EQ(write(fd2, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(fd2);
  }
  const std::string fast = FastProgram();
  const std::string reference = StraightforwardProgram();
  SCOPED_TRACE("input of " + std::to_string(input.size()) + " bytes");

  std::size_t out_size = 0;
  for (const Stdin s : {Stdin::kFile, Stdin::kFileAtOffset, Stdin::kFilledPipe}) {
    SCOPED_TRACE(StdinName(s));
    const std::string& p = s == Stdin::kFileAtOffset ? at_offset_path : path;
    Result expected;
    try {
      expected = RunOne(reference, p, s, input, 0);
    } catch (const std::runtime_error&) {
      continue;  // a pipe cannot hold this input
    }
    if (s == Stdin::kFile) out_size = expected.out.size();
    ExpectSame(RunOne(fast, p, s, input, 0), expected);
  }
  for (const std::uint64_t limit : FileSizeLimits(out_size, row.limits)) {
    SCOPED_TRACE("output limited to " + std::to_string(limit) + " bytes");
    ExpectSame(RunOne(fast, path, Stdin::kFile, input, limit), RunOne(reference, path, Stdin::kFile, input, limit));
  }
  unlink(path.c_str());
  unlink(at_offset_path.c_str());
}

std::vector<Row> Rows() {
  std::vector<Row> rows;
  std::uint32_t seed = 1;
  const auto add = [&](std::string name, InputShape shape, std::size_t limits = 4) {
    shape.seed = seed++;
    rows.push_back({std::move(name), shape, limits});
  };
  // Small inputs, clean and rich in unusual lines, across 128-byte refills.
  for (const std::int32_t kinds : {0, 1, 2, 7, 20, 45, 200}) {
    add("Clean" + std::to_string(kinds), {.kinds = kinds, .unusual_every = 0});
    add("Unusual" + std::to_string(kinds), {.kinds = kinds, .unusual_every = 2});
  }
  // Chunk-sized tables; the literal ordering is quadratic on ordered tables,
  // so these are random.
  for (const std::int32_t kinds : {1000, 100000, 300000}) {
    add("Kinds" + std::to_string(kinds), {.kinds = kinds, .unusual_every = 0}, kinds > 1000 ? 2 : 6);
    add("UnusualKinds" + std::to_string(kinds), {.kinds = kinds, .unusual_every = 50}, kinds > 1000 ? 2 : 6);
  }
  // Long enough for the first partition to be shared by the threads (on a
  // machine of eight cores or more): the run as a whole, under the
  // sanitizers too; the order itself is held to the literal one in
  // tests/ordering_exact_test.cpp, since few orders change the total.
  add("Kinds1100000", {.kinds = 1100000, .unusual_every = 0}, 0);
  // Every weight is 1 or more but that of the first kind entered, whose
  // ratio is the least and whose weight is negative, so that it fits until
  // the load stands still: the fill takes one copy of the first kind in
  // order that fits in 1.5, then moves past every other kind to the last,
  // and the whole table is ordered after all, the first few thousand kinds
  // on the way down and the rest once the fill asks for more.
  for (const std::int32_t kinds : {300000, 1100000}) {
    add("FillToTheLast" + std::to_string(kinds),
        {.kinds = kinds, .unusual_every = 0, .capacity = "1.5", .first_line = "1e-3 -1e30\n"}, 0);
  }
  // Every fault at the first, a middle and the last item.
  for (const Fault f : {Fault::kBadValue, Fault::kBadWeight, Fault::kValueOverflow, Fault::kWeightOverflow,
                        Fault::kZeroWeight, Fault::kZeroOverZero, Fault::kEndOfFileMark, Fault::kBadThenZero,
                        Fault::kEndsEarly}) {
    for (const std::int32_t kinds : {40, 5000}) {
      for (const std::int32_t at : {0, kinds / 2, kinds - 1}) {
        add(std::string(FaultName(f)) + "At" + std::to_string(at) + "Of" + std::to_string(kinds),
            {.kinds = kinds, .unusual_every = 5, .fault_at = at, .fault = f}, 2);
      }
    }
  }
  // A trigger line just before, at and after a 128-byte refill and a block.
  for (const std::size_t boundary : {std::size_t{4096}, kBlock, 2 * kBlock}) {
    for (const std::size_t before : {0, 1, 2, 63, 64, 65}) {
      // About 13 bytes a line: the padding before the line is some 3/16 of the boundary.
      const std::int32_t kinds = static_cast<std::int32_t>(boundary / 16 + 50);
      const std::string where = std::to_string(boundary) + "Less" + std::to_string(before);
      add("OverflowAt" + where, {.kinds = kinds, .unusual_every = 0, .fault_at = kinds - 50,
                                 .fault = Fault::kValueOverflow, .boundary = boundary, .before_boundary = before}, 1);
      add("MarkAt" + where, {.kinds = kinds, .unusual_every = 0, .fault_at = kinds - 50,
                             .fault = Fault::kEndOfFileMark, .boundary = boundary, .before_boundary = before}, 1);
      add("LongTokensAt" + where, {.kinds = kinds, .unusual_every = 0, .boundary = boundary,
                                   .before_boundary = before}, 1);
    }
  }
  // A kind that never stops fitting: the load runs down to where it stands
  // still (some 2^24 copies one at a time), then the total.
  add("NegativeWeight", {.kinds = 12, .capacity = "10", .first_line = "-1 -3\n"}, 0);
  add("NegativeWeightLast", {.kinds = 12, .capacity = "1e-10", .first_line = "1e-3 -1e30\n"}, 0);
  // The capacity and the lines after the table.
  const std::pair<const char*, const char*> capacities[] = {
      {"Zero", "0"}, {"Negative", "-5"}, {"Subnormal", "1e-40"}, {"Largest", "3.4e38"},
      {"Overflowing", "1e39"}, {"Bad", "x"}, {"BeforeMark", "7\x1a"}, {"ExtendedOverflow", "1e9999"}};
  for (const auto& [name, capacity] : capacities) {
    add(std::string("Capacity") + name, {.kinds = 30, .capacity = capacity}, 2);
  }
  return rows;
}

// An input file opened for reading and writing that is the output as well
// (`knapsack <>f >&0`): the program writes its prompts into the input it has
// yet to read, each 128-byte write just past the refill before it, so only
// 128-byte refills read what the straightforward program reads. (With the
// file opened twice, `<f 1<>f`, the prompts go in from the start and never
// catch up with the refills: a read-ahead would read the same bytes; that
// answer is held in tests/device_test.cpp.) Compared: the file's bytes after
// the run, the report, the exit code and the offset.
TEST(CrossCheckSameFile, InputThatIsAlsoTheOutputIsReadByRefills) {
  const auto lines = [](int announced, int lines) {
    std::string s = std::to_string(announced) + "\n";
    for (int i = 1; i <= lines; ++i) s += std::to_string(i) + " " + std::to_string(i + 1) + "\n";
    return s;
  };
  const struct {
    const char* name;
    std::string input;
  } inputs[] = {
      // More kinds announced than there are lines: the reading goes on into
      // the prompts written past the first refills.
      {"30 lines of 130 announced", lines(130, 30)},
      {"200 lines of 300 announced", lines(300, 200)},
      {"a whole run of 45 kinds", MakeInput({.kinds = 45, .seed = 7, .unusual_every = 4})},
  };
  const auto run = [](const std::string& program, const std::string& input) {
    const std::string path = TempPath("same");
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Check(fd >= 0, "open");
    Check(write(fd, input.data(), input.size()) == static_cast<ssize_t>(input.size()), "write");
    Check(lseek(fd, 0, SEEK_SET) == 0, "lseek");
    DescriptorRun d;
    d.program = program;
    d.stdin_fd = fd;
    d.stdout_fd = fd;
    Result r = ResultOf(testing_support::RunOnDescriptors(d), program);
    r.input_offset = lseek(fd, 0, SEEK_CUR);
    Check(lseek(fd, 0, SEEK_SET) == 0, "lseek");
    r.out = ReadAll(fd);  // the input and the prompts, as the run left them
    close(fd);
    unlink(path.c_str());
    return r;
  };
  for (const auto& in : inputs) {
    SCOPED_TRACE(in.name);
    const Result expected = run(StraightforwardProgram(), in.input);
    // The straightforward program did write into what it had yet to read.
    EXPECT_NE(expected.out.substr(0, in.input.size()), in.input);
    ExpectSame(run(FastProgram(), in.input), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, CrossCheck, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace

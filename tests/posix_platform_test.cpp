// The POSIX platform layer's count of usable cores: it follows the affinity
// mask that the process was started with, not the machine's core count. The
// machine's load, and the backing of memory ahead of its first writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/load_line.h"
#include "platform/platform.h"

namespace {

/// The CPUs in this process's affinity mask, lowest first.
std::vector<int> MaskedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  }
  return cpus;
}

/// AvailableCores() as a child restricted to `cpus` sees it, or -1 when the
/// child could not be run or restricted.
int CoresInChildOn(const std::vector<int>& cpus) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int cpu : cpus) CPU_SET(cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(255);
    const int cores = platform::AvailableCores();
    _exit(cores < 255 ? cores : 254);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
  return WEXITSTATUS(status);
}

TEST(PosixPlatform, AvailableCoresFollowsTheAffinityMask) {
  const std::vector<int> all = MaskedCpus();
  ASSERT_FALSE(all.empty());
  // The highest CPUs, so that a count from CPU 0 upwards would be wrong too.
  const std::vector<int> last_one(all.end() - 1, all.end());
  const std::vector<int> first_and_last = {all.front(), all.back()};
  const struct {
    const char* name;
    std::vector<int> cpus;
    int cores;
  } cases[] = {
      {"the highest CPU alone", last_one, 1},
      {"the lowest and the highest", first_and_last, all.size() > 1 ? 2 : 1},
      {"the whole mask", all, static_cast<int>(std::min<std::size_t>(all.size(), 254))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CoresInChildOn(c.cpus), c.cores);
  }
}

// platform.h's "Ex:" lines, as written there.
TEST(CommentExamples, Platform) {
  // Under `taskset -c 0,1`: two cores, whatever the machine has.
  const std::vector<int> all = MaskedCpus();
  if (all.size() >= 2) {
    EXPECT_EQ(CoresInChildOn({all[0], all[1]}), 2);
  }
  // A file at offset 1000 under a 4096-byte file-size limit, in a child, so
  // that the limit stays there.
  const std::string path = std::string(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp") +
                           "/knapsack-writable-" + std::to_string(getpid());
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const rlimit limit{4096, 4096};
    if (fd < 0 || lseek(fd, 1000, SEEK_SET) != 1000 || setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    _exit(platform::WritableBytes(fd) == 3096 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  unlink(path.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST(PosixPlatform, PrepareForWritingBacksTheWholePagesAndKeepsTheirBytes) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  constexpr std::size_t kPages = 8;
  void* const mapped = mmap(nullptr, kPages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  auto* const bytes = static_cast<std::uint8_t*>(mapped);
  // Page 1 written before, so that a backing that cleared pages would show.
  bytes[page + 7] = 0x5A;
  // From inside page 1 to inside page 4: pages 1 to 4, whole, and no others.
  ASSERT_TRUE(platform::PrepareForWriting(bytes + page + 100, 3 * page));
  unsigned char resident[kPages] = {};
  ASSERT_EQ(mincore(mapped, kPages * page, resident), 0);
  for (std::size_t i = 0; i < kPages; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(resident[i] & 1, i >= 1 && i <= 4 ? 1 : 0);
  }
  EXPECT_EQ(bytes[page + 7], 0x5A);
  EXPECT_EQ(bytes[4 * page + page - 1], 0);
  munmap(mapped, kPages * page);
}

namespace {

// The VmFlags of the mapping of this process that starts at `start`, from
// /proc/self/smaps; empty when no mapping starts there.
std::string MappingFlags(const void* start) {
  FILE* smaps = std::fopen("/proc/self/smaps", "r");
  if (smaps == nullptr) return {};
  char line[512];
  bool ours = false;
  std::string flags;
  while (std::fgets(line, sizeof line, smaps) != nullptr) {
    unsigned long from = 0;
    unsigned long to = 0;
    if (std::sscanf(line, "%lx-%lx ", &from, &to) == 2 && std::strchr(line, ':') != nullptr &&
        std::strncmp(line, "VmFlags", 7) != 0) {
      ours = from == reinterpret_cast<std::uintptr_t>(start);
    } else if (ours && std::strncmp(line, "VmFlags:", 8) == 0) {
      flags = line + 8;
      break;
    }
  }
  std::fclose(smaps);
  return flags;
}

}  // namespace

// Only the whole 2 MiB pages inside the range are marked: marking the pages
// around it would reach memory the caller does not own.
TEST(PosixPlatform, PreferLargePagesMarksOnlyTheWholeLargePagesInTheRange) {
  if (access("/sys/kernel/mm/transparent_hugepage/enabled", F_OK) != 0) GTEST_SKIP() << "no large pages here";
  constexpr std::size_t kLarge = std::size_t{2} << 20;
  void* const mapped = mmap(nullptr, 6 * kLarge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  auto* const base = reinterpret_cast<std::uint8_t*>(
      (reinterpret_cast<std::uintptr_t>(mapped) + kLarge - 1) & ~std::uintptr_t{kLarge - 1});
  base[100] = 0x5A;
  // From inside large page 0 to inside large page 2: page 1 alone is whole.
  ASSERT_TRUE(platform::PreferLargePages(base + 100, 2 * kLarge));
  EXPECT_NE(MappingFlags(base + kLarge).find(" hg"), std::string::npos) << MappingFlags(base + kLarge);
  EXPECT_EQ(MappingFlags(base + 2 * kLarge).find(" hg"), std::string::npos);
  EXPECT_EQ(MappingFlags(base).find(" hg"), std::string::npos);
  EXPECT_EQ(base[100], 0x5A);
  // No whole large page: nothing asked, nothing marked.
  EXPECT_FALSE(platform::PreferLargePages(base + 3 * kLarge + 1, kLarge));
  EXPECT_FALSE(platform::PreferLargePages(base + 3 * kLarge, kLarge - 1));
  munmap(mapped, 6 * kLarge);
}

// Only the null device open for writing discards: a device that fails writes,
// the null device opened for reading (whose writes fail) and a file do not.
TEST(PosixPlatform, OnlyTheNullDeviceOpenForWritingDiscardsWrites) {
  struct Case {
    const char* path;
    int flags;
    bool discards;
  };
  const std::string file = std::string(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp") +
                           "/knapsack-discards-" + std::to_string(getpid());
  const Case cases[] = {
      {"/dev/null", O_WRONLY, true},  {"/dev/null", O_RDWR, true},     {"/dev/null", O_RDONLY, false},
      {"/dev/full", O_WRONLY, false}, {"/dev/zero", O_WRONLY, false},  {file.c_str(), O_WRONLY | O_CREAT, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + ", flags " + std::to_string(c.flags));
    const int fd = open(c.path, c.flags | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(platform::DiscardsWrites(fd), c.discards);
    EXPECT_FALSE(platform::IsPipe(fd));
    close(fd);
  }
  unlink(file.c_str());
}

// A pipe's writing end tells a reader gone exactly when writes start to fail.
TEST(PosixPlatform, APipesWritingEndTellsWhenItsReaderHasGone) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  EXPECT_TRUE(platform::IsPipe(fds[0]));
  EXPECT_TRUE(platform::IsPipe(fds[1]));
  EXPECT_FALSE(platform::ReaderGone(fds[1]));
  // A full pipe with its reader there: still not gone, and no wait.
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  const char block[4096] = {};
  while (write(fds[1], block, sizeof block) > 0) {
  }
  EXPECT_FALSE(platform::ReaderGone(fds[1]));
  close(fds[0]);
  EXPECT_TRUE(platform::ReaderGone(fds[1]));
  close(fds[1]);
}

TEST(LoadLine, GivesTheThreadsReadyToRun) {
  const struct {
    const char* line;
    int ready;
  } cases[] = {
      {"0.52 0.48 0.41 3/412 9021\n", 3},
      {"12.00 10.50 9.25 15/248 32116\n", 15},
      {"0.00 0.00 0.00 0/1 1", 0},
      {"0.52 0.48 0.41 2147483647/412 9021\n", 2147483647},
      {"0.52 0.48 0.41 2147483648/412 9021\n", -1},     // past an int
      {"0.52 0.48 0.41 99999999999999999999/4 1\n", -1},
      {"0.52 0.48 0.41 412 9021\n", -1},                // no count over the threads
      {"0.52 0.48 0.41 /412 9021\n", -1},
      {"0.52 0.48 0.41 3", -1},                          // cut before the slash
      {"0.52 0.48 3/412\n", -1},                         // a field short
      {"", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::ReadyInLoadLine(c.line), c.ready) << c.line;
}

// Threads that spin are running or ready to run until they stop: the load
// counts them all, and the caller, whatever else the machine runs.
TEST(PosixPlatform, LoadNowCountsTheThreadsReadyToRun) {
  const platform::MachineLoad quiet = platform::LoadNow();
  ASSERT_GE(quiet.ready, 1) << "the caller is running";
  EXPECT_GE(quiet.cores, platform::AvailableCores());
  EXPECT_EQ(quiet.cores, static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)));
  constexpr int kSpinners = 3;
  std::atomic<int> started{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> spinners;
  for (int k = 0; k < kSpinners; ++k) {
    spinners.emplace_back([&] {
      started.fetch_add(1);
      while (!stop.load()) {
      }
    });
  }
  while (started.load() != kSpinners) std::this_thread::yield();
  const platform::MachineLoad busy = platform::LoadNow();
  stop.store(true);
  for (std::thread& t : spinners) t.join();
  EXPECT_GE(busy.ready, kSpinners + 1);
  EXPECT_EQ(busy.cores, quiet.cores);
}

}  // namespace

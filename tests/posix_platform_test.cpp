// The POSIX platform layer's count of usable cores: it follows the affinity
// mask that the process was started with, not the machine's core count.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <vector>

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

}  // namespace

// The cycle a run from a pipe goes round, without the run: look at what the
// pipe holds (as the program looks), take and compare it, spend WORK_US
// microseconds on it, as the parsing, the prompts and their write take in
// the program, and look again. Standard input must be a pipe.
//
//   cat FILE | pipe_cycle [WORK_US [PARTS]]
//
// prints "SECONDS BATCHES BYTES". With PARTS above 1, each look is taken and
// worked on in that many parts. With WORK_US 0 the figure is the looking and
// taking alone, to set beside the bare transport
// (cat FILE | dd of=/dev/null bs=1M): the writer refills the room a take
// leaves while the work goes on.
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "console/device.h"

int main(int argc, char** argv) {
  const long work_us = argc > 1 ? std::atol(argv[1]) : 0;
  const long parts = argc > 2 ? std::max(1L, std::atol(argv[2])) : 1;
  console::PlatformInput input({platform::kNoHandle, platform::kNoHandle});
  if (!input.Bind() || !input.CanLook()) {
    std::fputs("pipe_cycle: standard input is not a pipe that can be looked into\n", stderr);
    return 2;
  }
  std::vector<std::uint8_t> block(std::size_t{1} << 20);
  std::vector<std::uint8_t> taken(block.size());
  long batches = 0;
  long long bytes = 0;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  for (;;) {
    const platform::PeekResult r = input.Look(block);
    if (r.status == platform::PeekStatus::kUnsupported) return 2;
    if (r.status == platform::PeekStatus::kNone) {
      // Empty: wait for bytes or for the writer to leave.
      pollfd p{0, POLLIN, 0};
      if (poll(&p, 1, -1) < 0) return 2;
      if ((p.revents & POLLIN) == 0) break;
      const platform::PeekResult again = input.Look({block.data(), 1});
      if (again.status != platform::PeekStatus::kBytes) break;
      continue;
    }
    // Parts of whole 128-byte portions, as the program takes them.
    const std::size_t part = (r.count / static_cast<std::size_t>(parts) + 127) / 128 * 128;
    for (std::size_t at = 0; at < r.count; at += part) {
      const std::size_t n = std::min(part, r.count - at);
      if (input.Take({taken.data(), n}) != n || !std::equal(taken.begin(), taken.begin() + static_cast<std::ptrdiff_t>(n),
                                                           block.begin() + static_cast<std::ptrdiff_t>(at))) {
        return 3;
      }
      const Clock::time_point until = Clock::now() + std::chrono::microseconds(work_us / parts);
      while (Clock::now() < until) {
      }
    }
    ++batches;
    bytes += static_cast<long long>(r.count);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%.3f %ld %lld\n", seconds, batches, bytes);
  return 0;
}

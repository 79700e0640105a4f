// What the machine makes of the same parsing on more threads: the item lines
// of a file cut at line ends into T slices, each parsed on a thread of its
// own into its own part of one table (no batches, no waits, no stitching),
// for T = 1, 2, 4, 8 and the affinity mask's cores, each ROUNDS times in
// turn. Prints per T the median wall seconds and the median CPU seconds of
// the process (user + system), and the CPU over that of one thread: what
// parallel parsing costs this machine before the program adds anything.
//
//   parse_threads FILE [ROUNDS]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "app/item_lines.h"
#include "arith/fpu.h"
#include "platform/platform.h"

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: parse_threads FILE [ROUNDS]\n", stderr);
    return 2;
  }
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  std::ifstream file(argv[1], std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::size_t start = text.find('\n') + 1;  // past the count
  const std::span<const std::uint8_t> all(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  const auto lines = static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(start), text.end(), '\n'));
  std::vector<knapsack::TItem> items(lines + 1);
  std::vector<std::uint32_t> ends(lines + 1);

  std::vector<int> counts = {1, 2, 4, 8};
  const int cores = platform::AvailableCores();
  counts.erase(std::remove_if(counts.begin(), counts.end(), [&](int t) { return t > cores; }), counts.end());
  if (counts.back() != cores) counts.push_back(cores);
  std::vector<std::vector<double>> wall(counts.size()), cpu(counts.size());
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t c = 0; c < counts.size(); ++c) {
      const int t_count = counts[c];
      // Slices of about the same size, each starting at a line, and the
      // first item of each: one item per line.
      std::vector<std::size_t> cut(static_cast<std::size_t>(t_count) + 1, text.size());
      std::vector<std::size_t> first(static_cast<std::size_t>(t_count) + 1, 0);
      cut[0] = start;
      for (int t = 1; t < t_count; ++t) {
        const std::size_t at = start + (text.size() - start) / static_cast<std::size_t>(t_count) * static_cast<std::size_t>(t);
        cut[static_cast<std::size_t>(t)] = text.find('\n', at) + 1;
      }
      for (int t = 0; t < t_count; ++t) {
        const auto k = static_cast<std::size_t>(t);
        first[k + 1] = first[k] + static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(cut[k]),
                                                                       text.begin() + static_cast<std::ptrdiff_t>(cut[k + 1]), '\n'));
      }
      const double cpu0 = CpuSeconds();
      const auto wall0 = std::chrono::steady_clock::now();
      std::vector<std::thread> threads;
      for (int t = 0; t < t_count; ++t) {
        const auto k = static_cast<std::size_t>(t);
        threads.emplace_back([&, k] {
          arith::SetUpFloatingPoint();
          (void)app::ParseItemLines(all.subspan(cut[k], cut[k + 1] - cut[k]), &items[first[k]], &ends[first[k]],
                                    first[k + 1] - first[k]);
        });
      }
      for (std::thread& t : threads) t.join();
      wall[c].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count());
      cpu[c].push_back(CpuSeconds() - cpu0);
    }
  }
  std::printf("%zu lines, %zu MB, median of %d rounds\n\n", lines, text.size() >> 20, rounds);
  std::printf("| threads | wall (s) | CPU (s) | CPU / one thread |\n|---|---|---|---|\n");
  const double one = Median(cpu[0]);
  for (std::size_t c = 0; c < counts.size(); ++c) {
    std::printf("| %d | %.4f | %.4f | %.2f |\n", counts[c], Median(wall[c]), Median(cpu[c]), Median(cpu[c]) / one);
  }
}

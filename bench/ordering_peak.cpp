// One ordering of a generated table in a fresh process, for the figures a
// benchmark loop cannot give: wall time of a single run and the peak
// resident memory of the whole process against the table's own size.
//   ordering_peak <random|ascending|descending|equal|few|ascending-few|ascending-pairs|organ> <count>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

#include "knapsack/ordering.h"
#include "platform/platform.h"
#include "workers/pool.h"

namespace {

using knapsack::TItem;

// Ratios straight from the position, so that no second table is needed.
double RatioAt(const char* shape, std::int64_t k, std::int64_t n, std::mt19937_64& rng) {
  const double tie_free = static_cast<double>(k) + static_cast<double>(k % 20 == 0);  // a tie every 20
  if (std::strcmp(shape, "random") == 0) return std::uniform_real_distribution<double>(0.0, 1000.0)(rng);
  if (std::strcmp(shape, "ascending") == 0) return tie_free;
  if (std::strcmp(shape, "descending") == 0) return -tie_free;
  if (std::strcmp(shape, "equal") == 0) return 1.0;
  if (std::strcmp(shape, "few") == 0) return static_cast<double>(rng() % 8);
  if (std::strcmp(shape, "ascending-few") == 0) return static_cast<double>(k * 8 / (n + 1));
  if (std::strcmp(shape, "ascending-pairs") == 0) return static_cast<double>(k / 2);
  if (std::strcmp(shape, "organ") == 0) return static_cast<double>(std::min(k, n + 1 - k) / 2);
  std::fprintf(stderr, "unknown shape %s\n", shape);
  std::exit(2);
}

long PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s shape count\n", argv[0]);
    return 2;
  }
  const std::int32_t n = static_cast<std::int32_t>(std::atol(argv[2]));
  knapsack::TList table;
  table.SetLength(n + 1);
  std::mt19937_64 rng(7);
  for (std::int32_t k = 1; k <= n; ++k) {
    table[k] = {static_cast<float>(k % 1000), 1.0f, RatioAt(argv[1], k, n, rng)};
  }
  const auto start = std::chrono::steady_clock::now();
  workers::Pool pool(platform::AvailableCores());
  knapsack::SortByRatio(table, 1, n, pool);
  const auto stop = std::chrono::steady_clock::now();
  const double table_mib = 16.0 * (static_cast<double>(n) + 1) / (1 << 20);
  const double peak_mib = static_cast<double>(PeakKiB()) / 1024;
  std::printf("%s n=%d cores=%d time=%.3f s peak=%.1f MiB table=%.1f MiB goal=%.1f MiB\n", argv[1], n,
              platform::AvailableCores(), std::chrono::duration<double>(stop - start).count(), peak_mib,
              table_mib, 1.10 * table_mib + 8);
  return 0;
}

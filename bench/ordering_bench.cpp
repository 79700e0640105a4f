// Time of SortByRatio on the shapes of input that matter, next to std::sort
// of the same ratios (highest first), which is the yardstick for random input;
// of the ordering as a run makes it when the fill reaches the last kind
// (RatioOrder asked for the first kind, then the last: FillToLast); and of
// the first partition alone, on one thread and shared by several (threads 0:
// the block partition).
//   ordering_bench --benchmark_filter=10000000
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "knapsack/ordering.h"
#include "knapsack/partitions.h"
#include "platform/platform.h"
#include "workers/pool.h"

namespace {

using knapsack::TItem;
using knapsack::TList;

enum class Shape {
  kRandom,
  kAscendingTies,
  kDescendingTies,
  kAllEqual,
  kFewRatios,
  kOrganPipe,
  kSawtooth,
  kStrictlyAscending,
  kStrictlyDescending,
  kNearlyAscending,
};

// Weights are drawn from 1 upward, so the division never meets zero. The quotient is formed in
// long double and rounded once to double when stored.
TItem Kind(std::mt19937_64& rng) {
  std::uniform_real_distribution<float> number(1.0f, 1000.0f);
  TItem item{number(rng), number(rng), 0.0};
  item.Ratio = static_cast<double>(static_cast<long double>(item.Value) / item.Weight);
  return item;
}

// Ordered inputs get an exact tie about every 20th item.
void AddTies(std::vector<TItem>& items, std::mt19937_64& rng) {
  // Because k runs upward, a copied ratio can be copied again, so ties may span more than two
  // items. Value and Weight keep their own numbers and then no longer match Ratio.
  for (std::size_t k = 1; k < items.size(); ++k) {
    if (rng() % 20 == 0) items[k].Ratio = items[k - 1].Ratio;
  }
}

std::vector<TItem> Generate(Shape shape, std::int32_t n) {
  std::mt19937_64 rng(20240601 + static_cast<int>(shape));
  std::vector<TItem> items(static_cast<std::size_t>(n) + 1);
  for (std::int32_t k = 1; k <= n; ++k) items[k] = Kind(rng);
  auto by_ratio = [](const TItem& a, const TItem& b) { return a.Ratio < b.Ratio; };
  switch (shape) {
    case Shape::kRandom:
      break;
    case Shape::kAscendingTies:
      std::sort(items.begin() + 1, items.end(), by_ratio);
      AddTies(items, rng);
      break;
    case Shape::kDescendingTies:
      std::sort(items.begin() + 1, items.end(), by_ratio);
      std::reverse(items.begin() + 1, items.end());
      AddTies(items, rng);
      break;
    case Shape::kAllEqual:
      for (auto& item : items) item.Ratio = 1.0;
      break;
    case Shape::kFewRatios:
      for (auto& item : items) item.Ratio = static_cast<double>(rng() % 8) / 4;
      break;
    case Shape::kOrganPipe:  // up then down, with ties: no run covers it
      for (std::int32_t k = 1; k <= n; ++k) items[k].Ratio = std::min(k, n + 1 - k) / 2;
      break;
    case Shape::kSawtooth:  // ascending runs of 1000 with ties
      for (std::int32_t k = 1; k <= n; ++k) items[k].Ratio = (k % 1000) / 2;
      break;
    case Shape::kStrictlyAscending:
      for (std::int32_t k = 1; k <= n; ++k) items[k].Ratio = k;
      break;
    case Shape::kStrictlyDescending:
      for (std::int32_t k = 1; k <= n; ++k) items[k].Ratio = n - k;
      break;
    case Shape::kNearlyAscending: {  // ascending with ties, 40 random ratios at each end
      std::sort(items.begin() + 1, items.end(), by_ratio);
      AddTies(items, rng);
      std::uniform_int_distribution<int> any(1, 1000);
      for (std::int32_t k = 0; k < 40 && 2 * k < n; ++k) {
        items[1 + k].Ratio = any(rng);
        items[n - k].Ratio = any(rng);
      }
      break;
    }
  }
  return items;
}

const std::vector<TItem>& Input(Shape shape, std::int32_t n) {
  // Tables stay cached until the process ends, so the sorters of one shape share one input. Map
  // nodes do not move, so references handed out earlier survive later insertions.
  static std::map<std::pair<Shape, std::int32_t>, std::vector<TItem>> cache;
  auto& slot = cache[{shape, n}];
  if (slot.empty()) slot = Generate(shape, n);
  return slot;
}

enum class Sorter { kSortByRatio, kOneThread, kFillToLast, kStdSort };

void Run(benchmark::State& state, Shape shape, Sorter sorter) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  const std::vector<TItem>& input = Input(shape, n);
  TList table;
  table.SetLength(n + 1);
  // One pool for every round, as a run has one for its ordering.
  workers::Pool pool(sorter == Sorter::kOneThread ? 1 : platform::AvailableCores());
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(table.Data(), input.data(), input.size() * sizeof(TItem));
    state.ResumeTiming();
    switch (sorter) {
      case Sorter::kSortByRatio:
      case Sorter::kOneThread:
        knapsack::SortByRatio(table, 1, n, pool);
        break;
      case Sorter::kFillToLast: {
        knapsack::RatioOrder order(table, 1, n, pool);
        order.OrderThrough(1);
        order.OrderThrough(n);
        break;
      }
      case Sorter::kStdSort:
        std::sort(table.Data() + 1, table.Data() + n + 1,
                  [](const TItem& a, const TItem& b) { return a.Ratio > b.Ratio; });
        break;
    }
    benchmark::DoNotOptimize(table.Data());
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["cores"] = platform::AvailableCores();
}

// The first partition alone, on one thread (the block partition) and shared
// by `threads` threads: the step that keeps the other threads waiting at
// the top of the ordering.
void RunPartition(benchmark::State& state, Shape shape) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  const std::vector<TItem>& input = Input(shape, n);
  TList table;
  table.SetLength(n + 1);
  workers::Pool pool(std::max(1, threads));
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(table.Data(), input.data(), input.size() * sizeof(TItem));
    state.ResumeTiming();
    const std::int32_t j = threads == 0 ? knapsack::Partition(table.Data(), 1, n, knapsack::Tally())
                                        : knapsack::PartitionInParallel(table.Data(), 1, n, pool, threads - 1,
                                                                        knapsack::Tally());
    benchmark::DoNotOptimize(j);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// Args must follow the order in which RunPartition reads range(0) and range(1). Real time is used
// because the main thread's CPU time would leave out work done on other threads.
void PartitionThreads(benchmark::internal::Benchmark* b) {
  for (const int threads : {0, 1, 2, 4, 8, 15}) b->Args({10000000, threads});
  b->ArgNames({"n", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
}

BENCHMARK_CAPTURE(RunPartition, Random, Shape::kRandom)->Apply(PartitionThreads);
BENCHMARK_CAPTURE(RunPartition, AllEqual, Shape::kAllEqual)->Apply(PartitionThreads);

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
}

#define KNAPSACK_ORDERING_BENCH(shape_name, shape)                                            \
  BENCHMARK_CAPTURE(Run, shape_name##_SortByRatio, shape, Sorter::kSortByRatio)->Apply(Sizes); \
  BENCHMARK_CAPTURE(Run, shape_name##_OneThread, shape, Sorter::kOneThread)->Apply(Sizes);     \
  BENCHMARK_CAPTURE(Run, shape_name##_FillToLast, shape, Sorter::kFillToLast)->Apply(Sizes);   \
  BENCHMARK_CAPTURE(Run, shape_name##_StdSort, shape, Sorter::kStdSort)->Apply(Sizes)

KNAPSACK_ORDERING_BENCH(Random, Shape::kRandom);
KNAPSACK_ORDERING_BENCH(AscendingTies, Shape::kAscendingTies);
KNAPSACK_ORDERING_BENCH(DescendingTies, Shape::kDescendingTies);
KNAPSACK_ORDERING_BENCH(AllEqual, Shape::kAllEqual);
KNAPSACK_ORDERING_BENCH(FewRatios, Shape::kFewRatios);
KNAPSACK_ORDERING_BENCH(OrganPipe, Shape::kOrganPipe);
KNAPSACK_ORDERING_BENCH(Sawtooth, Shape::kSawtooth);
KNAPSACK_ORDERING_BENCH(StrictlyAscending, Shape::kStrictlyAscending);
KNAPSACK_ORDERING_BENCH(StrictlyDescending, Shape::kStrictlyDescending);
KNAPSACK_ORDERING_BENCH(NearlyAscending, Shape::kNearlyAscending);

}  // namespace

BENCHMARK_MAIN();

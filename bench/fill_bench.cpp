// The fill on adversarial tables: many copies per kind, runs that only stop
// by standing still, ties, and tables of 10^7 kinds. Each case is also run
// through the one-copy-at-a-time loop where that finishes in seconds, for
// comparison. Tables are handed to the fill as they are, in the order given.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "faults/fault.h"
#include "arith/float80.h"
#include "knapsack/fill.h"
#include "knapsack/items.h"

namespace {

using knapsack::TItem;
using knapsack::TList;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMax = std::numeric_limits<float>::max();

struct Table {
  TList items;
  std::int32_t count = 0;
  float capacity = 0;
};

using TableMaker = std::function<void(Table&)>;

void Fill(Table& table, std::int32_t count, const std::function<TItem(std::int32_t)>& kind) {
  table.items.SetLength(count + 1);
  table.count = count;
  for (std::int32_t i = 1; i <= count; ++i) table.items[i] = kind(i);
}

void OneKind(Table& table, TItem kind, float capacity) {
  Fill(table, 1, [&](std::int32_t) { return kind; });
  table.capacity = capacity;
}

/// Two kinds, the first taken once to set Load and TotalValue.
void TwoKinds(Table& table, TItem first, TItem second, float capacity) {
  Fill(table, 2, [&](std::int32_t i) { return i == 1 ? first : second; });
  table.capacity = capacity;
}

/// `count` kinds whose weights shrink by `factor` from the capacity down
/// (starting again from the top when they underflow), capacity 3.4e38: each
/// kind that fits takes up to about 1/factor copies, so that as many kinds as
/// the room allows take copies.
void ShrinkingWeights(Table& table, std::int32_t count, float factor) {
  float weight = kMax;
  Fill(table, count, [&](std::int32_t) {
    weight = weight * factor > 0 ? weight * factor : kMax;
    return TItem{1, weight, 0};
  });
  table.capacity = kMax;
}

/// The loop as written, one copy per turn (the never-ending rule included).
float LiteralFill(const Table& table, std::int64_t& copies) {
  using arith::Add;
  using arith::StoreSingle;
  using arith::Subtract;
  float TotalValue = 0;
  float Load = 0;
  std::int32_t i = 1;
  while (i <= table.count && Load <= table.capacity) {
    const TItem& item = table.items[i];
    if (Subtract(table.capacity, Load) >= item.Weight) {
      const float load = StoreSingle(Add(Load, item.Weight));
      const float total = StoreSingle(Add(TotalValue, item.Value));
      if (std::bit_cast<std::uint32_t>(load) == std::bit_cast<std::uint32_t>(Load) &&
          std::bit_cast<std::uint32_t>(total) == std::bit_cast<std::uint32_t>(TotalValue)) {
        break;
      }
      Load = load;
      TotalValue = total;
      ++copies;
    } else {
      ++i;
    }
  }
  return TotalValue;
}

struct BenchCase {
  const char* name;
  TableMaker make;
  bool literal_too;  // the one-by-one loop finishes in seconds
};

const std::vector<BenchCase>& Cases() {
  static const std::vector<BenchCase> cases = {
      {"TinyWeightHugeCapacity",  // weight 1e-30, capacity 1e10: Load climbs until it stands still
       [](Table& t) { OneKind(t, {1, 1e-30f, 0}, 1e10f); }, true},
      {"LoadStillTotalRuns",  // Load 1e30 ignores a weight of 1; TotalValue climbs from 0 by 7 * 2^-149
       [](Table& t) { TwoKinds(t, {0, 1e30f, 0}, {7 * 0x1p-149f, 1, 0}, 1.5e30f); }, true},
      {"LoadStillTotalToOverflow",  // as above, TotalValue climbing by 2^104 from 0 to overflow
       [](Table& t) { TwoKinds(t, {0, 1e30f, 0}, {0x1p104f, 1, 0}, 1.5e30f); }, true},
      {"TiesWeightThree",  // 3 is 1.5 units above 2^24 and 0.75 above 2^25: ties, then single units
       [](Table& t) { OneKind(t, {3, 3, 0}, kInf); }, true},
      {"TiesBoth",  // weight 1.5 above 2^23 and value 3 above 2^24: ties in Load and TotalValue
       [](Table& t) { TwoKinds(t, {0x1p24f, 0x1p23f, 0}, {3, 1.5f, 0}, 0x1p23f + 0x1p22f); }, true},
      {"BothClimbManyBinades",  // weight 5 * 2^-149, value 3 * 2^-149 from zero: every binade they can reach
       [](Table& t) { OneKind(t, {3 * 0x1p-149f, 5 * 0x1p-149f, 0}, kInf); }, true},
      {"TotalFallsThroughZero",  // Load 1e20 stands; TotalValue from 1e-38 down by 3 * 2^-149, through 0, on
       [](Table& t) { TwoKinds(t, {1e-38f, 1e20f, 0}, {-3 * 0x1p-149f, 1, 0}, 1.5e20f); }, true},
      {"NegativeWeightToStill",  // Load falls by 1 and TotalValue rises by 1 until both stand still
       [](Table& t) { OneKind(t, {1, -1, 0}, 0); }, true},
      {"SubnormalWeightAcrossZero",  // Load from 2^-126 down through zero by 3 * 2^-149, then beyond
       [](Table& t) { TwoKinds(t, {0, 0x1p-126f, 0}, {1e-7f, -3 * 0x1p-149f, 0}, 0x1p-126f); }, true},
      {"ShrinkingWeights1e7Kinds",  // 18 kinds take copies; the 19th fits forever and Load stands still
       [](Table& t) { ShrinkingWeights(t, 10000000, 0.4f); }, true},
      {"ShrinkingWeightsMany1e7Kinds",  // the first kinds use up the room; the rest are walked
       [](Table& t) { ShrinkingWeights(t, 10000000, 1.0f / 4096); }, true},
      {"AllSkipped1e7Kinds",  // nothing fits: the cost of walking the table
       [](Table& t) {
         Fill(t, 10000000, [](std::int32_t) { return TItem{1, 2, 0}; });
         t.capacity = 1;
       }, true},
  };
  return cases;
}

void RunFast(benchmark::State& state, const BenchCase& c) {
  Table table;
  c.make(table);
  knapsack::FillTrace trace;
  for (auto _ : state) {
    float total = 0;
    try {
      // No least weight: the walk past kinds that do not fit is what is timed.
      knapsack::FillKnapsack(table.items, table.count, total, table.capacity, {.trace = &trace});
    } catch (const faults::Fault&) {
    }
    benchmark::DoNotOptimize(total);
  }
  state.counters["copies"] = static_cast<double>(trace.copies);
  state.counters["strides"] = static_cast<double>(trace.strides);
  state.counters["single"] = static_cast<double>(trace.single_copies);
  state.counters["last_kind"] = static_cast<double>(trace.index);
}

void RunLiteral(benchmark::State& state, const BenchCase& c) {
  Table table;
  c.make(table);
  std::int64_t copies = 0;
  for (auto _ : state) {
    copies = 0;
    float total = 0;
    try {
      total = LiteralFill(table, copies);
    } catch (const faults::Fault&) {
    }
    benchmark::DoNotOptimize(total);
  }
  state.counters["copies"] = static_cast<double>(copies);
}

}  // namespace

int main(int argc, char** argv) {
  for (const BenchCase& c : Cases()) {
    benchmark::RegisterBenchmark((std::string("Fill/") + c.name).c_str(), RunFast, c)
        ->Unit(benchmark::kMillisecond);
    if (c.literal_too) {
      benchmark::RegisterBenchmark((std::string("Literal/") + c.name).c_str(), RunLiteral, c)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

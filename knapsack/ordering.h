// Ordering the item kinds by ratio, highest first.
#pragma once

#include <cstdint>

#include "knapsack/items.h"

namespace knapsack {

/// Exchanges two whole items.
inline void SwapItems(TItem& a, TItem& b) {
  const TItem t = a;
  a = b;
  b = t;
}

/// Orders Items[L..R] by Ratio, descending, with a quicksort that partitions
/// each range Hoare-style around the ratio of its first element and splits it
/// after the final j. Items of equal ratio end in the order that this exact
/// sequence of exchanges gives, and the fill depends on it.
/// Ex: ratios (1 from 2/2), (1 from 3/3) -> (3/3), (2/2)
/// Ex: four equal ratios K1 K2 K3 K4 -> K3 K4 K1 K2
/// Work is O(n log^2 n) at worst, whatever the ratios, and the halves of a
/// partition go to other threads, as many as the worker budget allows.
void SortByRatio(TList& Items, std::int32_t L, std::int32_t R);

/// Sets how many threads SortByRatio may use, the caller's included: the cores
/// the process may run on, which only the program's start-up can ask the
/// system for. Until it is set (or for a budget below 1) the ordering uses
/// one thread per core of the machine.
/// Ex: SetWorkerBudget(2) under `taskset -c 0,1` -> SortByRatio uses 2 threads
void SetWorkerBudget(int threads);

/// SortByRatio with at most `threads` threads (the caller's included), for
/// benchmarks and tests; the result does not depend on `threads`.
void SortByRatioWithThreads(TList& Items, std::int32_t L, std::int32_t R, int threads);

}  // namespace knapsack

// The program flow: the dialogue from the first prompt to the closing pause.
#pragma once

#include <cstdint>

#include "console/session.h"
#include "knapsack/items.h"
#include "workers/policy.h"
#include "workers/pool.h"

namespace app {

/// The standard streams of the run, as the dialogue's statements use them.
using Console = console::Session;

/// Which of the program's ways of doing a step the dialogue takes. Every
/// choice gives the same bytes, faults and exit code; the default is the
/// fast program, the straightforward one (`kStraightforwardDialogue`) is the
/// reference that the fast paths are cross-checked against.
struct DialogueOptions {
  /// The ordering and the fill one step at a time, on one thread
  /// (SortByRatioLiteral, FillKnapsackLiteral) instead of SortByRatio's
  /// parallel partitions and FillKnapsack's strides.
  bool literal_ordering = false;
  bool literal_fill = false;
  /// Items whose lines lie in read-ahead input are converted in batches, on
  /// several threads; off, every item is one ReadItem after another.
  bool batch_items = true;
  /// Threads in all, the caller's included, for every step that hands work
  /// to threads (the item batches, the ordering): the ceiling of the one
  /// pool of the run, decided once.
  unsigned threads = 1;
  /// With it, each hand-off takes only those of the pool's helpers that find
  /// a core no other thread of the machine is ready for (workers::LoadLook);
  /// without, all of them.
  workers::LoadProbe machine_load = nullptr;
};

inline constexpr DialogueOptions kStraightforwardDialogue{
    .literal_ordering = true, .literal_fill = true, .batch_items = false, .threads = 1};

/// The program's globals, all zero at the start of a run.
struct Globals {
  knapsack::TList Items;
  std::int32_t ItemCount = 0;
  float Capacity = 0;
  float TotalValue = 0;
};

/// Shows ":> ", reads the kind's value and weight (each stored to single at
/// once) and sets its Ratio.
void ReadItem(Console& console, knapsack::TItem& Item);

/// Sets the code pages, asks for the count, sizes the table, announces the
/// count and reads Items[1..ItemCount]. With `least_weight`, sets it to a
/// weight no item read is below (+infinity when none was read; NaN weights
/// count as +infinity), for the fill.
void ReadItems(Console& console, knapsack::TList& Items, std::int32_t& ItemCount,
               const DialogueOptions& options = {}, float* least_weight = nullptr);
/// ReadItems with its batches on the run's `pool` (whose ceiling and load
/// probe stand for `options.threads` and `options.machine_load`).
void ReadItems(Console& console, knapsack::TList& Items, std::int32_t& ItemCount, const DialogueOptions& options,
               float* least_weight, workers::Pool& pool);

/// The whole dialogue: items, capacity, ordering, fill, result line and the
/// closing pause. Every failure is raised as a fault.
void RunDialogue(Console& console, Globals& globals, const DialogueOptions& options = {});

}  // namespace app

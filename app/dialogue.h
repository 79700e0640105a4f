// The program flow: the dialogue from the first prompt to the closing pause.
#pragma once

#include <cstdint>

#include "console/text_input.h"
#include "console/text_output.h"
#include "knapsack/items.h"

namespace app {

struct Console {
  console::TextInput& input;
  console::TextOutput& output;
};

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
/// count and reads Items[1..ItemCount].
void ReadItems(Console& console, knapsack::TList& Items, std::int32_t& ItemCount);

/// The whole dialogue: items, capacity, ordering, fill, result line and the
/// closing pause. Every failure is raised as a fault.
void RunDialogue(Console& console, Globals& globals);

}  // namespace app

// Item tables for the tests, and the ordering and the fill exactly as they
// are defined, one step at a time: the yardsticks for the fast ones.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "faults/fault.h"
#include "knapsack/items.h"

namespace reference {

/// One item kind as entered.
struct Kind {
  float value;
  float weight;
  bool operator==(const Kind&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Kind& kind);

/// A table holding `kinds` at 1..n, each Ratio divided as the program
/// divides it (with no fault checks: tables of any values can be built).
/// Ex: {{3, 4}} -> Items[1] = {3, 4, 0.75}
knapsack::TList MakeTable(const std::vector<Kind>& kinds);

/// The kinds at Items[1..n], in table order.
std::vector<Kind> KindsOf(const knapsack::TList& items, std::int32_t n);

/// The ordering as defined: a[l..r] by the plain recursion, a Hoare
/// partition around a[l].Ratio split after the final j. Written out here
/// on its own, with nothing of knapsack/'s partition rule, which the program
/// and its straightforward run share: a mistake in that rule shows here. It recurses into
/// the shorter half only, so ordered tables of some ten thousand items need
/// no deep stack; its partitions degenerate on them (quadratic time).
void LiteralSort(std::vector<knapsack::TItem>& a, std::int32_t l, std::int32_t r);

/// How a fill ended.
struct FillOutcome {
  std::optional<faults::FaultClass> fault;
  float total = 0;  // TotalValue at the end, or when the fault was raised
  std::int64_t copies = 0;  // copies taken before the end or the fault
  float load = 0;  // likewise
  std::int32_t index = 0;  // likewise
  bool operator==(const FillOutcome& other) const;  // bit for bit
};
std::string Describe(const FillOutcome& outcome);
std::string Describe(const std::vector<Kind>& kinds, float capacity);

/// The fill loop as written, one copy per turn, with the never-ending rule.
/// Nothing when it would take more than `budget` turns.
std::optional<FillOutcome> LiteralFill(const std::vector<Kind>& kinds, float capacity, std::int64_t budget);

/// The program's own fill of the same table, traced into the same form:
/// told the table's least weight, as the program's item loop tells it, or
/// nothing (kNoBound); kLeastWeightInPieces also hands the table over a few
/// kinds at a time, as an ordering made only as far as asked for does, with
/// every kind not yet handed over unlike any of the table's.
enum class FillBound { kLeastWeight, kNoBound, kLeastWeightInPieces };
FillOutcome ProgramFill(const std::vector<Kind>& kinds, float capacity, FillBound bound = FillBound::kLeastWeight);

}  // namespace reference

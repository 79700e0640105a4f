// Item tables for the tests, and the literal ordering and fill.
#include "tests/reference/tables.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "arith/float80.h"
#include "knapsack/fill.h"

namespace reference {

using knapsack::TItem;
using knapsack::TList;

namespace {

// Builds item tables from value and weight pairs, sorts and fills them by the plainest route, and
// runs the program's own fill on the same input. LiteralFill and ProgramFill both begin with
// MakeTable and both end in a FillOutcome, so a test can compare the two directly and print either
// with Describe. Faults are caught and recorded in the outcome with the state reached, not passed
// on to the caller. InPieces sits between ProgramFill and FillKnapsack when the table is to appear
// gradually.
bool SameBits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

}  // namespace

std::ostream& operator<<(std::ostream& out, const Kind& kind) {
  return out << "(" << kind.value << ", " << kind.weight << ")";
}

TList MakeTable(const std::vector<Kind>& kinds) {
  TList items;
  // Kinds sit at 1..n, so the list needs one slot more than there are kinds.
  items.SetLength(static_cast<std::int32_t>(kinds.size()) + 1);
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    TItem& item = items[static_cast<std::int32_t>(k) + 1];
    item.Value = kinds[k].value;
    item.Weight = kinds[k].weight;
    // The quotient is formed in long double and then narrowed to double, so the order of the casts
    // matters to the last bit.
    item.Ratio = static_cast<double>(static_cast<long double>(item.Value) / item.Weight);
  }
  return items;
}

std::vector<Kind> KindsOf(const TList& items, std::int32_t n) {
  std::vector<Kind> kinds;
  for (std::int32_t k = 1; k <= n; ++k) kinds.push_back({items[k].Value, items[k].Weight});
  return kinds;
}

// Sorts by descending Ratio. Ex: ratios {1, 3, 2} have pivot 1; one swap gives {2, 3, 1}, the
// scans cross with j at the second item, and {2, 3} and {1} are sorted apart.
void LiteralSort(std::vector<TItem>& a, std::int32_t l, std::int32_t r) {
  while (l < r) {
    // Copied, not referenced: the swaps below can move a[l].
    const double p = a[static_cast<std::size_t>(l)].Ratio;
    std::int32_t i = l - 1;
    std::int32_t j = r + 1;
    while (i < j) {
      // Both comparisons are strict, so an item equal to the pivot stops either scan. That keeps
      // the scans inside l..r without an index check.
      do ++i; while (a[static_cast<std::size_t>(i)].Ratio > p);
      do --j; while (a[static_cast<std::size_t>(j)].Ratio < p);
      if (i < j) std::swap(a[static_cast<std::size_t>(i)], a[static_cast<std::size_t>(j)]);
    }
    if (j - l < r - j) {
      LiteralSort(a, l, j);
      l = j + 1;
    } else {
      LiteralSort(a, j + 1, r);
      r = j;
    }
  }
}

// Floats are compared by bit pattern: 0 and -0 differ, while a NaN equals an identical NaN.
bool FillOutcome::operator==(const FillOutcome& other) const {
  return fault == other.fault && SameBits(total, other.total) && copies == other.copies &&
         SameBits(load, other.load) && index == other.index;
}

std::string Describe(const FillOutcome& o) {
  char buffer[160];
  // %a shows a float exactly, so totals differing in the last bit print differently; -1 stands for
  // no fault.
  std::snprintf(buffer, sizeof buffer, "fault %d, total %a, copies %" PRId64 ", load %a, index %d",
                o.fault ? static_cast<int>(*o.fault) : -1, static_cast<double>(o.total), o.copies,
                static_cast<double>(o.load), o.index);
  return buffer;
}

std::string Describe(const std::vector<Kind>& kinds, float capacity) {
  std::string text;
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "capacity %a, kinds (value, weight):", static_cast<double>(capacity));
  text += buffer;
  for (const Kind& kind : kinds) {
    std::snprintf(buffer, sizeof buffer, " (%a, %a)", static_cast<double>(kind.value), static_cast<double>(kind.weight));
    text += buffer;
  }
  return text;
}

std::optional<FillOutcome> LiteralFill(const std::vector<Kind>& kinds, float Capacity, std::int64_t budget) {
  using arith::Add;
  using arith::StoreSingle;
  using arith::Subtract;
  const TList Items = MakeTable(kinds);
  const std::int32_t N = static_cast<std::int32_t>(kinds.size());
  FillOutcome outcome;
  // These references write straight into the outcome, so it already holds the state reached when a
  // fault is caught.
  float& TotalValue = outcome.total;
  float& Load = outcome.load;
  std::int32_t& i = outcome.index;
  i = 1;
  try {
    while (i <= N && Load <= Capacity) {
      // Moving on to the next kind also costs a turn. Ex: one kind of weight 4 and capacity 10
      // takes two copies and one move, so it needs a budget of 3.
      if (--budget < 0) return std::nullopt;
      const TItem& item = Items[i];
      const long double room = Subtract(Capacity, Load);
      if (room >= item.Weight) {
        // Both sums are rounded before either is kept, so a fault in the second leaves the load
        // and total of the last whole copy.
        const float load = StoreSingle(Add(Load, item.Weight));
        const float total = StoreSingle(Add(TotalValue, item.Value));
        // A copy that changes neither sum would repeat forever, as with value 0 and weight 0. It
        // is not counted, and the index stays on this kind.
        if (SameBits(load, Load) && SameBits(total, TotalValue)) break;
        Load = load;
        TotalValue = total;
        ++outcome.copies;
      } else {
        ++i;
      }
    }
  } catch (const faults::Fault& fault) {
    outcome.fault = fault.cls;
  }
  return outcome;
}

namespace {

// Hands `table` over to `shown` in pieces of one to four kinds past the kind
// asked for. The fill may ask only for a kind it has not been handed.
class InPieces final : public knapsack::OrderedKinds {
 public:
  InPieces(const TList& table, TList& shown, std::int32_t n) : table_(table), shown_(shown), n_(n) {}
  std::int32_t OrderThrough(std::int32_t i) override {
    if (i <= handed_ || i > n_) throw std::logic_error("the fill asked for kind " + std::to_string(i));
    // The surplus cycles through 0, 1, 2, 3. Ex: with n = 10, requests for 1, 2, 4 and 7 hand over
    // through 1, 3, 6 and 10.
    const std::int32_t through = std::min(n_, i + (calls_++ % 4));
    for (std::int32_t k = handed_ + 1; k <= through; ++k) shown_[k] = table_[k];
    handed_ = through;
    return through;
  }

 private:
  const TList& table_;
  TList& shown_;
  std::int32_t n_;
  std::int32_t handed_ = 0;
  std::int32_t calls_ = 0;
};

}  // namespace

FillOutcome ProgramFill(const std::vector<Kind>& kinds, float capacity, FillBound bound) {
  const TList items = MakeTable(kinds);
  const auto n = static_cast<std::int32_t>(kinds.size());
  // Minus infinity lies below every finite weight, so it tells the fill nothing.
  float least_weight = -std::numeric_limits<float>::infinity();
  if (bound != FillBound::kNoBound) {
    least_weight = std::numeric_limits<float>::infinity();
    for (const Kind& kind : kinds) {
      if (kind.weight < least_weight) least_weight = kind.weight;  // never a NaN
    }
  }
  // A kind read before it is handed over takes copies, or faults, where
  // the table's kinds would not.
  TList shown = MakeTable(std::vector<Kind>(kinds.size(), Kind{std::numeric_limits<float>::max(), 0x1p-149f}));
  InPieces in_pieces(items, shown, n);
  FillOutcome outcome;
  outcome.total = -1;  // the fill starts from 0 itself
  knapsack::FillTrace trace;
  try {
    if (bound == FillBound::kLeastWeightInPieces) {
      knapsack::FillKnapsack(shown, n, outcome.total, capacity,
                             {.least_weight = least_weight, .order = &in_pieces, .trace = &trace});
    } else {
      knapsack::FillKnapsack(items, n, outcome.total, capacity, {.least_weight = least_weight, .trace = &trace});
    }
  } catch (const faults::Fault& fault) {
    outcome.fault = fault.cls;
  }
  // Read after the catch, so a faulted fill reports its progress too; a logic_error from InPieces
  // is not caught here.
  outcome.copies = trace.copies;
  outcome.load = trace.load;
  outcome.index = trace.index;
  return outcome;
}

}  // namespace reference

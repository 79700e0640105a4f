#include "knapsack/fill.h"

#include <bit>

#include "console/float80.h"

namespace knapsack {

using console::Add;
using console::StoreSingle;
using console::Subtract;

namespace {
bool SameBits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }
}  // namespace

void FillKnapsack(const TList& Items, std::int32_t N, float& TotalValue, float Capacity) {
  TotalValue = 0;
  float Load = 0;
  std::int32_t i = 1;
  while (i <= N && Load <= Capacity) {
    const TItem& item = Items[i];
    const long double room = Subtract(Capacity, Load);
    if (room >= item.Weight) {
      // Load is stored before the total is summed: a fault in the sum comes
      // after the load's own.
      const float load = StoreSingle(Add(Load, item.Weight));
      const float total = StoreSingle(Add(TotalValue, item.Value));
      if (SameBits(load, Load) && SameBits(total, TotalValue)) break;
      Load = load;
      TotalValue = total;
    } else {
      ++i;
    }
  }
}

}  // namespace knapsack

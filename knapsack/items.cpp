// Sizing the item table, with its range and memory faults.
#include "knapsack/items.h"

#include "faults/fault.h"

namespace knapsack {

void TList::SetLength(std::int32_t length) {
  if (length < 0 || static_cast<std::int64_t>(length) * static_cast<std::int64_t>(sizeof(TItem)) > kMaxBytes) {
    faults::RaiseFault(faults::FaultClass::kRangeError);
  }
  if (length == 0) {
    items_.reset();
    length_ = 0;
    return;
  }
  // calloc: zeroed pages come from the system untouched, so even the largest
  // table costs nothing until it is used.
  void* block = std::calloc(static_cast<std::size_t>(length), sizeof(TItem));
  if (block == nullptr) faults::RaiseFault(faults::FaultClass::kOutOfMemory);
  items_.reset(static_cast<TItem*>(block));
  length_ = length;
}

}  // namespace knapsack

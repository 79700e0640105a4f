// Sizing the item table, with its range and memory faults.
#include "knapsack/items.h"

#include "faults/fault.h"
#include "platform/platform.h"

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
  // A large table in large pages: the kernel backs and, at the end of the
  // run, frees a large table in 2 MiB units instead of 4 KiB ones, which
  // takes a tenth of the whole run's time at 10^7 kinds (docs/performance.md).
  (void)platform::PreferLargePages(block, static_cast<std::size_t>(length) * sizeof(TItem));
  items_.reset(static_cast<TItem*>(block));
  length_ = length;
}

}  // namespace knapsack

// Item lines taken from a pipe before they are converted: the scan proves
// them common, their prompts go out and their bytes are taken at once, and
// they are converted on the pool's helpers while the caller looks on.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "app/item_batches.h"
#include "faults/helper_memory.h"
#include "knapsack/items.h"
#include "workers/pool.h"

namespace app {

class TakenLines final : private workers::Queue<std::uint32_t>::Worker {
 public:
  /// Converts on `pool`, and with `batches` (which the caller uses between
  /// these calls too) what it cannot keep.
  TakenLines(workers::Pool& pool, ItemBatchReader& batches);
  ~TakenLines();  // waits for the conversions under way
  TakenLines(const TakenLines&) = delete;
  TakenLines& operator=(const TakenLines&) = delete;

  /// The items at the start of `bytes` that the scan proves common, `limit`
  /// at most, their line ends in Ends(); 0 without memory for them (then the
  /// caller converts the bytes before it takes them, as for any other line).
  std::size_t Scan(std::span<const std::uint8_t> bytes, std::size_t limit);
  const std::uint32_t* Ends() const { return ends_.get(); }

  /// Keeps the bytes of the first `items` lines of the last Scan, now
  /// taken, to be converted into first[0..items): on a helper, or here when
  /// none is free. `bytes` is the span that Scan was given.
  void Keep(std::span<const std::uint8_t> bytes, std::size_t items, knapsack::TItem* first);

  /// Converts every line kept and waits for every conversion: after it,
  /// each item kept is in the table.
  void Finish();

  /// The least weight of the items converted here but by `batches`
  /// (+infinity when none); valid after Finish.
  float LeastWeight() const;

 private:
  struct Buffer;
  void Order(const std::uint32_t& buffer) override;
  // Hands buffer `b` over for conversion (or converts it here).
  void Dispatch(std::uint32_t b);
  void ConvertNow(std::span<const std::uint8_t> lines, std::size_t items, knapsack::TItem* first);

  ItemBatchReader& batches_;
  faults::HeapArray<std::uint32_t> ends_;  // the last Scan's
  std::size_t ends_capacity_ = 0;
  faults::HeapObjects<Buffer> buffers_;
  bool buffers_attempted_ = false;
  std::uint32_t current_ = 0;  // the buffer lines are kept in
  float least_weight_ = std::numeric_limits<float>::infinity();
  // Last: destroyed first, it waits for the conversions of the buffers.
  workers::Queue<std::uint32_t> queue_;
};

}  // namespace app

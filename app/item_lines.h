// Item lines in bulk: the common lines of the item loop converted straight
// from read-ahead bytes, on several threads, handing anything unusual back to
// the sequential reader (TextInput). Both take the byte rules from
// numbers/reading_rules.h; this decides only "common item, or hand over".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "faults/helper_memory.h"
#include "knapsack/items.h"

namespace app {

enum class LinesStop {
  kLimit,        // `limit` items were parsed
  kEndOfBytes,   // the bytes ended before the next item's line end
  kUnusual,      // the next item needs the sequential reader (0x1A, a malformed
                 // or over-long token, a fault in its conversion or ratio)
};

struct LinesResult {
  std::size_t items;     // parsed and written
  std::size_t consumed;  // bytes up to and including the last item's LF
  LinesStop stop;
};

/// Parses consecutive items from `bytes`, which start at a line start where a
/// new item begins, as the item loop reads them: blanks (bytes up to 0x20,
/// LFs too), the value token, blanks, the weight token, the rest of the line
/// up to and including its LF. Each token takes the very conversion the
/// sequential reader gives it; each item gets Value, Weight (stored to single)
/// and Ratio into items[i], and ends[i] = the offset just after its LF.
/// Stops before an item that could go any other way, without writing it:
/// a 0x1A byte, a token that is malformed or of kRealTokenLimit bytes or more,
/// a token or line end missing from `bytes`, any fault the item would raise.
/// Raises nothing and catches nothing: the checked operations' status forms
/// tell which items would fault. Runs on any thread whose FPU is set up.
/// Ex: "1 2\n3\n4\n5" -> 2 items, consumed 8, kEndOfBytes
/// Ex: "1 0\n", "1e39 1\n", "1,5 2\n", "1 2\x1a" -> 0 items, kUnusual
/// Ex: "1 2\r\n" with limit 1 -> 1 item, consumed 5, kLimit
LinesResult ParseItemLines(std::span<const std::uint8_t> bytes, knapsack::TItem* items, std::uint32_t* ends,
                           std::size_t limit) noexcept;

/// The threads to parse on: the cores this process may use.
unsigned ParseWorkers();

/// Parses item lines in batches on several threads. A batch is cut at line
/// ends into one chunk per thread; each chunk is parsed from "new item" into
/// the table at the place its items take when every line before it is one
/// item, and the chunks are stitched in order: a chunk counts only when all
/// before it parsed to their very end, and its items are moved down when
/// earlier lines held fewer items. After a batch that broke at a cut inside
/// an item, the next one is parsed in one pass. Memory: one offset per 4
/// bytes of a batch.
class ItemBatchReader {
 public:
  /// `workers`: threads in all, the caller's included. Bytes below
  /// `parallel_from` past the first chunk are parsed on the caller's thread.
  explicit ItemBatchReader(unsigned workers, std::size_t parallel_from = kParallelFrom);
  ~ItemBatchReader();
  ItemBatchReader(const ItemBatchReader&) = delete;
  ItemBatchReader& operator=(const ItemBatchReader&) = delete;

  // A pipe is looked at 64 KiB or less at a time: its batches too must be
  // worth cutting, into chunks of at least half this each.
  static constexpr std::size_t kParallelFrom = std::size_t{8} << 10;

  /// Parses up to `limit` items from `bytes` (as ParseItemLines) into
  /// items[0..limit); returns how many, with their line ends in Ends().
  /// 0 also when memory for the offsets cannot be had (then Usable() is
  /// false). The helper threads start with the first batch that needs them
  /// and wait between batches; a batch is cut into as many chunks as helpers
  /// did start, plus the caller's own.
  std::size_t Read(std::span<const std::uint8_t> bytes, knapsack::TItem* items, std::size_t limit);

  const std::uint32_t* Ends() const { return ends_.get(); }
  bool Usable() const { return usable_; }

 private:
  std::size_t ReadInParallel(std::span<const std::uint8_t> bytes, std::size_t start, knapsack::TItem* items,
                             std::size_t first, std::size_t limit);

  class Crew;

  const unsigned workers_;
  const std::size_t parallel_from_;
  faults::HeapArray<std::uint32_t> ends_;
  std::size_t ends_capacity_ = 0;
  bool usable_ = true;
  std::unique_ptr<Crew> crew_;
  bool crew_tried_ = false;
  bool serial_next_ = false;
  std::size_t last_items_ = 0;  // the items of the last batch parsed in parallel
  bool probe_next_ = true;
};

}  // namespace app

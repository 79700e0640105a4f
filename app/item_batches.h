// Item lines in batches on several threads: the planner that cuts a batch
// into chunks, places each chunk's items in the table and stitches them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>

#include "app/item_lines.h"
#include "faults/helper_memory.h"
#include "knapsack/items.h"
#include "workers/pool.h"

namespace app {

/// The share `p` of `tasks` shares of the table `next` that one helper has
/// backed: whole 2 MiB spans (the first and last cut to `next`), shares
/// disjoint and together all of `next`, the same number of spans each but
/// for the last ones. Empty when there is nothing left for share `p`.
std::span<std::byte> TableShare(std::span<std::byte> next, std::size_t tasks, std::size_t p);

/// A batch as it is planned, for the place of the next one.
struct BatchSoFar {
  std::size_t start;       // bytes parsed before the batch's chunks (its first chunk alone)
  std::size_t first;       // items they held
  std::size_t limit;       // items the batch may write in all
  std::size_t rest;        // bytes of the chunks
  std::size_t last_items;  // items of the last batch parsed in parallel (0: none yet)
  std::size_t last_bytes;  // and the bytes they came from
};
struct NextBatchPlace {
  std::size_t from;  // the next batch's first item, counted as `first` is
  std::size_t size;  // its items
};
/// Where the next batch likely goes: it starts where this one ends, its
/// `rest` bytes holding items as densely as the last batch's did (on the
/// first batch, as the first chunk's bytes did; else one per 16 bytes), and
/// holds as many again; within `limit`.
/// Ex: {start 0, first 0, limit 10^6, rest 4 MiB, last 75,950 items of 1 MiB} -> {303,800, 303,800}
NextBatchPlace PlaceNextBatch(const BatchSoFar& batch);

struct Chunk;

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
  /// Batches are shared with the helpers `pool` gives each. Bytes below
  /// `parallel_from` past the first chunk are parsed on the caller's thread.
  explicit ItemBatchReader(workers::Pool& pool, std::size_t parallel_from = kParallelFrom);
  ~ItemBatchReader();
  ItemBatchReader(const ItemBatchReader&) = delete;
  ItemBatchReader& operator=(const ItemBatchReader&) = delete;

  // A pipe is looked at 64 KiB or less at a time: its batches too must be
  // worth cutting, into chunks of at least half this each.
  static constexpr std::size_t kParallelFrom = std::size_t{8} << 10;

  /// Parses up to `limit` items from `bytes` (as ParseItemLines) into
  /// items[0..limit); returns how many, with their line ends in Ends().
  /// 0 also when memory for the offsets cannot be had (then Usable() is
  /// false). A batch is cut into as many chunks as the pool gives it
  /// helpers, plus the caller's own. A `side` task, when given, runs
  /// during the batch if the batch is parsed on several threads (else not
  /// at all).
  class SideTask;
  std::size_t Read(std::span<const std::uint8_t> bytes, knapsack::TItem* items, std::size_t limit,
                   SideTask* side = nullptr);

  /// Work for one thread while a batch is parsed in parallel (the read of
  /// the input's next block): it runs before the chunks are claimed, on
  /// whichever thread claims it first, and touches nothing of the batch.
  class SideTask {
   public:
    virtual void Run() noexcept = 0;

   protected:
    ~SideTask() = default;
  };

  const std::uint32_t* Ends() const { return ends_.get(); }
  bool Usable() const { return usable_; }
  /// The least weight of every item Read has written so far, those of
  /// chunks it did not count included (+infinity when none): no kind it put
  /// in the table weighs less.
  float LeastWeight() const { return least_weight_; }

 private:
  std::size_t ReadInParallel(std::span<const std::uint8_t> bytes, std::size_t start, knapsack::TItem* items,
                             std::size_t first, std::size_t limit, SideTask* side);
  std::size_t BatchHelpers();
  std::size_t CutIntoChunks(std::span<const std::uint8_t> bytes, std::size_t start, std::size_t planned);
  std::span<knapsack::TItem> NextBatchTable(knapsack::TItem* items, std::size_t start, std::size_t first,
                                            std::size_t limit, std::size_t rest) const;
  std::size_t Stitch(std::span<const std::uint8_t> bytes, knapsack::TItem* items, std::size_t first,
                     std::size_t limit, std::size_t chunks);

  workers::Pool& pool_;
  const std::size_t parallel_from_;
  faults::HeapArray<std::uint32_t> ends_;
  std::size_t ends_capacity_ = 0;
  bool usable_ = true;
  faults::HeapObjects<Chunk> chunks_;  // two per thread of the pool
  bool chunks_attempted_ = false;
  bool one_pass_next_ = false;             // the last batch broke at a cut inside an item
  bool first_chunk_alone_next_ = true;     // the last batch did not run common to its end
  std::size_t last_batch_items_ = 0;       // the items of the last batch parsed in parallel
  std::size_t last_batch_bytes_ = 0;       // and the bytes they came from
  float least_weight_ = std::numeric_limits<float>::infinity();
};

}  // namespace app

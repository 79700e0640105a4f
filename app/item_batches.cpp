// The batch planner: cuts a batch at line ends, has each chunk parsed on a
// thread of its own at the place its items take, and stitches the chunks.
//
// Who writes what, and what orders it:
// - The caller writes every chunk's begin and end and resets its capacity
//   before the pool's loop, which publishes them to the helpers.
// - Chunk j is parsed by whichever thread claims the loop's task j (claimed
//   in order, so the chunks before it are in hand). That thread alone writes the chunk's
//   capacity, first_item, item_limit and result, and the table's items and
//   line ends from first_item on, item_limit of them at most; the ranges of
//   two chunks never overlap, as each starts after the capacities of all
//   before it.
// - Of the chunks before it, chunk j reads only their capacity: a
//   sequentially consistent store, awaited through the pool's WordWatch.
// - The caller reads results, items and ends once the loop returns, after
//   every task counted itself done, itself after the task's writes. Then it
//   stitches alone.
// - The next batch's table, shared out in whole 2 MiB spans, the last
//   chunks first: a helper that parsed one has the system back its share
//   after its chunk counts as done, touching none of the contents and
//   nothing else of the batch (whose caller may have gone on).
#include "app/item_batches.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

#include "numbers/reading_rules.h"
#include "platform/platform.h"

namespace app {

namespace {

using numbers::kLf;
// The fewest bytes an item takes: a digit, a blank, a digit, its LF.
constexpr std::size_t kFewestItemBytes = 4;
// A chunk's capacity while its line ends are still being counted.
constexpr std::uint32_t kNotCounted = UINT32_MAX;
// The chunks for each thread when a batch has a side task.
constexpr std::size_t kChunksWithSideTask = 2;

// The first offset after an LF at or after `from`, or the end of the bytes.
std::size_t CutAfterLine(std::span<const std::uint8_t> bytes, std::size_t from) {
  if (from >= bytes.size()) return bytes.size();
  const void* lf = std::memchr(bytes.data() + from, kLf, bytes.size() - from);
  return lf == nullptr ? bytes.size()
                       : static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - bytes.data()) + 1;
}

// The LFs in `bytes`. Every chunk counts its own before it can be placed, so
// this is on every batch's critical path: 8-bit counts in 16 lanes, summed
// before they can wrap, beat std::count (see docs/performance.md).
std::size_t CountLineEnds(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kLanes = 16;
  constexpr std::size_t kRun = 255 * kLanes;  // no lane counts past 255
  std::size_t total = 0;
  const std::uint8_t* at = bytes.data();
  std::size_t left = bytes.size();
  while (left != 0) {
    const std::size_t n = std::min(left, kRun);
    std::uint8_t lanes[kLanes] = {};
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
      for (std::size_t j = 0; j < kLanes; ++j) lanes[j] += at[i + j] == kLf;
    }
    for (const std::uint8_t lane : lanes) total += lane;
    for (; i < n; ++i) total += at[i] == kLf;
    at += n;
    left -= n;
  }
  return total;
}

// True when `bytes` hold blanks only, and no 0x1A: a new item may begin after
// them as well as before them.
bool OnlyBlanks(std::span<const std::uint8_t> bytes) { return numbers::SkipBlanks(bytes) == bytes.size(); }

}  // namespace

// The kernel backs each 2 MiB of the table under one lock: shares of whole
// spans between 2 MiB bounds keep any two helpers from waiting for each
// other's. A share is as many spans as it takes to cover the table with the
// tasks, so that few helpers still back all of it: pages they leave are
// backed by the parsing threads' first writes, which stop them
// (docs/performance.md).
std::span<std::byte> TableShare(std::span<std::byte> next, std::size_t tasks, std::size_t p) {
  constexpr std::uintptr_t kLockSpan = std::uintptr_t{2} << 20;
  if (next.empty() || tasks == 0) return {};
  // Offsets from the first span's start, so that no sum passes the end of a
  // 32-bit address space.
  const auto begin = reinterpret_cast<std::uintptr_t>(next.data());
  const std::uintptr_t base = begin & ~(kLockSpan - 1);
  const std::uintptr_t first = begin - base;
  const std::uintptr_t last = first + next.size();
  const std::uintptr_t spans = (last - 1) / kLockSpan + 1;
  const std::uintptr_t share = (spans + tasks - 1) / tasks * kLockSpan;
  const std::uintptr_t from = std::max<std::uintptr_t>(first, p * share);
  if (from >= last) return {};
  const std::uintptr_t to = std::min(last, from - from % share + share);
  return next.subspan(from - first, to - from);
}

// From the density, not the last batch's count: while the blocks read ahead
// double, each batch holds more items than the last, and a place from the
// last one's count falls inside this batch's own table, leaving the next
// batch's pages unbacked (docs/performance.md).
NextBatchPlace PlaceNextBatch(const BatchSoFar& batch) {
  std::size_t expected = batch.rest / 16;
  if (batch.last_bytes != 0) {
    expected = static_cast<std::size_t>(std::uint64_t{batch.rest} * batch.last_items / batch.last_bytes);
  } else if (batch.start != 0) {
    expected = static_cast<std::size_t>(std::uint64_t{batch.rest} * batch.first / batch.start);
  }
  expected = std::min(expected, batch.limit - batch.first);
  const std::size_t from = batch.first + expected;
  return {from, std::min(expected, batch.limit - from)};
}

struct Chunk {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t first_item = 0;  // where its items go when every line before it is one item
  std::size_t item_limit = 0;  // items it may write from there
  LinesResult result{0, 0, LinesStop::kEndOfBytes};
  // The items its bytes can hold (its LFs, or fewer when its bytes are
  // short), published by the thread that parses it.
  std::atomic<std::uint32_t> capacity{kNotCounted};
};

namespace {

// One batch cut into chunks, each parsed on a thread of its own.
struct BatchPlan {
  workers::WordWatch& watch;
  std::span<const std::uint8_t> bytes;
  knapsack::TItem* items;
  std::uint32_t* ends;
  Chunk* chunks;
  std::size_t first;  // the first chunk's first item
  std::size_t limit;  // items the batch may write in all
  // The table the next batch is likely to write, backed with memory by the
  // helpers once their chunks are parsed, each its share (TableShare).
  std::span<knapsack::TItem> next;
  std::size_t used;  // the chunks cut
  ItemBatchReader::SideTask* side;  // task 0 when there is one, the chunks after it
};

// Parses one chunk on whatever thread runs it; its line ends become offsets
// of the whole batch.
void ParseChunk(std::span<const std::uint8_t> bytes, knapsack::TItem* items, std::uint32_t* ends, Chunk& chunk) {
  chunk.result = ParseItemLines(bytes.subspan(chunk.begin, chunk.end - chunk.begin), items + chunk.first_item,
                                ends + chunk.first_item, chunk.item_limit, static_cast<std::uint32_t>(chunk.begin));
}

// Chunk j of the plan, on its own thread: counts its line ends, publishes its
// capacity, places itself after the capacity of every chunk before it
// (counted at the same time on their threads) and parses. Counting here
// rather than on the caller's thread before the helpers start takes a pass
// over the whole batch off the critical path.
void PlaceAndParse(BatchPlan& plan, std::size_t j) {
  Chunk& c = plan.chunks[j];
  const std::size_t size = c.end - c.begin;
  const auto capacity = static_cast<std::uint32_t>(
      std::min(CountLineEnds(plan.bytes.subspan(c.begin, size)), size / kFewestItemBytes));
  c.capacity.store(capacity);
  plan.watch.Changed();
  std::size_t first_item = plan.first;
  for (std::size_t i = 0; i < j; ++i) first_item += plan.watch.AwaitChange(plan.chunks[i].capacity, kNotCounted);
  c.first_item = first_item;
  c.item_limit = first_item < plan.limit ? std::min<std::size_t>(capacity, plan.limit - first_item) : 0;
  ParseChunk(plan.bytes, plan.items, plan.ends, c);
}

// The chunks, one task each. The first chunk has no part of the next
// table: its thread is most often the caller, which must not wait for it.
class ChunkJob final : public workers::Pool::Job {
 public:
  explicit ChunkJob(BatchPlan& plan) : plan_(plan) {}
  void Run(std::int32_t task, workers::Pool::TaskEnd& end) noexcept override {
    if (plan_.side != nullptr && task == 0) {
      plan_.side->Run();
      return;
    }
    const auto j = static_cast<std::size_t>(task) - (plan_.side != nullptr ? 1 : 0);
    PlaceAndParse(plan_, j);
    const std::span<std::byte> later = j == 0 ? std::span<std::byte>() : TablePart(plan_.used - 1 - j);
    end.Done();
    // The first write to each page stops its thread in the system, and a
    // batch waits for its slowest chunk: pages the next batch will likely
    // write are backed here, while the caller writes the prompts and reads
    // on (see docs/performance.md). The caller itself skips it.
    if (end.OnHelper() && !later.empty()) (void)platform::PrepareForWriting(later.data(), later.size());
  }

 private:
  // Part p of the next batch's table, the last chunk's helper taking the
  // first: the last chunks' places are needed by no other chunk, so the
  // helpers that back the table delay none of them in the next batch.
  std::span<std::byte> TablePart(std::size_t p) const {
    return TableShare(std::as_writable_bytes(plan_.next), plan_.used - 1, p);
  }

  BatchPlan& plan_;
};

}  // namespace

ItemBatchReader::ItemBatchReader(workers::Pool& pool, std::size_t parallel_from)
    : pool_(pool), parallel_from_(std::max<std::size_t>(parallel_from, 1)) {}

ItemBatchReader::~ItemBatchReader() = default;

std::size_t ItemBatchReader::Read(std::span<const std::uint8_t> bytes, knapsack::TItem* items, std::size_t limit,
                                  SideTask* side) {
  // Offsets are kept in 32 bits; a batch beyond that is simply cut short.
  bytes = bytes.first(std::min<std::size_t>(bytes.size(), UINT32_MAX));
  const std::size_t capacity = bytes.size() / kFewestItemBytes + 1;
  if (capacity > ends_capacity_) {
    ends_ = faults::TryAllocate<std::uint32_t>(capacity);
    ends_capacity_ = ends_ ? capacity : 0;
    if (!ends_) {
      usable_ = false;
      return 0;
    }
  }
  if (one_pass_next_) {
    // The last batch broke at a cut inside an item: its chunks' lines do not
    // start items here (values and weights on lines of their own, say), so
    // this batch is read in one pass.
    one_pass_next_ = false;
    const LinesResult all = ParseItemLines(bytes, items, ends_.get(), limit);
    least_weight_ = std::min(least_weight_, all.least_weight);
    return all.items;
  }
  if (!first_chunk_alone_next_) return ReadInParallel(bytes, 0, items, 0, limit, side);
  // The first chunk alone first: when it hands over early, as on input full
  // of unusual lines, no thread has parsed bytes for nothing. After a batch
  // that was common to its end, the next one is taken to be common too.
  const std::size_t first_end = CutAfterLine(bytes, std::min(bytes.size(), parallel_from_ / 4));
  const LinesResult first = ParseItemLines(bytes.first(first_end), items, ends_.get(), limit);
  least_weight_ = std::min(least_weight_, first.least_weight);
  if (first.items == limit || first_end == bytes.size() ||
      !OnlyBlanks(bytes.subspan(first.consumed, first_end - first.consumed))) {
    return first.items;
  }
  return ReadInParallel(bytes, first_end, items, first.items, limit, side);
}

std::size_t ItemBatchReader::ReadInParallel(std::span<const std::uint8_t> bytes, std::size_t start,
                                            knapsack::TItem* items, std::size_t first, std::size_t limit,
                                            SideTask* side) {
  const std::size_t rest = bytes.size() - start;
  const std::size_t helpers = rest >= parallel_from_ ? BatchHelpers() : 0;
  const std::size_t least_chunk = std::max<std::size_t>(parallel_from_ / 2, 1);
  // With a side task, two chunks for each thread: the thread that takes the
  // task (a read of about half a chunk's time) then parses one chunk where
  // the others parse two, instead of finishing a whole chunk after them.
  const std::size_t per_thread = side != nullptr ? kChunksWithSideTask : 1;
  const std::size_t planned = helpers != 0 ? std::min(per_thread * (helpers + 1), rest / least_chunk) : 0;
  if (planned < 2) {
    // Too little for threads: one chunk, here.
    Chunk whole;
    whole.begin = start;
    whole.end = bytes.size();
    whole.first_item = first;
    whole.item_limit = limit - first;
    ParseChunk(bytes, items, ends_.get(), whole);
    least_weight_ = std::min(least_weight_, whole.result.least_weight);
    first_chunk_alone_next_ = whole.result.stop != LinesStop::kEndOfBytes;
    return first + whole.result.items;
  }
  const std::size_t used = CutIntoChunks(bytes, start, planned);
  BatchPlan plan{pool_.Watch(), bytes, items, ends_.get(), chunks_.get(), first, limit,
                 NextBatchTable(items, start, first, limit, rest), used, side};
  ChunkJob job(plan);
  const std::size_t tasks = side != nullptr ? used + 1 : used;
  pool_.LoopJob(static_cast<std::int32_t>(tasks), static_cast<int>(std::min(used - 1, helpers)), job);
  const std::size_t total = Stitch(bytes, items, first, limit, used);
  last_batch_items_ = total - first;
  last_batch_bytes_ = rest;
  return total;
}

// The helpers a batch worth them takes: as many as the pool gives now; 0
// without memory for the chunks.
std::size_t ItemBatchReader::BatchHelpers() {
  const int helpers = pool_.HelpersFor(pool_.Threads() - 1);
  if (helpers == 0) return 0;
  if (!chunks_attempted_) {
    chunks_attempted_ = true;
    chunks_ = faults::TryMakeEach<Chunk>(kChunksWithSideTask * static_cast<std::size_t>(pool_.Threads()));
  }
  return chunks_ ? static_cast<std::size_t>(helpers) : 0;
}

// Cuts [start, end of bytes) at line ends into up to `planned` chunks of
// about the same size; returns how many. Each chunk's items go where they
// would be if every line before it held one item (fewer when its bytes cannot
// hold as many), which each chunk works out on its own thread.
std::size_t ItemBatchReader::CutIntoChunks(std::span<const std::uint8_t> bytes, std::size_t start,
                                           std::size_t planned) {
  const std::size_t rest = bytes.size() - start;
  std::size_t begin = start;
  std::size_t used = 0;
  while (used < planned && begin < bytes.size()) {
    Chunk& c = chunks_[used++];
    c.begin = begin;
    c.end = used == planned ? bytes.size() : CutAfterLine(bytes, std::max(begin, start + rest / planned * used));
    c.capacity.store(kNotCounted, std::memory_order_relaxed);
    begin = c.end;
  }
  return used;
}

std::span<knapsack::TItem> ItemBatchReader::NextBatchTable(knapsack::TItem* items, std::size_t start,
                                                           std::size_t first, std::size_t limit,
                                                           std::size_t rest) const {
  const NextBatchPlace place =
      PlaceNextBatch({start, first, limit, rest, last_batch_items_, last_batch_bytes_});
  return {items + place.from, place.size};
}

// Stitches the chunks in order: a chunk counts only after one that parsed to
// its end. Returns the items in all, from the table's start.
std::size_t ItemBatchReader::Stitch(std::span<const std::uint8_t> bytes, knapsack::TItem* items, std::size_t first,
                                    std::size_t limit, std::size_t chunks) {
  std::uint32_t* const ends = ends_.get();
  std::size_t total = first;
  first_chunk_alone_next_ = true;
  for (std::size_t j = 0; j < chunks; ++j) least_weight_ = std::min(least_weight_, chunks_[j].result.least_weight);
  for (std::size_t j = 0; j < chunks; ++j) {
    const Chunk& c = chunks_[j];
    const std::size_t n = c.result.items;
    if (n != 0 && total != c.first_item) {
      std::memmove(items + total, items + c.first_item, n * sizeof(knapsack::TItem));
      std::memmove(ends + total, ends + c.first_item, n * sizeof(std::uint32_t));
    }
    total += n;
    if (j + 1 == chunks) {
      first_chunk_alone_next_ = c.result.stop != LinesStop::kEndOfBytes;
      break;
    }
    if (total >= limit) break;
    // The next chunk's parse began at "new item", which is right only when
    // this one left nothing but blanks.
    if (!OnlyBlanks(bytes.subspan(c.begin + c.result.consumed, c.end - c.begin - c.result.consumed))) {
      one_pass_next_ = c.result.stop == LinesStop::kEndOfBytes;
      break;
    }
  }
  return total;
}

}  // namespace app

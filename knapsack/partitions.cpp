// The leaf steps of the ordering: partitions and short ranges.
#include "knapsack/partitions.h"

#include <algorithm>
#include <utility>

#include "faults/helper_memory.h"
#include "knapsack/partition_rule.h"

namespace knapsack {

// Why the exchanges are the rule's (partition_rule.h): the k-th exchange
// always pairs the k-th item from the left that stops the left scan with the
// k-th from the right that stops the right scan, for as long as the two have
// not crossed. So far from the crossing the scans go a block at a time,
// noting where they would stop without a branch per item, and the exchanges
// pair the notes up; near the crossing the item-by-item loop takes over from
// the equivalent state. The exchanges are the same ones.
std::int32_t Partition(TItem* items, std::int32_t l, std::int32_t r, const Tally& tally) {
  constexpr int kBlock = 64;
  tally.Add(std::int64_t{r} - l + 1);
  const double p = Pivot(items, l);
  std::uint8_t left[kBlock];
  std::uint8_t right[kBlock];
  int left_start = 0, left_count = 0, right_start = 0, right_count = 0;
  std::int32_t lo = l;  // first item no scan has looked at
  std::int32_t hi = r;  // last one
  while (hi - lo + 1 >= 2 * kBlock) {
    if (left_count == 0) {
      left_start = 0;
      for (int k = 0; k < kBlock; ++k) {
        left[left_count] = static_cast<std::uint8_t>(k);
        left_count += StopsLeftScan(items[lo + k].Ratio, p);
      }
      lo += kBlock;
    }
    if (right_count == 0) {
      right_start = 0;
      for (int k = 0; k < kBlock; ++k) {
        right[right_count] = static_cast<std::uint8_t>(k);
        right_count += StopsRightScan(items[hi - k].Ratio, p);
      }
      hi -= kBlock;
    }
    const int pairs = std::min(left_count, right_count);
    for (int k = 0; k < pairs; ++k) {
      Exchange(items[lo - kBlock + left[left_start + k]], items[hi + kBlock - right[right_start + k]]);
    }
    left_start += pairs;
    left_count -= pairs;
    right_start += pairs;
    right_count -= pairs;
  }
  // Each scan resumes just before its next stop not yet paired, or after
  // all it has looked at.
  std::int32_t i = left_count > 0 ? lo - kBlock + left[left_start] - 1 : lo - 1;
  std::int32_t j = right_count > 0 ? hi + kBlock - right[right_start] + 1 : hi + 1;
  while (i < j) {
    do ++i; while (LeftScanPasses(items[i].Ratio, p));
    do --j; while (RightScanPasses(items[j].Ratio, p));
    if (Exchanges(i, j)) Exchange(items[i], items[j]);
  }
  return j;
}

namespace {

// The parallel partition, and why its exchanges are the rule's
// (partition_rule.h). With P fixed, the left stops are the items that stop
// the left scan and the right stops those that stop the right scan (an item
// equal to P is both; the first left stop is the pivot at l, and l is a
// right stop too). Let a_k be the k-th left stop counted from l
// and b_k the k-th right stop counted from r, both in the range as it is
// before the partition, and K the number of k with a_k < b_k. The
// partition exchanges a_k with b_k for every k <= K, and nothing else, and
// returns j = max(b_(K+1), a_K), with a_0 = l - 1 (b_(K+1) always exists:
// l is a right stop that no pair takes).
//
// So one pass counts the stops of every 64-item block, prefix sums of the
// counts give where the pairs cross and where any pair's stops lie, and the
// exchanges are shared out by chunks of left stops. A chunk's exchanges read
// and write only its own left stops (all at or before a_K) and the right
// stops paired with them (all at or after b_K), and nothing between a_K and
// b_K is written; so each reads only what no other chunk writes, provided
// that where each chunk's first right stop lies is found before any
// exchange, in a step of its own.
constexpr std::int32_t kStopBlock = 64;
constexpr std::int32_t kLeastChunk = std::int32_t{1} << 14;
constexpr std::int32_t kMostChunks = 1024;

class ParallelPartition {
 public:
  // The counts' memory, had before the partition is made, so that making it
  // cannot fail (null when the heap refuses): 6 counts per chunk, then 2
  // bytes per block.
  using Memory = faults::HeapArray<std::int32_t>;
  struct Shape {
    std::int32_t chunk;
    std::int32_t chunks;
    std::int32_t blocks;
  };
  static Shape ShapeOf(std::int32_t l, std::int32_t r, std::int32_t chunk);
  static Memory TryAllocate(const Shape& shape);

  // `memory` from TryAllocate(shape), not null.
  ParallelPartition(TItem* items, std::int32_t l, std::int32_t r, const Shape& shape, Memory memory) noexcept;
  std::int32_t PartitionOn(workers::Pool& pool, int most_helpers);

 private:
  bool IsLeftStop(std::int32_t x) const { return StopsLeftScan(items_[x].Ratio, p_); }
  bool IsRightStop(std::int32_t x) const { return StopsRightScan(items_[x].Ratio, p_); }
  std::int32_t ChunkStart(std::int32_t c) const { return l_ + c * chunk_; }
  std::int32_t ChunkEnd(std::int32_t c) const { return std::min(r_, ChunkStart(c) + (chunk_ - 1)); }
  std::int32_t BlockStart(std::int32_t b) const { return l_ + b * kStopBlock; }
  std::int32_t BlockEnd(std::int32_t b) const { return std::min(r_, BlockStart(b) + (kStopBlock - 1)); }

  void CountChunk(std::int32_t c);
  void SumCounts();
  std::int32_t CountPairs() const;
  std::int32_t LeftStop(std::int32_t k) const;
  std::int32_t RightStop(std::int32_t k) const;
  void ExchangeChunk(std::int32_t unit);

  TItem* items_;
  std::int32_t l_, r_;
  double p_;
  std::int32_t chunk_;
  std::int32_t chunks_;
  Memory memory_;
  std::uint8_t* left_in_block_;
  std::uint8_t* right_in_block_;
  std::int32_t* left_in_chunk_;
  std::int32_t* right_in_chunk_;
  std::int32_t* left_before_;  // left stops in the chunks before c
  std::int32_t* right_after_;  // right stops in the chunks after c
  std::int32_t pairs_ = 0;  // K
  std::int32_t last_left_ = 0;  // a_K
  std::int32_t* units_;  // the chunks whose left stops are exchanged, in order
  std::int32_t unit_count_ = 0;
  std::int32_t* first_right_;  // per unit: b_k for its first left stop a_k
};

ParallelPartition::Shape ParallelPartition::ShapeOf(std::int32_t l, std::int32_t r, std::int32_t chunk) {
  const std::int64_t m = std::int64_t{r} - l + 1;
  if (chunk <= 0) {
    const std::int64_t even = (m + kMostChunks - 1) / kMostChunks;
    chunk = static_cast<std::int32_t>(std::max<std::int64_t>(kLeastChunk, (even + kStopBlock - 1) / kStopBlock * kStopBlock));
  }
  return {chunk, static_cast<std::int32_t>((m + chunk - 1) / chunk),
          static_cast<std::int32_t>((m + kStopBlock - 1) / kStopBlock)};
}

ParallelPartition::Memory ParallelPartition::TryAllocate(const Shape& shape) {
  const std::size_t block_words = (2 * static_cast<std::size_t>(shape.blocks) + 3) / 4;
  return faults::TryAllocate<std::int32_t>(6 * static_cast<std::size_t>(shape.chunks) + block_words);
}

// Every count is written before it is read: the counts of each block and
// chunk by CountChunk, the sums by SumCounts, the units by PartitionOn.
ParallelPartition::ParallelPartition(TItem* items, std::int32_t l, std::int32_t r, const Shape& shape,
                                     Memory memory) noexcept
    : items_(items), l_(l), r_(r), p_(Pivot(items, l)), chunk_(shape.chunk), chunks_(shape.chunks),
      memory_(std::move(memory)) {
  const auto blocks = static_cast<std::size_t>(shape.blocks);
  const auto chunks = static_cast<std::size_t>(chunks_);
  left_in_chunk_ = memory_.get();
  right_in_chunk_ = left_in_chunk_ + chunks;
  left_before_ = right_in_chunk_ + chunks;
  right_after_ = left_before_ + chunks;
  units_ = right_after_ + chunks;
  first_right_ = units_ + chunks;
  left_in_block_ = reinterpret_cast<std::uint8_t*>(first_right_ + chunks);
  right_in_block_ = left_in_block_ + blocks;
}

void ParallelPartition::CountChunk(std::int32_t c) {
  const TItem* const items = items_;
  const double p = p_;
  std::int32_t left = 0;
  std::int32_t right = 0;
  const std::int32_t first_block = c * (chunk_ / kStopBlock);
  for (std::int32_t b = first_block; BlockStart(b) <= ChunkEnd(c); ++b) {
    std::uint8_t left_here = 0;
    std::uint8_t right_here = 0;
    for (std::int32_t x = BlockStart(b), end = BlockEnd(b); x <= end; ++x) {
      const double ratio = items[x].Ratio;
      left_here += StopsLeftScan(ratio, p);
      right_here += StopsRightScan(ratio, p);
    }
    left_in_block_[static_cast<std::size_t>(b)] = left_here;
    right_in_block_[static_cast<std::size_t>(b)] = right_here;
    left += left_here;
    right += right_here;
  }
  left_in_chunk_[static_cast<std::size_t>(c)] = left;
  right_in_chunk_[static_cast<std::size_t>(c)] = right;
}

void ParallelPartition::SumCounts() {
  std::int32_t left = 0;
  for (std::int32_t c = 0; c < chunks_; ++c) {
    left_before_[static_cast<std::size_t>(c)] = left;
    left += left_in_chunk_[static_cast<std::size_t>(c)];
  }
  std::int32_t right = 0;
  for (std::int32_t c = chunks_ - 1; c >= 0; --c) {
    right_after_[static_cast<std::size_t>(c)] = right;
    right += right_in_chunk_[static_cast<std::size_t>(c)];
  }
}

// K is the largest min(A(m), B(m + 1)) over the splits m, with A(m) the left
// stops in l..m and B(m + 1) the right stops in m+1..r: the pairs k up to
// both counts have a_k <= m < b_k, and m = a_K gives K. A rises and B falls
// with m, so the largest lies in the first block at whose end A > B, or at
// the end of the block before it.
std::int32_t ParallelPartition::CountPairs() const {
  std::int32_t c = 0;
  while (left_before_[static_cast<std::size_t>(c)] + left_in_chunk_[static_cast<std::size_t>(c)] <=
         right_after_[static_cast<std::size_t>(c)]) {
    ++c;  // ends at the last chunk at the latest, where B = 0 < A
  }
  std::int32_t a = left_before_[static_cast<std::size_t>(c)];
  std::int32_t b = right_after_[static_cast<std::size_t>(c)] + right_in_chunk_[static_cast<std::size_t>(c)];
  std::int32_t block = c * (chunk_ / kStopBlock);
  while (a + left_in_block_[static_cast<std::size_t>(block)] <= b - right_in_block_[static_cast<std::size_t>(block)]) {
    a += left_in_block_[static_cast<std::size_t>(block)];
    b -= right_in_block_[static_cast<std::size_t>(block)];
    ++block;
  }
  std::int32_t most = std::min(a, b);
  for (std::int32_t x = BlockStart(block), end = BlockEnd(block); x <= end; ++x) {
    a += IsLeftStop(x);
    b -= IsRightStop(x);
    most = std::max(most, std::min(a, b));
  }
  return most;
}

// Where the k-th left stop from l lies (1 <= k <= all left stops).
std::int32_t ParallelPartition::LeftStop(std::int32_t k) const {
  const auto c = static_cast<std::int32_t>(std::upper_bound(left_before_, left_before_ + chunks_, k - 1) - left_before_) - 1;
  std::int32_t rest = k - left_before_[static_cast<std::size_t>(c)];
  std::int32_t block = c * (chunk_ / kStopBlock);
  while (left_in_block_[static_cast<std::size_t>(block)] < rest) rest -= left_in_block_[static_cast<std::size_t>(block++)];
  std::int32_t x = BlockStart(block);
  for (;; ++x) {
    if (IsLeftStop(x) && --rest == 0) return x;
  }
}

// Where the k-th right stop from r lies (1 <= k <= all right stops).
std::int32_t ParallelPartition::RightStop(std::int32_t k) const {
  const auto c = static_cast<std::int32_t>(
      std::partition_point(right_after_, right_after_ + chunks_, [k](std::int32_t after) { return after >= k; }) -
      right_after_);
  std::int32_t rest = k - right_after_[static_cast<std::size_t>(c)];
  std::int32_t block = (ChunkEnd(c) - l_) / kStopBlock;
  while (right_in_block_[static_cast<std::size_t>(block)] < rest) rest -= right_in_block_[static_cast<std::size_t>(block--)];
  std::int32_t x = BlockEnd(block);
  for (;; --x) {
    if (IsRightStop(x) && --rest == 0) return x;
  }
}

// The exchanges of one chunk's left stops, a block at a time on each side
// as in Partition. Its left stops are read up to the last it exchanges and
// its right stops down to just above the first right stop of the next chunk
// (or of a_K, for the chunk that holds a_K): no other chunk writes there.
void ParallelPartition::ExchangeChunk(std::int32_t unit) {
  const std::int32_t c = units_[static_cast<std::size_t>(unit)];
  const std::int32_t first = left_before_[static_cast<std::size_t>(c)] + 1;
  const std::int32_t last = std::min(left_before_[static_cast<std::size_t>(c)] + left_in_chunk_[static_cast<std::size_t>(c)], pairs_);
  const bool holds_last = last == pairs_;
  const std::int32_t left_end = holds_last ? last_left_ : ChunkEnd(c);
  const std::int32_t right_end =
      holds_last ? last_left_ + 1 : first_right_[static_cast<std::size_t>(unit) + 1] + 1;
  std::int32_t pairs = last - first + 1;
  // Locals: the offsets written below are bytes, which may alias anything,
  // and would make the members be loaded again at every item.
  TItem* const items = items_;
  const double p = p_;
  std::uint8_t left[kStopBlock];
  std::uint8_t right[kStopBlock];
  int left_start = 0, left_count = 0, right_start = 0, right_count = 0;
  std::int32_t lo = ChunkStart(c);  // first item the left scan has not looked at
  std::int32_t hi = first_right_[static_cast<std::size_t>(unit)];  // last one of the right scan
  std::int32_t left_base = lo, right_base = hi;
  while (pairs > 0) {
    if (left_count == 0) {
      const std::int32_t n = std::min(kStopBlock, left_end - lo + 1);
      left_start = 0;
      for (std::int32_t k = 0; k < n; ++k) {
        left[left_count] = static_cast<std::uint8_t>(k);
        left_count += StopsLeftScan(items[lo + k].Ratio, p);
      }
      left_base = lo;
      lo += n;
    }
    if (right_count == 0) {
      const std::int32_t n = std::min(kStopBlock, hi - right_end + 1);
      right_start = 0;
      for (std::int32_t k = 0; k < n; ++k) {
        right[right_count] = static_cast<std::uint8_t>(k);
        right_count += StopsRightScan(items[hi - k].Ratio, p);
      }
      right_base = hi;
      hi -= n;
    }
    const std::int32_t now = std::min({left_count, right_count, pairs});
    for (std::int32_t k = 0; k < now; ++k) {
      Exchange(items[left_base + left[left_start + k]], items[right_base - right[right_start + k]]);
    }
    left_start += now;
    left_count -= now;
    right_start += now;
    right_count -= now;
    pairs -= now;
  }
}

std::int32_t ParallelPartition::PartitionOn(workers::Pool& pool, int most_helpers) {
  pool.Loop(chunks_, most_helpers, [this](std::int32_t c) { CountChunk(c); });
  SumCounts();
  pairs_ = CountPairs();
  if (pairs_ == 0) return l_;  // b_1 = l: nothing below the pivot is not less than it
  last_left_ = LeftStop(pairs_);
  const std::int32_t j = std::max(RightStop(pairs_ + 1), last_left_);
  for (std::int32_t c = 0; c < chunks_ && left_before_[static_cast<std::size_t>(c)] < pairs_; ++c) {
    if (left_in_chunk_[static_cast<std::size_t>(c)] > 0) units_[unit_count_++] = c;
  }
  const std::int32_t units = unit_count_;
  // Read only: no exchange has begun.
  pool.Loop(units, most_helpers, [this](std::int32_t unit) {
    first_right_[static_cast<std::size_t>(unit)] = RightStop(left_before_[static_cast<std::size_t>(units_[static_cast<std::size_t>(unit)])] + 1);
  });
  pool.Loop(units, most_helpers, [this](std::int32_t unit) { ExchangeChunk(unit); });
  return j;
}

}  // namespace

std::int32_t PartitionInParallel(TItem* items, std::int32_t l, std::int32_t r, workers::Pool& pool,
                                 int most_helpers, const Tally& tally, std::int32_t chunk) {
  const ParallelPartition::Shape shape = ParallelPartition::ShapeOf(l, r, chunk);
  ParallelPartition::Memory memory = ParallelPartition::TryAllocate(shape);
  if (!memory) return Partition(items, l, r, tally);
  tally.Add(std::int64_t{r} - l + 1);
  return ParallelPartition(items, l, r, shape, std::move(memory)).PartitionOn(pool, most_helpers);
}

// The rule's loop, with scans that jump over blocks in which they would not
// stop (RatioTree asks the rule's stopping tests of the items and of the
// blocks' bounds); the stops, the exchanges and so the result are the same.
std::int32_t PartitionWithTree(RatioTree& tree, const TItem* items, std::int32_t l, std::int32_t r) {
  const double p = Pivot(items, l);
  std::int32_t i = l - 1;
  std::int32_t j = r + 1;
  while (i < j) {
    i = tree.FirstNotAbove(i + 1, p);
    j = tree.LastNotBelow(j - 1, p);
    if (Exchanges(i, j)) tree.Swap(i, j);
  }
  return j;
}

void ExchangeEqualHalves(TItem* items, std::int32_t l, std::int32_t r) {
  const std::int32_t size = r - l + 1;
  const std::int32_t first = size / 2;  // the items that go last
  // The last first items of the second half change places with the first
  // half; an odd range's leftover item, now just before them, goes to the
  // front.
  std::swap_ranges(items + l, items + l + first, items + r + 1 - first);
  if (size % 2 != 0) {
    const TItem front = items[l + first];
    std::move_backward(items + l, items + l + first, items + l + first + 1);
    items[l] = front;
  }
}

namespace {

// Ranges this short are first tried with an insertion sort of a copy.
constexpr std::int32_t kInsertionRange = 24;

// Insertion sort of items[l..r] when no two of its ratios are equal, which
// is then the only possible result. False, with the range untouched, when
// two are equal: an equal one is met right where the second would go.
bool SortIfDistinct(TItem* items, std::int32_t l, std::int32_t r) {
  TItem sorted[kInsertionRange];
  const std::int32_t count = r - l + 1;
  for (std::int32_t k = 0; k < count; ++k) {
    const TItem item = items[l + k];
    std::int32_t at = k;
    while (at > 0 && sorted[at - 1].Ratio < item.Ratio) {
      sorted[at] = sorted[at - 1];
      --at;
    }
    if (at > 0 && sorted[at - 1].Ratio == item.Ratio) return false;
    sorted[at] = item;
  }
  std::copy(sorted, sorted + count, items + l);
  return true;
}

}  // namespace

void SortShort(TItem* items, std::int32_t l, std::int32_t r, const Tally& tally) {
  if (l >= r || (r - l < kInsertionRange && SortIfDistinct(items, l, r))) return;
  while (l < r) {
    const std::int32_t j = Partition(items, l, r, tally);
    const Halves halves = SplitAfter({l, r}, j);
    if (j - l < r - j) {
      SortShort(items, halves.left.l, halves.left.r, tally);
      l = halves.right.l;
    } else {
      SortShort(items, halves.right.l, halves.right.r, tally);
      r = halves.left.r;
    }
  }
}

OrderedRun MiddleRun(const TItem* items, std::int32_t l, std::int32_t r) {
  OrderedRun run{l + (r - l) / 2, l + (r - l) / 2};
  while (run.first > l && items[run.first - 1].Ratio <= items[run.first].Ratio) --run.first;
  while (run.last < r && items[run.last].Ratio <= items[run.last + 1].Ratio) ++run.last;
  return run;
}

// The rule's loop, with scans that pass the run at once where it cannot
// stop them (FirstNotAbove, LastNotBelow): the same stops and exchanges.
std::int32_t RunPartition::Partition(std::int32_t l, std::int32_t r) {
  const double p = Pivot(items_, l);
  std::int32_t i = l - 1;
  std::int32_t j = r + 1;
  while (i < j) {
    i = FirstNotAbove(i + 1, p);
    j = LastNotBelow(j - 1, p);
    if (Exchanges(i, j)) {
      Exchange(items_[i], items_[j]);
      if (i == run_.first) ++run_.first;
      if (j == run_.last) --run_.last;
    }
  }
  return j;
}

// Each pair costs Partition eight looks at an item, counted the same.
std::int32_t RunPartition::ExchangeUntiedEnds(std::int32_t l, std::int32_t r, std::int32_t shortest) {
  std::int32_t pairs = 0;
  while (r - l - 1 >= shortest && items_[l].Ratio < items_[l + 1].Ratio && items_[r - 1].Ratio < items_[r].Ratio) {
    SwapItems(items_[l], items_[r]);
    ++l;
    --r;
    ++pairs;
  }
  run_ = {l, r};
  looked_at_ += 8 * std::int64_t{pairs};
  return pairs;
}

// The i scan never starts inside the run past its first item, nor the
// j scan past its last: they stop there, and the run then gives it up. In
// the run the least ratio comes first: if it does not stop the left scan,
// no item of the run does, and the scan goes on past its last.
std::int32_t RunPartition::FirstNotAbove(std::int32_t k, double p) {
  for (; k < run_.first; ++k) {
    ++looked_at_;
    if (StopsLeftScan(items_[k].Ratio, p)) return k;
  }
  if (k <= run_.last) {
    ++looked_at_;
    if (StopsLeftScan(items_[k].Ratio, p)) return k;
    k = run_.last + 1;
  }
  for (++looked_at_; LeftScanPasses(items_[k].Ratio, p); ++looked_at_) ++k;
  return k;
}

// Likewise from the run's greatest ratio, its last.
std::int32_t RunPartition::LastNotBelow(std::int32_t k, double p) {
  for (; k > run_.last; --k) {
    ++looked_at_;
    if (StopsRightScan(items_[k].Ratio, p)) return k;
  }
  if (k >= run_.first) {
    ++looked_at_;
    if (StopsRightScan(items_[k].Ratio, p)) return k;
    k = run_.first - 1;
  }
  for (++looked_at_; RightScanPasses(items_[k].Ratio, p); ++looked_at_) --k;
  return k;
}

}  // namespace knapsack

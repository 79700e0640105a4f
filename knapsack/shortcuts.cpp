// The shortcuts: ranges of a shape that is cheap to recognise, ordered by a
// rule that gives exactly what the partitions of the plain recursion would
// (partition_rule.h), in about linear time where the partitions would
// degenerate or waste levels. Each rule's proof stands beside it:
// - strictly monotone: all ratios distinct, so the one order there is;
// - non-increasing: each partition only exchanges items of the group equal
//   to its pivot, so each group of equal ratios is ordered on its own;
// - one ratio: each partition reverses its range and splits it in the
//   middle, two levels being one exchange of halves;
// - ascending but for a few items at its ends: partitions that pass the
//   ascending run at once (RunPartition), and pairs of them made at once.
// docs/performance.md gives what each gains and why it stays.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "faults/helper_memory.h"
#include "knapsack/partition_rule.h"
#include "knapsack/partitions.h"
#include "knapsack/sorter.h"

namespace knapsack::sorting {

namespace {

// After the exchange of halves of a range of m items, its first ceil(m/2)
// and its last floor(m/2) each split after their first ceil(half / 2): the
// four parts left, some of them empty; and the items the two levels'
// partitions look at: the range, and each half of two or more items.
struct ExchangedParts {
  std::array<Range, 4> parts;
  std::int64_t looked_at;
};

ExchangedParts PartsAfterExchange(Range range) {
  const std::int32_t size = range.r - range.l + 1;
  const std::int32_t second = size / 2;
  const std::int32_t first = size - second;
  const std::int32_t split_first = range.l + (first + 1) / 2 - 1;
  const std::int32_t split_second = range.l + first + (second + 1) / 2 - 1;
  return {{Range{range.l, split_first}, Range{split_first + 1, range.l + first - 1},
           Range{range.l + first, split_second}, Range{split_second + 1, range.r}},
          std::int64_t{size} + (first >= 2 ? first : 0) + (second >= 2 ? second : 0)};
}

}  // namespace

// Orders a range that is in ratio order, either way, or nearly ascending,
// setting `rest` to what is left to order (see SortAroundRun). False, with
// nothing done, for any other range; finding out stops at the first item
// out of order for most of them.
bool Sorter::SortIfOrdered(Range range, LeftToOrder& rest) {
  rest = {};
  if (SortIfStrictlyMonotone(range)) return true;
  if (SortIfNonIncreasing(range)) return true;
  const OrderedRun run = MiddleRun(items_, range.l, range.r);
  tally_.Add(std::int64_t{run.last} - run.first + 2);
  if (run.first - range.l > kRunMargin || range.r - run.last > kRunMargin) return false;
  rest = SortAroundRun(range, run);
  return true;
}

// Strictly monotone ranges have all ratios distinct, so the one descending
// order is the result whatever the partitions would do. True when done.
bool Sorter::SortIfStrictlyMonotone(Range range) {
  bool descending = true;
  bool ascending = true;
  std::int32_t k = range.l;
  for (; k < range.r && (descending || ascending); ++k) {
    descending = descending && items_[k].Ratio > items_[k + 1].Ratio;
    ascending = ascending && items_[k].Ratio < items_[k + 1].Ratio;
  }
  tally_.Add(std::int64_t{k} - range.l + 1);
  if (ascending) std::reverse(items_ + range.l, items_ + range.r + 1);
  return descending || ascending;
}

// Orders a non-increasing range by its groups of equal ratios (see
// SortEqualGroups); false, with nothing done, for any other range. A long
// one is looked at by its share of the threads: a pass over it is bound by
// one core's reading, and an all-equal range is passed over twice
// (docs/performance.md).
bool Sorter::SortIfNonIncreasing(Range range) {
  if (range.r - range.l + 1 >= tuning_.shared_from) {
    // Most ranges that are not non-increasing show it within a few items:
    // those are told apart here, before any thread is taken.
    for (std::int32_t k = range.l; k < range.r && k - range.l < tuning_.scan_chunk; ++k) {
      if (items_[k].Ratio < items_[k + 1].Ratio) {
        tally_.Add(std::int64_t{k} - range.l + 2);
        return false;
      }
    }
    const Shared shared = SortIfNonIncreasingShared(range);
    if (shared != Shared::kNotShared) return shared == Shared::kSorted;
  }
  if (!IsNonIncreasing(range)) return false;
  SortEqualGroups(range);
  return true;
}

// The pairs of neighbours in chunks, one pass finding in each chunk the
// first rise (an item below the next) and its first and last drops (an item
// not equal to the next). With no rise anywhere, the groups between a
// chunk's first and last drops are ordered by that chunk's thread, and the
// groups that run across chunks, the caller's, next: an all-equal range is
// one such group, which SortEqualRange shares out again. The items looked at
// are counted as IsNonIncreasing and SortEqualGroups count them.
Sorter::Shared Sorter::SortIfNonIncreasingShared(Range range) {
  constexpr std::int32_t kNone = -1;
  const std::int32_t chunk = tuning_.scan_chunk;
  const std::int32_t size = range.r - range.l + 1;
  const int helpers = pool_.HelpersFor(ShareOf(size) - 1);
  struct ChunkScan {
    std::int32_t first_rise, first_drop, last_drop;
  };
  if (helpers == 0) return Shared::kNotShared;
  const std::int32_t chunks = (size - 2) / chunk + 1;  // of the size - 1 pairs
  const faults::HeapArray<ChunkScan> memory = HelperArray<ChunkScan>(static_cast<std::size_t>(chunks));
  if (!memory) return Shared::kNotShared;
  const std::span<ChunkScan> scans(memory.get(), static_cast<std::size_t>(chunks));
  bool rises = false;
  pool_.Loop(chunks, helpers, [this, &scans, range, chunk](std::int32_t c) {
    const std::int32_t first = range.l + c * chunk;
    const std::int32_t last = std::min(range.r - 1, first + (chunk - 1));
    ChunkScan scan{kNone, kNone, kNone};
    for (std::int32_t k = first; k <= last; ++k) {
      if (items_[k].Ratio < items_[k + 1].Ratio) {
        scan.first_rise = k;
        break;
      }
      if (!(items_[k].Ratio == items_[k + 1].Ratio)) {
        if (scan.first_drop == kNone) scan.first_drop = k;
        scan.last_drop = k;
      }
    }
    scans[static_cast<std::size_t>(c)] = scan;
  });
  for (const ChunkScan& scan : scans) {
    if (scan.first_rise != kNone) {
      tally_.Add(std::int64_t{scan.first_rise} - range.l + 2);
      rises = true;
      break;
    }
  }
  if (!rises) {
    tally_.Add(size);
    pool_.Loop(chunks, helpers, [this, &scans](std::int32_t c) {
      const ChunkScan& scan = scans[static_cast<std::size_t>(c)];
      if (scan.first_drop != kNone) SortGroups({scan.first_drop + 1, scan.last_drop});
    });
  }
  if (rises) return Shared::kRises;
  std::int32_t start = range.l;
  for (const ChunkScan& scan : scans) {
    if (scan.first_drop == kNone) continue;
    if (scan.first_drop > start) SortEqualRange({start, scan.first_drop});
    start = scan.last_drop + 1;
  }
  if (range.r > start) SortEqualRange({start, range.r});
  tally_.Add(size);
  return Shared::kSorted;
}

// Ranges of one ratio are what partitions on tables of few ratios end in,
// and what they spend most of their levels on (docs/performance.md). Three
// ratios compared tell most other ranges apart at once; the rest are looked
// at up to their first other ratio.
bool Sorter::IsAllEqual(Range range) {
  const double p = items_[range.l].Ratio;
  if (!(items_[range.r].Ratio == p && items_[range.l + (range.r - range.l) / 2].Ratio == p)) return false;
  std::int32_t k = range.l + 1;
  while (k <= range.r && items_[k].Ratio == p) ++k;
  tally_.Add(std::int64_t{k} - range.l);
  return k > range.r;
}

bool Sorter::IsNonIncreasing(Range range) {
  for (std::int32_t k = range.l; k < range.r; ++k) {
    if (items_[k].Ratio < items_[k + 1].Ratio) {
      tally_.Add(std::int64_t{k} - range.l + 2);
      return false;
    }
  }
  tally_.Add(std::int64_t{range.r} - range.l + 1);
  return true;
}

// In a non-increasing range every item below P stops neither scan before
// the crossing, so each partition only exchanges items of the leading group
// equal to P, exactly as it would with that group alone: the result is that
// of ordering every group of equal ratios on its own.
void Sorter::SortEqualGroups(Range range) {
  SortGroups(range);
  tally_.Add(std::int64_t{range.r} - range.l + 1);
}

// The groups of a non-increasing range that begins and ends with one, each
// ordered on its own.
void Sorter::SortGroups(Range range) {
  std::int32_t l = range.l;
  while (l <= range.r) {
    std::int32_t end = l;
    while (end < range.r && items_[end + 1].Ratio == items_[l].Ratio) ++end;
    if (end > l) SortEqualRange({l, end});
    l = end + 1;
  }
}

// Every partition of a range of equal ratios pairs its k-th item with its
// k-th from the end: it reverses the range and splits it at
// l + ceil(m/2) - 1, and both halves are again of equal ratios. Two levels
// of it are one exchange of halves (ExchangeEqualHalves). So a long one is
// ordered two levels at a time: each pair of levels' exchanges shared by the
// range's share of the threads, until there are a few ranges per thread,
// which are then left to whichever threads are free. Without threads or
// memory for the lists of ranges and tasks, the range is ordered here.
void Sorter::SortEqualRange(Range range) {
  constexpr std::int32_t kRangesPerThread = 4;
  constexpr std::int32_t kItemsPerTask = std::int32_t{1} << 14;
  const std::int32_t size = range.r - range.l + 1;
  const int helpers = size >= tuning_.shared_from ? pool_.HelpersFor(ShareOf(size) - 1) : 0;
  if (helpers == 0) {
    SortEqual(range);
    return;
  }
  // The exchange of halves in pieces: items l + k and second_start + k
  // change places for k in [first, end); then, in an odd range, the items
  // [from, to) of the run that ends with its leftover item move up by one,
  // `in` taking the place at `from` (read before any piece moves).
  struct Exchange {
    std::int32_t l, second_start, first, end;
  };
  struct Shift {
    std::int32_t from, to;
    TItem in;
  };
  const std::int32_t threads = helpers + 1;
  const std::size_t wanted = std::size_t{kRangesPerThread} * static_cast<std::size_t>(threads);
  // All the memory at once, so that nothing is refused once a level is begun.
  const std::size_t most_tasks = static_cast<std::size_t>(size / kItemsPerTask) + 4 * wanted + 1;
  // Two lists alike: each level's parts go to the other, which then takes
  // its place.
  // cppcheck-suppress duplicateAssignExpression
  auto level = HelperList<Range>(4 * wanted);
  auto next = HelperList<Range>(4 * wanted);
  auto exchanges = HelperList<Exchange>(most_tasks);
  auto shifts = HelperList<Shift>(most_tasks);
  if (!level.Usable() || !next.Usable() || !exchanges.Usable() || !shifts.Usable()) {
    SortEqual(range);
    return;
  }
  level.push_back(range);
  while (level.size() < wanted && level.front().r - level.front().l >= kPlainRecursionRange) {
    exchanges.clear();
    for (const Range& r : level) {
      const std::int32_t second = (r.r - r.l + 1) / 2;
      for (std::int32_t k = 0; k < second; k += kItemsPerTask) {
        exchanges.push_back({r.l, r.r + 1 - second, k, std::min(second, k + kItemsPerTask)});
      }
    }
    pool_.Loop(static_cast<std::int32_t>(exchanges.size()), helpers, [this, &exchanges](std::int32_t t) {
      const Exchange& e = exchanges[static_cast<std::size_t>(t)];
      std::swap_ranges(items_ + e.l + e.first, items_ + e.l + e.end, items_ + e.second_start + e.first);
    });
    shifts.clear();
    for (const Range& r : level) {
      const std::int32_t size_r = r.r - r.l + 1;
      if (size_r % 2 == 0) continue;
      // The run items[l..l+second]: its last item goes to the front.
      const std::int32_t last = r.l + size_r / 2;
      for (std::int32_t from = r.l; from <= last; from += kItemsPerTask) {
        const std::int32_t to = std::min(last + 1, from + kItemsPerTask);
        shifts.push_back({from, to, items_[from == r.l ? last : from - 1]});
      }
    }
    pool_.Loop(static_cast<std::int32_t>(shifts.size()), helpers, [this, &shifts](std::int32_t t) {
      const Shift& s = shifts[static_cast<std::size_t>(t)];
      std::move_backward(items_ + s.from, items_ + s.to - 1, items_ + s.to);
      items_[s.from] = s.in;
    });
    next.clear();
    for (const Range& r : level) {
      const ExchangedParts exchanged = PartsAfterExchange(r);
      tally_.Add(exchanged.looked_at);
      for (const Range& part : exchanged.parts) next.push_back(part);
    }
    level.swap(next);
  }
  // The ranges left go to whichever threads are free, like any halves.
  for (const Range& r : level) HandOffEqual(r);
}

// A range of equal ratios, two levels of partitions at a time: the two
// levels' reversals make one exchange of halves (ExchangeEqualHalves), which
// moves each item once where they moved it twice. Three of the four parts
// left go to whichever thread is free, when long enough, like any halves.
// The items looked at are counted as the partitions count them.
void Sorter::SortEqual(Range range) {
  while (range.r > range.l) {
    const std::array<Range, 4> parts = ExchangeEqualLevels(range);
    HandOffEqual(parts[1]);
    HandOffEqual(parts[2]);
    HandOffEqual(parts[3]);
    range = parts[0];
  }
}

std::array<Range, 4> Sorter::ExchangeEqualLevels(Range range) {
  ExchangeEqualHalves(items_, range.l, range.r);
  const ExchangedParts exchanged = PartsAfterExchange(range);
  tally_.Add(exchanged.looked_at);
  return exchanged.parts;
}

void Sorter::HandOffEqual(Range range) {
  if (range.Trivial()) return;
  if (range.r - range.l >= kParallelRange && queue_->Push({range.l, range.r, 0, 0, true})) return;
  SortEqual(range);
}

// Returns what is left to order: a side that came out longer than the side
// with the run, so that the caller loops on it rather than recursing.
LeftToOrder Sorter::SortAroundRun(Range range, OrderedRun run) {
  RunPartition partition(items_, run);
  const LeftToOrder rest = PartitionAroundRun(partition, range);
  tally_.Add(partition.ItemsLookedAt());
  return rest;
}

LeftToOrder Sorter::PartitionAroundRun(RunPartition& partition, Range range) {
  auto [l, r] = range;
  while (r - l >= kPlainRecursionRange) {
    OrderedRun run = partition.run();
    if (run.first > run.last || run.first - l > kRunMargin || r - run.last > kRunMargin) {
      return SortWithTree({l, r});
    }
    // An ascending run with few ties costs two partitions per pair of
    // items put in place, one after the other: the pairs between ties go
    // at the pace of memory instead.
    if (run.first == l && run.last == r) {
      const std::int32_t pairs = partition.ExchangeUntiedEnds(l, r, kPlainRecursionRange);
      if (pairs != 0) {
        l += pairs;
        r -= pairs;
        continue;
      }
    }
    const std::int32_t j = partition.Partition(l, r);
    run = partition.run();
    const auto [left, right] = SplitAfter({l, r}, j);
    const bool has_run = run.first <= run.last;
    const bool run_in_left = has_run && j >= run.last;
    const bool run_in_right = has_run && j < run.first;
    const Range with_run = run_in_left ? left : right;
    const Range other = run_in_left ? right : left;
    if ((!run_in_left && !run_in_right) || other.r - other.l > with_run.r - with_run.l) {
      // Nothing to gain from the run on the longer side: recurse on the
      // shorter side only and leave the longer to the caller's loop.
      const bool left_shorter = j - l < r - j;
      const Range shorter = left_shorter ? left : right;
      SortRange(shorter, FreshBudget(shorter));
      return {left_shorter ? right : left};
    }
    if (!other.Trivial()) SortRange(other, FreshBudget(other));
    l = with_run.l;
    r = with_run.r;
  }
  SortShort({l, r});
  return {};
}

}  // namespace knapsack::sorting

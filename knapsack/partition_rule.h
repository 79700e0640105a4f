// The partition's rule, written once: its pivot, where its two scans stop,
// when they exchange, and where the range splits. Items of equal ratio end in
// the order this rule gives, and the fill depends on that order, so every
// scan of the ordering asks these functions rather than saying it again (see
// ordering.h for which way asks which). Tests hold the program to an
// independent copy of the rule in tests/reference/, which includes none of
// this: a wrong test here shows there.
//
// One partition of items[l..r] (l < r):
//   p = Pivot(items, l); i = l - 1; j = r + 1;
//   while (i < j) {
//     do ++i; while (LeftScanPasses(items[i].Ratio, p));
//     do --j; while (RightScanPasses(items[j].Ratio, p));
//     if (Exchanges(i, j)) Exchange(items[i], items[j]);
//   }
//   then SplitAfter({l, r}, j).
#pragma once

#include <cstdint>

#include "knapsack/items.h"

namespace knapsack {

/// The items l..r of the table, both ends included.
struct Range {
  std::int32_t l, r;
  bool Trivial() const { return l >= r; }  // nothing to order
};

/// The pivot P of a partition of items[l..]: a copy of the first item's
/// ratio, held apart from the table, so that no exchange changes it.
inline double Pivot(const TItem* items, std::int32_t l) { return items[l].Ratio; }

/// The left scan (i, upwards from l) goes on past a ratio above P and stops
/// on the first one that is not above it. Strict: a ratio equal to P stops
/// it. Ratios are compared exactly, as doubles, and are never NaN, so that
/// a stop is !LeftScanPasses; it is written as the comparison itself, which
/// the block scans count in fewer instructions per item.
inline bool LeftScanPasses(double ratio, double p) { return ratio > p; }
inline bool StopsLeftScan(double ratio, double p) { return ratio <= p; }

/// The right scan (j, downwards from r) goes on past a ratio below P and
/// stops on the first one that is not below it; a ratio equal to P stops it.
inline bool RightScanPasses(double ratio, double p) { return ratio < p; }
inline bool StopsRightScan(double ratio, double p) { return ratio >= p; }

/// After both scans have stopped, the two items change places while i < j,
/// two items equal to P among them.
inline bool Exchanges(std::int32_t i, std::int32_t j) { return i < j; }
/// The exchange: the whole records, all three fields.
inline void Exchange(TItem& a, TItem& b) { SwapItems(a, b); }

/// What a partition of `range` that ended with j leaves to order: l..j,
/// which keeps the item at j, and j+1..r (l <= j < r, so both are shorter).
struct Halves {
  Range left;
  Range right;
};
inline Halves SplitAfter(Range range, std::int32_t j) { return {{range.l, j}, {j + 1, range.r}}; }

}  // namespace knapsack

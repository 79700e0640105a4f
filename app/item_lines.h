// Item lines in bulk: the common lines of the item loop converted straight
// from read-ahead bytes, handing anything unusual back to the sequential
// reader (TextInput). Both take the byte rules from numbers/reading_rules.h;
// this decides only "common item, or hand over". Pure: no I/O, no threads
// (app/item_batches.h runs it on several).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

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
  // The least weight among the items written (+infinity when none), for
  // the fill: its end comes once the room is below every weight.
  float least_weight = std::numeric_limits<float>::infinity();
};

/// Parses consecutive items from `bytes`, which start at a line start where a
/// new item begins, as the item loop reads them: blanks (bytes up to 0x20,
/// LFs too), the value token, blanks, the weight token, the rest of the line
/// up to and including its LF. Each token takes the very conversion the
/// sequential reader gives it; each item gets Value, Weight (stored to single)
/// and Ratio into items[i], and ends[i] = the offset just after its LF, plus
/// `ends_from` (a chunk's own offset in its batch, say).
/// Stops before an item that could go any other way, without writing it:
/// a token that is malformed or of kRealTokenLimit bytes or more, a token or
/// line end missing from `bytes`, any fault the item would raise.
/// Precondition: `bytes` hold no 0x1A. The read-ahead hands over only the
/// bytes before the first (TextInput::ReadAheadBytes), so input that ends
/// at a mark ends here as bytes that run out, and the sequential reader,
/// which meets the end of input there, takes the item over.
/// Raises nothing and catches nothing: the checked operations' status forms
/// tell which items would fault. Runs on any thread whose FPU is set up.
/// Ex: "1 2\n3\n4\n5" -> 2 items, consumed 8, kEndOfBytes, least weight 2
/// Ex: "1 0\n", "1e39 1\n", "1,5 2\n" -> 0 items, kUnusual
/// Ex: "1 2\r\n" with limit 1 -> 1 item, consumed 5, kLimit
LinesResult ParseItemLines(std::span<const std::uint8_t> bytes, knapsack::TItem* items, std::uint32_t* ends,
                           std::size_t limit, std::uint32_t ends_from = 0) noexcept;

}  // namespace app

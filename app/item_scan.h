// The item lines a pipe's look may take before they are converted: a scan of
// their shape alone, which proves that the full conversion takes each line as
// one item without a fault. Pure: no I/O, no threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace app {

/// Longest value or weight a scanned line may hold, in bytes.
inline constexpr std::size_t kScannedDigits = 31;

struct ScannedItems {
  std::size_t items;     // lines certainly common, from the start of the bytes
  std::size_t consumed;  // bytes up to and including the last one's LF
};

/// The longest run of lines at the start of `bytes`, `limit` at most, each
/// of which is exactly: a plain decimal (digits, or digits, a point and
/// digits) of 1 to kScannedDigits bytes, the value; one space; a plain
/// decimal of as many bytes with a digit other than 0, the weight; an LF, or
/// a CR and an LF. Sets ends[i] to the offset just after line i's LF, as
/// ParseItemLines does.
/// Such a line is always one item that ParseItemLines converts (and so the
/// sequential reader reads) without a fault: a value below 10^31 is far
/// below the largest single, a weight of 10^-29 or more rounds to no zero
/// single, and their quotient is a finite double. Every other line (a sign,
/// an exponent, a point at a token's end, blanks but the one space, a zero
/// weight, a longer token, a line the bytes do not end, any other byte)
/// ends the run: the caller converts it before it takes it.
/// Ex: "1 2\n30.5 4\r\n5 0.0\n" -> 2 items, consumed 12
/// Ex: "1. 2\n", ".5 2\n", " 1 2\n", "1 2 \n", "-1 2\n", "1 2" -> 0 items
ScannedItems ScanCommonItems(std::span<const std::uint8_t> bytes, std::uint32_t* ends, std::size_t limit) noexcept;

}  // namespace app

// The byte rules of reading the input, defined once: blanks, the end-of-file
// mark, the token limits, the end of a line. Pure functions over a span, for
// the sequential reader (console/text_input, one 128-byte window at a time)
// and the bulk parser of item lines (app/), which must agree byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace numbers {

/// Bytes up to this one are blanks: they end a token and are skipped before one.
inline constexpr std::uint8_t kLastBlank = 0x20;
inline constexpr std::uint8_t kLf = 0x0A;
inline constexpr std::uint8_t kCr = 0x0D;
/// The input ends at this byte: it and all after it are never delivered.
inline constexpr std::uint8_t kEndOfFileMark = 0x1A;

/// Longest tokens the text input collects; the rest stays in the input.
inline constexpr std::size_t kIntegerTokenLimit = 32;
inline constexpr std::size_t kRealTokenLimit = 64;

/// The offset of the first end-of-file mark in `bytes`, or their size.
/// Ex: "1 2\x1a" -> 3;  "1 2" -> 3
inline std::size_t FindEndOfFileMark(std::span<const std::uint8_t> bytes) {
  // An empty span may have no buffer, which memchr may not be given.
  if (bytes.empty()) return 0;
  const void* mark = std::memchr(bytes.data(), kEndOfFileMark, bytes.size());
  return mark == nullptr ? bytes.size() : static_cast<std::size_t>(static_cast<const std::uint8_t*>(mark) - bytes.data());
}

/// How many blanks `bytes` start with. The mark is no blank: the input ends
/// there, so skipping stops at it.
/// Ex: " \t\n7" -> 3;  "  \x1a 7" -> 2;  "7" -> 0
inline std::size_t SkipBlanks(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* const begin = bytes.data();
  const std::uint8_t* const end = begin + bytes.size();
  const std::uint8_t* p = begin;
  while (p != end && *p <= kLastBlank && *p != kEndOfFileMark) ++p;
  return static_cast<std::size_t>(p - begin);
}

enum class TokenEnd {
  kBlank,  // a blank (or the mark) follows the token within the span
  kLimit,  // the token filled its room: the byte after it is not looked at
  kOpen,   // the span ran out first: the token may go on beyond it
};

struct TokenScan {
  std::size_t size;
  TokenEnd end;
};

/// The token at the start of `bytes` (which start with a byte that is not a
/// blank, or are empty), at most `room` bytes of it; `room` is at least 1.
/// Ex: ("12 3", 64) -> {2, kBlank};  ("123", 2) -> {2, kLimit};  ("12", 64) -> {2, kOpen}
/// Ex: ("12", 2) -> {2, kLimit}: a token that fills its room has ended
inline TokenScan ScanToken(std::span<const std::uint8_t> bytes, std::size_t room) {
  const std::size_t in_reach = bytes.size() < room ? bytes.size() : room;
  std::size_t size = 0;
  while (size < in_reach && bytes[size] > kLastBlank) ++size;
  if (size == room) return {size, TokenEnd::kLimit};
  return {size, size == bytes.size() ? TokenEnd::kOpen : TokenEnd::kBlank};
}

enum class LineEnd {
  kLf,         // the line ended at an LF, counted in the size
  kOpen,       // the span ran out first
  kOpenAfterCr,  // the span ran out just after a CR: at the end of the input
                 // the line ends there, and an LF next is still part of it
};

struct LineScan {
  std::size_t size;
  LineEnd end;
};

/// The rest of the line at the start of `bytes`: up to and including its LF.
/// A CR ends the line only where the input ends right after it.
/// Ex: "ab\r\ncd" -> {4, kLf};  "a\rb" -> {3, kOpen};  "ab\r" -> {3, kOpenAfterCr}
inline LineScan ScanRestOfLine(std::span<const std::uint8_t> bytes) {
  const void* lf = std::memchr(bytes.data(), kLf, bytes.size());
  if (lf != nullptr) {
    return {static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - bytes.data()) + 1, LineEnd::kLf};
  }
  const bool after_cr = !bytes.empty() && bytes.back() == kCr;
  return {bytes.size(), after_cr ? LineEnd::kOpenAfterCr : LineEnd::kOpen};
}

}  // namespace numbers

// The scan of item lines' shape: 64 bytes at a time, as bit masks, so that
// a pipe's look can be taken at memory speed and its conversion can wait.
//
// Bit i of a word's masks stands for byte i of its 64. Every rule below
// looks only at a byte and the bytes before it, so the first byte at which
// one fails lies in the first line that is not certainly common: the lines
// before it all are, and the scan ends at the last LF before that byte.
#include "app/item_scan.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "numbers/reading_rules.h"

namespace app {

namespace {

constexpr std::size_t kWord = 64;

struct Classes {
  std::uint64_t digit = 0;
  std::uint64_t zero = 0;
  std::uint64_t space = 0;
  std::uint64_t lf = 0;
  std::uint64_t cr = 0;
  std::uint64_t point = 0;
};

// The classes of 64 bytes.
Classes Classify(const std::uint8_t* p) {
  Classes c;
#if defined(__SSE2__)
  // Both builds are x86 with SSE2; the loop below is the portable form.
  const __m128i zero = _mm_set1_epi8('0');
  const __m128i before_zero = _mm_set1_epi8('0' - 1);
  const __m128i after_nine = _mm_set1_epi8('9' + 1);
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i lf = _mm_set1_epi8(static_cast<char>(numbers::kLf));
  const __m128i cr = _mm_set1_epi8(static_cast<char>(numbers::kCr));
  const __m128i point = _mm_set1_epi8('.');
  const auto bits = [](__m128i m, int shift) {
    return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(m))} << shift;
  };
  for (int i = 0; i < 4; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + std::size_t{16} * static_cast<unsigned>(i)));
    // A digit lies between '/' and ':'; bytes from 0x80 on compare below
    // both, as signed bytes.
    c.digit |= bits(_mm_and_si128(_mm_cmpgt_epi8(v, before_zero), _mm_cmplt_epi8(v, after_nine)), 16 * i);
    c.zero |= bits(_mm_cmpeq_epi8(v, zero), 16 * i);
    c.space |= bits(_mm_cmpeq_epi8(v, space), 16 * i);
    c.lf |= bits(_mm_cmpeq_epi8(v, lf), 16 * i);
    c.cr |= bits(_mm_cmpeq_epi8(v, cr), 16 * i);
    c.point |= bits(_mm_cmpeq_epi8(v, point), 16 * i);
  }
#else
  for (std::size_t i = 0; i < kWord; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    const std::uint8_t b = p[i];
    if (b >= '0' && b <= '9') c.digit |= bit;
    if (b == '0') c.zero |= bit;
    if (b == ' ') c.space |= bit;
    if (b == numbers::kLf) c.lf |= bit;
    if (b == numbers::kCr) c.cr |= bit;
    if (b == '.') c.point |= bit;
  }
#endif
  return c;
}

// Bit i: byte i - 1 is in `mask`, byte -1 being the last of the word before.
std::uint64_t After(std::uint64_t mask, std::uint64_t before) { return (mask << 1) | (before >> 63); }

// Bit i: an odd number of the bits 0..i are set.
std::uint64_t PrefixParity(std::uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

// What the rules carry from one word into the next.
struct Carried {
  Classes before;                // the word before's classes
  std::uint64_t parity = 0;      // all ones after an odd number of separators
  std::uint64_t zeros_carry = 0;  // the weight's run of zeros goes on (0 or 1)
  std::uint64_t digits_carry = 0;  // the digits after a point go on (0 or 1)
  std::uint64_t runs[4] = {};    // the word before's runs of 2, 4, 8 and 16 digits
};

// The bytes of one word at which a rule fails (bit i: the line holding byte
// i, or the one ending just before it, is not certainly common).
std::uint64_t Failures(const Classes& c, Carried& k) {
  const std::uint64_t separators = c.space | c.lf;
  const std::uint64_t token = c.digit | c.point;
  std::uint64_t failed = ~(token | separators | c.cr);
  // A space or an LF is followed by a digit (a token, a line starting), a CR
  // by its LF; a space and a CR follow a digit, an LF a digit or its CR. So
  // a token starts and ends with a digit.
  const std::uint64_t after_digit = After(c.digit, k.before.digit);
  const std::uint64_t after_cr = After(c.cr, k.before.cr);
  failed |= (After(c.space, k.before.space) | After(c.lf, k.before.lf)) & ~c.digit;
  failed |= after_cr & ~c.lf;
  failed |= (c.space | c.cr) & ~after_digit;
  failed |= c.lf & ~(after_digit | after_cr);
  // A point lies between digits, and a token holds one at most: a carry set
  // after each point runs through the digits that follow it and must land
  // on a separator or CR, never on another point.
  const std::uint64_t after_point = After(c.point, k.before.point);
  failed |= (c.point & ~after_digit) | (after_point & ~c.digit);
  std::uint64_t past = after_point + c.digit;
  const std::uint64_t past_out = past < after_point ? 1 : 0;
  past += k.digits_carry;
  k.digits_carry = past_out | (past < k.digits_carry ? 1 : 0);
  failed |= past & ~c.digit & c.point;
  // The separators alternate, a space first: one space on each line, so two
  // tokens. Inside a weight the parity is odd.
  const std::uint64_t parity = PrefixParity(separators) ^ k.parity;
  failed |= (c.space & ~parity) | (c.lf & parity);
  k.parity = (parity >> 63) != 0 ? ~std::uint64_t{0} : 0;
  // No token of more than 31 bytes: bit i of runs[n] is set when the
  // 2^(n+1) bytes up to i are all of tokens.
  std::uint64_t runs[4];
  runs[0] = token & After(token, k.before.digit | k.before.point);
  for (int n = 1; n < 4; ++n) {
    const int span = 1 << n;
    runs[n] = runs[n - 1] & ((runs[n - 1] << span) | (k.runs[n - 1] >> (64 - span)));
  }
  failed |= runs[3] & ((runs[3] << 16) | (k.runs[3] >> 48));
  std::copy(runs, runs + 4, k.runs);
  // A weight of zeros alone: a carry set at the weight's first byte runs
  // through its zeros and point, and lands on its CR or LF only when all
  // its digits are zeros.
  const std::uint64_t weight_zeros = (c.zero | c.point) & parity;
  const std::uint64_t starts = After(c.space, k.before.space);
  std::uint64_t sum = starts + weight_zeros;
  const std::uint64_t carried_out = sum < starts ? 1 : 0;
  sum += k.zeros_carry;
  k.zeros_carry = carried_out | (sum < k.zeros_carry ? 1 : 0);
  failed |= sum & ~weight_zeros & (c.lf | c.cr);
  k.before = c;
  return failed;
}

}  // namespace

ScannedItems ScanCommonItems(std::span<const std::uint8_t> bytes, std::uint32_t* ends, std::size_t limit) noexcept {
  ScannedItems result{0, 0};
  // Offsets are kept in 32 bits; more bytes are simply left to the caller.
  const std::size_t size = std::min<std::size_t>(bytes.size(), UINT32_MAX);
  Carried carried;
  // A line starts at the first byte, as after an LF.
  carried.before.lf = std::uint64_t{1} << 63;
  for (std::size_t base = 0; base < size && result.items < limit; base += kWord) {
    const std::uint8_t* p = bytes.data() + base;
    // The bytes past the end are zeros, which no rule lets through: a line
    // the bytes do not end is no item of the scan.
    std::uint8_t last[kWord];
    if (size - base < kWord) {
      std::memcpy(last, p, size - base);
      std::memset(last + (size - base), 0, kWord - (size - base));
      p = last;
    }
    const std::uint64_t failed = Failures(Classify(p), carried);
    std::uint64_t line_ends = carried.before.lf;
    if (failed != 0) line_ends &= (std::uint64_t{1} << std::countr_zero(failed)) - 1;
    for (; line_ends != 0 && result.items < limit; line_ends &= line_ends - 1) {
      ends[result.items++] = static_cast<std::uint32_t>(base + static_cast<std::size_t>(std::countr_zero(line_ends)) + 1);
    }
    if (failed != 0) break;
  }
  if (result.items != 0) result.consumed = ends[result.items - 1];
  return result;
}

}  // namespace app

// Conversion of integer and real tokens: pure functions over the bytes of one
// token (as collected by the text input), with no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "numbers/reading_rules.h"

namespace numbers {

/// Which rule of the token's form was broken; any but kNone is I/O result 106.
enum class TokenError {
  kNone,                   // of the accepted form (or empty: end of input)
  kSignWithoutDigits,      // a sign alone: "+", "-"
  kNoDigitsAfterPrefix,    // an integer's hex prefix with no digit after it: "$", "-0x"
  kOutOfRange,             // an integer beyond -2147483648 to 2147483647, or hex beyond FFFFFFFF
  kExponentWithoutDigits,  // a real's "E" or "e", and a sign if any, with no digit after: "1e", "1e+", "1e+-3"
  kBadCharacter,           // a byte the form has no place for: "12abc", "1.5" (integer), "1,5", "1.2.3", "INF"
};

struct IntegerToken {
  std::int32_t value;  // unused unless error is kNone
  TokenError error;
};

/// An optional sign, then decimal digits with a value in the signed 32-bit
/// range, or a hex prefix ("$", "x", "X", "0x", "0X") and hex digits worth at
/// most FFFFFFFF, taken as two's complement before the sign applies.
/// An empty token (end of input) is 0 and kNone.
/// Ex: "-2147483648" -> -2147483648;  "2147483648" -> kOutOfRange
/// Ex: "$FFFFFFFF" -> -1;  "-$FFFFFFFF" -> 1;  "0x1f" -> 31
/// Ex: "+" -> kSignWithoutDigits;  "0x" -> kNoDigitsAfterPrefix;  "12abc", "--1" -> kBadCharacter
IntegerToken ParseIntegerToken(std::span<const std::uint8_t> token);

struct RealToken {
  long double value;
  TokenError error;
  // Scaling left the extended range: an EOverflow for the reader to raise
  // (the token is well formed; not an error of its form, not I/O result 106).
  bool scale_overflow = false;
};

/// An optional sign, digits, optionally "." and digits, optionally "E" or "e",
/// an optional sign and at least one digit; not a sign alone. The digits are
/// accumulated with a 64-bit significand and scaled by 10^(exponent - digits
/// after the point) as TryScaleByPowerOfTen does; its kOverflow is
/// scale_overflow. Raises nothing.
/// On an error, the value is the unsigned, unscaled number accumulated from
/// the digits met before the broken rule was found.
/// An empty token (end of input) is 0 and kNone.
/// Ex: ".5" -> 0.5;  "." -> 0;  "E5" -> 0;  "1E+05" -> 100000
/// Ex: "-12.5e1" -> -125;  "1e5120" -> +inf;  "1e-5120" -> 0;  "1e4933" -> scale_overflow
/// Ex: "-1,5" -> kBadCharacter, 1;  "1.2.3" -> kBadCharacter, 12;  "1e" -> kExponentWithoutDigits, 1
RealToken ParseRealToken(std::span<const std::uint8_t> token);

// Inline, for the input's hot path; ParsePlainDecimal below is what to use.
namespace plain_decimal {

// Up to this many digits a number is exact in 64 bits whatever they are.
inline constexpr int kExactDigits = 19;

// 10^0 to 10^19, each exact in a 64-bit significand (5^19 < 2^64).
inline constexpr long double kExactPowers[kExactDigits + 1] = {
    1e0L,
    1e1L,
    1e2L,
    1e3L,
    1e4L,
    1e5L,
    1e6L,
    1e7L,
    1e8L,
    1e9L,
    1e10L,
    1e11L,
    1e12L,
    1e13L,
    1e14L,
    1e15L,
    1e16L,
    1e17L,
    1e18L,
    1e19L,
};

}  // namespace plain_decimal

/// The digits of a plain decimal read as one integer: `digits` of them in
/// all (1 to 19), the last `fraction_digits` of them after the point.
struct PlainDecimalDigits {
  std::uint64_t number;
  int digits;
  int fraction_digits;
};

/// What ParseRealToken gives for the unsigned plain decimal of those digits:
/// the conversion of ParsePlainDecimal (below) for whoever found the digits
/// another way.
/// Ex: {125, 3, 1} -> 12.5;  {7, 1, 0} -> 7;  {5, 2, 2} -> 0.05
//
// Its digits add up exactly in 64 bits, as they do with a 64-bit significand,
// and its scale is minus the digits after the point, at most 19: the
// power-of-ten step is then one division by 10^(digits after the point), an
// exact table entry that the 64-bit integer holds too. So one conversion and
// one division give the very same result as the general way.
inline long double PlainDecimalValue(PlainDecimalDigits d) {
  // Below 10^18 the number converts as a signed one, which is quicker.
  long double result = d.digits < plain_decimal::kExactDigits
                           ? static_cast<long double>(static_cast<std::int64_t>(d.number))
                           : static_cast<long double>(d.number);
  if (d.fraction_digits != 0) result = result / plain_decimal::kExactPowers[d.fraction_digits];
  return result;
}

/// Where a plain decimal must end for ParsePlainDecimal to take it.
enum class PlainDecimalEnd {
  kEndOfBytes,  // the bytes are one whole token, as ParseRealToken has it
  kBlank,       // at a blank among the bytes, as the input's window has it: one
                // that runs to their end may go on beyond them
};

/// The quick way for the common real token, for ParseRealToken and straight
/// from the input buffer: `bytes` start with an optional sign and then 1 to 19
/// digits with at most one point among them, ending where `end` says. Returns
/// the length of that token and sets `value` to what ParseRealToken gives for
/// it; returns 0 for anything else (then `value` is untouched and the token
/// must take the general way).
/// `bytes` must not be empty.
/// Ex: kBlank: "12.5 7" -> 4, 12.5;  "7\r\n" -> 1, 7;  "12.5" -> 0
/// Ex: kEndOfBytes: "-.5" -> 3, -0.5;  "12.5 7" -> 0
/// Ex: either: "1e5 ", "1,5", ".", "12345678901234567890" -> 0
inline std::size_t ParsePlainDecimal(std::span<const std::uint8_t> bytes, long double& value, PlainDecimalEnd end) {
  const std::uint8_t* p = bytes.data();
  const std::uint8_t* const last = p + bytes.size();
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  std::uint64_t number = 0;
  const std::uint8_t* const first = p;
  while (p != last && static_cast<unsigned>(*p - '0') < 10u) number = number * 10 + (*p++ - '0');
  int fraction_digits = 0;
  std::ptrdiff_t digits = p - first;
  if (p != last && *p == '.') {
    const std::uint8_t* const point = ++p;
    while (p != last && static_cast<unsigned>(*p - '0') < 10u) number = number * 10 + (*p++ - '0');
    fraction_digits = static_cast<int>(p - point);
    digits += fraction_digits;
  }
  // Forms without digits (a lone point, say) are left to the general way.
  if (digits == 0 || digits > plain_decimal::kExactDigits) return 0;
  if (end == PlainDecimalEnd::kEndOfBytes ? p != last : p == last || *p > kLastBlank) return 0;
  const long double result = PlainDecimalValue({number, static_cast<int>(digits), fraction_digits});
  value = negative ? -result : result;
  return static_cast<std::size_t>(p - bytes.data());
}

// The input converts a plain decimal in its buffer without collecting it, so
// the longest one (a sign, the digits and a point) must fit a real token.
static_assert(1 + plain_decimal::kExactDigits + 1 <= kRealTokenLimit);

}  // namespace numbers

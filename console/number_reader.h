// Conversion of integer and real tokens: pure functions over the bytes of one
// token (as collected by the text input), with no I/O.
#pragma once

#include <cstdint>
#include <span>

namespace console {

/// Longest tokens the text input collects; the rest stays in the input.
inline constexpr std::size_t kIntegerTokenLimit = 32;
inline constexpr std::size_t kRealTokenLimit = 64;

struct IntegerToken {
  std::int32_t value;
  bool ok;  // false: not of the accepted form (I/O result 106); value unused
};

/// An optional sign, then decimal digits with a value in the signed 32-bit
/// range, or a hex prefix ("$", "x", "X", "0x", "0X") and hex digits worth at
/// most FFFFFFFF, taken as two's complement before the sign applies.
/// An empty token (end of input) is 0 and ok.
/// Ex: "-2147483648" -> -2147483648;  "2147483648" -> not ok
/// Ex: "$FFFFFFFF" -> -1;  "-$FFFFFFFF" -> 1;  "0x1f" -> 31
/// Ex: "12abc", "+", "0x", "--1" -> not ok
IntegerToken ParseIntegerToken(std::span<const std::uint8_t> token);

struct RealToken {
  long double value;
  bool ok;  // false: not of the accepted form (I/O result 106)
};

/// An optional sign, digits, optionally "." and digits, optionally "E" or "e",
/// an optional sign and at least one digit; not a sign alone. The digits are
/// accumulated with a 64-bit significand and scaled by 10^(exponent - digits
/// after the point) with ScaleByPowerOfTen, which may raise EOverflow.
/// When not ok, the value is the unsigned, unscaled number accumulated from
/// the digits met before the fault was found.
/// An empty token (end of input) is 0 and ok.
/// Ex: ".5" -> 0.5;  "." -> 0;  "E5" -> 0;  "1E+05" -> 100000
/// Ex: "-12.5e1" -> -125;  "1e5120" -> +inf;  "1e-5120" -> 0
/// Ex: "1,5" -> not ok, 1;  "1.2.3" -> not ok, 12;  "1e" -> not ok, 1
RealToken ParseRealToken(std::span<const std::uint8_t> token);

/// The quick way for the common real token, straight from the input buffer:
/// `bytes` start with an optional sign and then 1 to 19 digits with at most
/// one point among them, and either end there or go on with a byte up to
/// 0x20. Returns the length of that token and sets `value` to what
/// ParseRealToken gives for it; returns 0 for anything else (then `value` is
/// untouched and the token must take the general way).
/// `bytes` must not be empty.
/// Ex: "12.5 7" -> 4, 12.5;  "-.5" -> 3, -0.5;  "7\r\n" -> 1, 7
/// Ex: "1e5 ", "1,5", ".", "12345678901234567890" -> 0
std::size_t ParsePlainDecimal(std::span<const std::uint8_t> bytes, long double& value);

}  // namespace console

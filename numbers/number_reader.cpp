// Token conversion: integers, reals and the plain-decimal shortcut.
#include "numbers/number_reader.h"

#include "arith/float80.h"
#include "numbers/power_of_ten.h"

namespace numbers {

namespace {

bool IsDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// The -1 for any other byte has to be tested before the result is cast to unsigned and added to a
// number.
int HexDigit(std::uint8_t c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Exponent digits beyond this cannot change the outcome: any scale this far
// out is past the power-of-ten limit whatever the digits after the point.
constexpr std::int32_t kExponentCeiling = 1'000'000;

// Digits go into a 64-bit integer while the number stays exact there, which is
// what accumulating in extended precision gives too; past that, each step is
// an extended multiply-by-ten and add, each rounded to nearest.
class DigitAccumulator {
 public:
  void Add(std::uint8_t digit) {
    const unsigned d = digit - '0';
    if (exact_) {
      // The bound is 1844674407370955160: ten times that plus 9 is 18446744073709551609, still
      // within 64 bits, so the test holds whatever the next digit is.
      if (integer_ <= (UINT64_MAX - 9) / 10) {
        integer_ = integer_ * 10 + d;
        return;
      }
      // The switch is one way: from here on integer_ is stale and value_ carries the number,
      // starting from an exact conversion.
      exact_ = false;
      value_ = static_cast<long double>(integer_);
    }
    value_ = value_ * 10.0L;
    value_ = value_ + static_cast<long double>(d);
  }
  long double Value() const { return exact_ ? static_cast<long double>(integer_) : value_; }

 private:
  bool exact_ = true;
  std::uint64_t integer_ = 0;
  long double value_ = 0;
};

}  // namespace

IntegerToken ParseIntegerToken(std::span<const std::uint8_t> token) {
  const auto bad = [](TokenError error) { return IntegerToken{0, error}; };
  // This must come before token[0] is read.
  if (token.empty()) return {0, TokenError::kNone};
  std::size_t i = 0;
  bool negative = false;
  if (token[0] == '+' || token[0] == '-') {
    negative = token[0] == '-';
    ++i;
  }
  // After a lone sign this is 0, which keeps the prefix tests from reading past the token.
  const std::size_t rest = token.size() - i;
  std::size_t prefix = 0;
  if (rest >= 1 && (token[i] == '$' || token[i] == 'x' || token[i] == 'X')) {
    prefix = 1;
  } else if (rest >= 2 && token[i] == '0' && (token[i + 1] == 'x' || token[i + 1] == 'X')) {
    prefix = 2;
  }
  if (prefix != 0) {
    i += prefix;
    if (i == token.size()) return bad(TokenError::kNoDigitsAfterPrefix);
    std::uint64_t bits = 0;
    for (; i < token.size(); ++i) {
      const int d = HexDigit(token[i]);
      if (d < 0) return bad(TokenError::kBadCharacter);
      bits = bits * 16 + static_cast<unsigned>(d);
      // Testing after each digit keeps bits below 2^32 before the next multiplication, so it
      // cannot overflow. The value counts, not the length: leading zeros are free.
      if (bits > 0xFFFFFFFFu) return bad(TokenError::kOutOfRange);
    }
    // Two's complement, then the sign; negating INT32_MIN wraps to itself.
    const std::uint32_t magnitude = static_cast<std::uint32_t>(bits);
    const std::uint32_t result = negative ? 0u - magnitude : magnitude;
    return {static_cast<std::int32_t>(result), TokenError::kNone};
  }
  // Only a lone sign gets here with nothing left, since empty and prefixed tokens have already
  // returned.
  if (i == token.size()) return bad(TokenError::kSignWithoutDigits);
  const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
  std::uint64_t magnitude = 0;
  for (; i < token.size(); ++i) {
    if (!IsDigit(token[i])) return bad(TokenError::kBadCharacter);
    magnitude = magnitude * 10 + (token[i] - '0');
    if (magnitude > limit) return bad(TokenError::kOutOfRange);
  }
  // The negation is done unsigned because 2147483648 has no positive int32 form; 0u minus it is
  // the same bits, which convert to -2147483648.
  const std::uint32_t result =
      negative ? 0u - static_cast<std::uint32_t>(magnitude) : static_cast<std::uint32_t>(magnitude);
  return {static_cast<std::int32_t>(result), TokenError::kNone};
}

RealToken ParseRealToken(std::span<const std::uint8_t> token) {
  if (token.empty()) return {0.0L, TokenError::kNone};
  if (long double value; ParsePlainDecimal(token, value, PlainDecimalEnd::kEndOfBytes) != 0) {
    return {value, TokenError::kNone};
  }
  DigitAccumulator digits;
  // Captured by reference, so each error carries the digits added up to that moment, without sign
  // or scale.
  const auto bad = [&digits](TokenError error) { return RealToken{digits.Value(), error}; };
  std::size_t i = 0;
  const std::size_t n = token.size();
  bool negative = false;
  if (token[0] == '+' || token[0] == '-') {
    negative = token[0] == '-';
    ++i;
    if (i == n) return bad(TokenError::kSignWithoutDigits);
  }
  for (; i < n && IsDigit(token[i]); ++i) digits.Add(token[i]);
  // Digits after the point join the same integer and are only counted here. For "12.5e1" the
  // digits give 125, and the scale is 1 - 1 = 0.
  std::int32_t fraction_digits = 0;
  if (i < n && token[i] == '.') {
    for (++i; i < n && IsDigit(token[i]); ++i) {
      digits.Add(token[i]);
      ++fraction_digits;
    }
  }
  std::int32_t exponent = 0;
  if (i < n && (token[i] == 'E' || token[i] == 'e')) {
    ++i;
    bool exponent_negative = false;
    if (i < n && (token[i] == '+' || token[i] == '-')) {
      exponent_negative = token[i] == '-';
      ++i;
    }
    if (i == n || !IsDigit(token[i])) return bad(TokenError::kExponentWithoutDigits);
    for (; i < n && IsDigit(token[i]); ++i) {
      // Digits past the ceiling are still consumed, so that i can reach the end, but no longer
      // added: the exponent stays at most 9999999 and cannot overflow.
      if (exponent < kExponentCeiling) exponent = exponent * 10 + (token[i] - '0');
    }
    if (exponent_negative) exponent = -exponent;
  }
  // Whatever stopped the scan early is caught here, such as the second point of "1.2.3".
  if (i != n) return bad(TokenError::kBadCharacter);
  const arith::Checked<long double> scaled = TryScaleByPowerOfTen(digits.Value(), exponent - fraction_digits);
  // The sign goes on last, so the scaling sees only the magnitude.
  const long double value = negative ? -scaled.value : scaled.value;
  return {value, TokenError::kNone, scaled.check != arith::Check::kOk};
}

}  // namespace numbers

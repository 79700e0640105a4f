/*
 * Rounds, divides and encodes exact binary numbers with integer arithmetic alone. Round finds the
 * weight of the last bit a format can keep and lets DropBitsRounded remove what lies below it;
 * RoundedQuotient builds a long enough quotient, marks any remainder in an extra bit and hands the
 * result to Round. SingleBits and ExtendedBytes only shift and pack, so a value has to pass
 * through Round for the same format before it reaches them. Binary holds no sign; the encoders
 * take it as a separate argument.
 */
#include "tests/reference/exact_binary.h"

#include <algorithm>
#include <stdexcept>

namespace reference {

namespace {

// Both values on the smaller of their exponents, so their significands line up.
void Align(const Binary& a, const Binary& b, BigUint& sa, BigUint& sb, std::int64_t& exponent) {
  // Only left shifts follow, so no bit is lost: 3 * 2^4 and 5 * 2^1 become 24 and 5 at exponent 1.
  exponent = std::min(a.exponent, b.exponent);
  sa = a.significand;
  sb = b.significand;
  // Bounds the size of the shifted integers and lets the shift counts fit an int.
  if (a.exponent - exponent > 1'000'000 || b.exponent - exponent > 1'000'000) {
    throw std::logic_error("reference: exponents too far apart to align");
  }
  sa.ShiftLeft(static_cast<int>(a.exponent - exponent));
  sb.ShiftLeft(static_cast<int>(b.exponent - exponent));
}

// x has no set bit at or above its length, so clamping the position leaves the answer unchanged; a
// position of zero or less gives false.
bool AnyBitBelow(const BigUint& x, std::int64_t position) {
  const std::int64_t limit = std::min<std::int64_t>(position, x.BitLength());
  return limit > 0 && x.AnyBitBelow(static_cast<int>(limit));
}

bool BitAt(const BigUint& x, std::int64_t position) {
  return position >= 0 && position < x.BitLength() && x.Bit(static_cast<int>(position));
}

// Drops the lowest `count` bits of x, rounding to nearest, ties to even.
BigUint DropBitsRounded(const BigUint& x, std::int64_t count) {
  if (count <= 0) return x;
  BigUint kept = x;
  // With more bits dropped than x has, the result is under a half and becomes zero. When count
  // equals the length, the top bit is the half bit and can still round up: 3 with count 2 gives 1,
  // but 2 with count 2 is a tie and gives 0.
  if (count >= x.BitLength() + 1) {
    kept = BigUint();
  } else {
    kept.ShiftRight(static_cast<int>(count));
  }
  const bool half = BitAt(x, count - 1);
  const bool sticky = AnyBitBelow(x, count - 1);
  const bool odd = BitAt(kept, 0);
  // 11 with count 1 keeps 5, a tie on an odd number, and goes to 6; 9 keeps 4 and stays. The carry
  // can make the result one bit longer.
  if (half && (sticky || odd)) kept.Add(BigUint(1));
  return kept;
}

// Long division: quotient and whether a remainder is left.
BigUint Divide(const BigUint& numerator, const BigUint& denominator, bool& inexact) {
  BigUint quotient, remainder;
  // The remainder is below the denominator before each turn, so after doubling it is below twice
  // the denominator and one subtraction is enough.
  for (int i = numerator.BitLength() - 1; i >= 0; --i) {
    remainder.MultiplyAdd(2, numerator.Bit(i) ? 1u : 0u);
    const bool fits = BigUint::Compare(remainder, denominator) >= 0;
    if (fits) remainder.Subtract(denominator);
    quotient.MultiplyAdd(2, fits ? 1u : 0u);
  }
  inexact = !remainder.IsZero();
  return quotient;
}

}  // namespace

int Compare(const Binary& a, const Binary& b) {
  // Zero has no top exponent, so it is settled before TopExponent is used.
  if (a.IsZero() || b.IsZero()) return a.IsZero() ? (b.IsZero() ? 0 : -1) : 1;
  if (a.TopExponent() != b.TopExponent()) return a.TopExponent() < b.TopExponent() ? -1 : 1;
  BigUint sa, sb;
  std::int64_t e = 0;
  Align(a, b, sa, sb, e);
  return BigUint::Compare(sa, sb);
}

Binary ExactSum(const Binary& a, const Binary& b) {
  // Returning the other operand also keeps a zero with a distant exponent away from Align's limit.
  if (a.IsZero()) return b;
  if (b.IsZero()) return a;
  Binary sum;
  BigUint sb;
  Align(a, b, sum.significand, sb, sum.exponent);
  sum.significand.Add(sb);
  return sum;
}

Binary ExactProduct(const Binary& a, const Binary& b) {
  return {BigUint::Product(a.significand, b.significand), a.exponent + b.exponent};
}

Rounded Round(const Binary& exact, Format format) {
  if (exact.IsZero()) return {};
  // The weight of the last significand bit kept: format.bits below the top bit,
  // but never below the last bit of the smallest subnormal.
  const std::int64_t lowest = std::int64_t{format.min_exponent} - (format.bits - 1);
  const std::int64_t last = std::max(exact.TopExponent() - (format.bits - 1), lowest);
  // No bit lies below the last one kept, so the value is already exact and only its range is
  // tested.
  if (last <= exact.exponent) return {exact, exact.TopExponent() > format.max_exponent};
  Rounded r;
  r.value.significand = DropBitsRounded(exact.significand, last - exact.exponent);
  r.value.exponent = last;
  // Tested after rounding because a carry can leave the range: 2^25 - 1 at exponent 103 rounds to
  // 2^128 as a single. A value rounded to zero has no top exponent to test.
  r.overflow = !r.value.IsZero() && r.value.TopExponent() > format.max_exponent;
  return r;
}

Rounded RoundedQuotient(const Binary& a, const Binary& b, Format format) {
  if (b.IsZero()) throw std::logic_error("reference: division by zero");
  if (a.IsZero()) return {};
  // Enough quotient bits that the rounding point lies at least two bits above
  // the lowest, and a last bit that records any remainder (sticky).
  const int shift = std::max(0, b.significand.BitLength() - a.significand.BitLength() + format.bits + 3);
  BigUint numerator = a.significand;
  numerator.ShiftLeft(shift);
  bool inexact = false;
  Binary q;
  q.significand = Divide(numerator, b.significand, inexact);
  // Without this bit, a quotient just above a tie would look like a tie. It doubles the
  // significand, which the extra -1 in the exponent makes up for.
  q.significand.MultiplyAdd(2, inexact ? 1u : 0u);
  q.exponent = a.exponent - b.exponent - shift - 1;
  return Round(q, format);
}

BigUint RoundToInteger(const Binary& x) {
  if (x.exponent >= 0) {
    BigUint r = x.significand;
    r.ShiftLeft(static_cast<int>(x.exponent));
    return r;
  }
  // 2.5 is 5 * 2^-1 and gives 2; 3.5 is 7 * 2^-1 and gives 4.
  return DropBitsRounded(x.significand, -x.exponent);
}

std::uint32_t SingleBits(bool negative, const Binary& x) {
  const std::uint32_t sign = negative ? 0x80000000u : 0u;
  if (x.IsZero()) return sign;
  const std::int64_t top = x.TopExponent();
  // The significand as an integer count of the format's last-bit weight.
  const std::int64_t unit = top >= kSingle.min_exponent ? top - 23 : kSingle.min_exponent - 23;
  BigUint m = x.significand;
  if (x.exponent >= unit) {
    m.ShiftLeft(static_cast<int>(x.exponent - unit));
  } else {
    // Drops bits without rounding; for a value that is already a single they are zeros.
    m.ShiftRight(static_cast<int>(unit - x.exponent));
  }
  const std::uint32_t bits = static_cast<std::uint32_t>(m.Low64());
  if (top < kSingle.min_exponent) return sign | bits;
  // The leading bit is implied by the exponent field and masked off: 1.0 has top 0 and field 127,
  // giving 0x3F800000.
  return sign | static_cast<std::uint32_t>(top + 127) << 23 | (bits & 0x7FFFFFu);
}

std::array<std::uint8_t, 10> ExtendedBytes(bool negative, const Binary& x) {
  std::uint64_t significand = 0;
  std::uint32_t biased = 0;
  if (!x.IsZero()) {
    const std::int64_t top = x.TopExponent();
    const std::int64_t unit = top >= kExtended.min_exponent ? top - 63 : kExtended.min_exponent - 63;
    BigUint m = x.significand;
    if (x.exponent >= unit) {
      m.ShiftLeft(static_cast<int>(x.exponent - unit));
    } else {
      m.ShiftRight(static_cast<int>(unit - x.exponent));
    }
    // The extended format stores its leading bit, so nothing is masked here: 1.0 has significand
    // 0x8000000000000000 and exponent field 0x3FFF.
    significand = m.Low64();
    biased = top >= kExtended.min_exponent ? static_cast<std::uint32_t>(top + 16383) : 0u;
  }
  const std::uint32_t sign_exponent = (negative ? 0x8000u : 0u) | biased;
  std::array<std::uint8_t, 10> bytes{};
  for (int i = 0; i < 8; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(significand >> (8 * i));
  bytes[8] = static_cast<std::uint8_t>(sign_exponent);
  bytes[9] = static_cast<std::uint8_t>(sign_exponent >> 8);
  return bytes;
}

std::array<std::uint8_t, 10> ExtendedInfinityBytes(bool negative) {
  std::array<std::uint8_t, 10> bytes{};
  bytes[7] = 0x80;
  bytes[8] = 0xFF;
  bytes[9] = negative ? 0xFF : 0x7F;
  return bytes;
}

Binary SingleMagnitude(std::uint32_t bits) {
  const std::uint32_t field = (bits >> 23) & 0xFFu;
  const std::uint32_t fraction = bits & 0x7FFFFFu;
  // A zero field means no implied leading bit; zero itself comes out with a zero significand.
  if (field == 0) return {BigUint(fraction), -149};
  // 150 is the bias 127 plus the 23 fraction bits, as the significand is taken as an integer.
  return {BigUint(fraction | 0x800000u), static_cast<std::int64_t>(field) - 150};
}

}  // namespace reference

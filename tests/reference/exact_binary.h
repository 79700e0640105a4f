// Exact binary arithmetic for the slow references: a non-negative number held
// as an unbounded integer times a power of two, with every rounding done by
// hand. Nothing here touches the floating-point hardware, so the references
// stay independent of the code they check.
#pragma once

#include <array>
#include <cstdint>

#include "tests/support/big_uint.h"

namespace reference {

using testing_support::BigUint;

/// significand * 2^exponent, exactly; zero when the significand is zero.
struct Binary {
  BigUint significand;
  std::int64_t exponent = 0;

  static Binary Integer(std::uint64_t n) { return {BigUint(n), 0}; }
  bool IsZero() const { return significand.IsZero(); }
  /// e with 2^e <= value < 2^(e+1); the value must not be zero.
  std::int64_t TopExponent() const { return exponent + significand.BitLength() - 1; }
};

/// A binary floating-point format: significand width (leading bit included),
/// the exponent of its smallest normal value and of its largest finite value.
struct Format {
  int bits;
  int min_exponent;
  int max_exponent;
};
inline constexpr Format kExtended{64, -16382, 16383};
inline constexpr Format kSingle{24, -126, 127};

struct Rounded {
  Binary value;
  bool overflow = false;  // the rounded value is 2^(max_exponent + 1) or more
};

/// -1, 0 or 1 as a < b, a == b, a > b.
int Compare(const Binary& a, const Binary& b);

Binary ExactSum(const Binary& a, const Binary& b);
Binary ExactProduct(const Binary& a, const Binary& b);

/// Nearest value of `format`, ties to even; values below the normal range
/// keep only the bits the subnormal range has (gradual underflow).
Rounded Round(const Binary& exact, Format format);

/// a / b rounded as Round would round the exact quotient; b must not be zero.
Rounded RoundedQuotient(const Binary& a, const Binary& b, Format format);

/// The nearest integer, ties to even.
BigUint RoundToInteger(const Binary& x);

/// The bit pattern of a single holding +-x; x must already be a single value.
std::uint32_t SingleBits(bool negative, const Binary& x);
inline constexpr std::uint32_t kSingleInfinityBits = 0x7F800000u;

/// The 10 bytes of an extended holding +-x; x must already be an extended value.
std::array<std::uint8_t, 10> ExtendedBytes(bool negative, const Binary& x);
/// The 10 bytes of an extended infinity.
std::array<std::uint8_t, 10> ExtendedInfinityBytes(bool negative);

/// The magnitude of a finite single given by its bit pattern.
Binary SingleMagnitude(std::uint32_t bits);

}  // namespace reference

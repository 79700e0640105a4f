// 80-bit extended arithmetic with the fault rules of an x87 whose invalid
// operation, division by zero and overflow faults are enabled.
//
// The hardware runs with those faults masked (fpu.h); each helper here looks at
// its operands or its result and raises the fault the unmasked unit would have
// raised, before the result is used. Everything else (rounding to nearest,
// subnormal results, inexact results) is the hardware's own.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

#include "faults/fault.h"

namespace arith {

static_assert(std::numeric_limits<long double>::digits == 64,
              "long double must be the x87 80-bit extended format");

/// The fields of an 80-bit extended value.
class Extended {
 public:
  static constexpr std::uint16_t kSignMask = 0x8000;
  static constexpr std::uint16_t kExponentMask = 0x7FFF;
  static constexpr int kExponentBias = 16383;

  explicit Extended(long double value) { std::memcpy(&bits_, &value, kBytes); }
  Extended(std::uint64_t significand, int binary_exponent) {
    bits_.significand = significand;
    bits_.sign_exponent = static_cast<std::uint16_t>(binary_exponent + kExponentBias);
  }

  long double Value() const {
    long double value = 0;
    std::memcpy(&value, &bits_, kBytes);
    return value;
  }
  std::uint64_t Significand() const { return bits_.significand; }
  bool Sign() const { return (bits_.sign_exponent & kSignMask) != 0; }
  /// The unbiased exponent e of a normal value: 2^e <= |value| < 2^(e+1).
  int Exponent() const { return (bits_.sign_exponent & kExponentMask) - kExponentBias; }

 private:
  static constexpr std::size_t kBytes = 10;
  struct Bits {
    std::uint64_t significand;  // explicit integer bit at the top
    std::uint16_t sign_exponent;
  } bits_{};
};

/// The fields of a single (IEEE binary32) value.
class Single {
 public:
  static constexpr std::uint32_t kSignMask = 0x80000000;
  static constexpr std::uint32_t kExponentMask = 0x7F800000;
  static constexpr std::uint32_t kFractionMask = 0x007FFFFF;
  static constexpr int kFractionBits = 23;
  static constexpr int kExponentBias = 127;

  explicit Single(float value) { std::memcpy(&bits_, &value, sizeof bits_); }

  std::uint32_t Bits() const { return bits_; }
  bool Sign() const { return (bits_ & kSignMask) != 0; }
  /// The exponent field as stored: 0 for zeros and subnormals, 255 for
  /// infinities and NaNs.
  /// Ex: 1.0f -> 127; 2^-149 (the least subnormal) -> 0; the largest single -> 254
  int BiasedExponent() const { return static_cast<int>((bits_ & kExponentMask) >> kFractionBits); }
  /// The stored fraction, without the implicit integer bit of normal values.
  /// Ex: 1.5f -> 0x400000; -0.0f -> 0
  std::uint32_t Fraction() const { return bits_ & kFractionMask; }
  bool IsSubnormalOrZero() const { return (bits_ & kExponentMask) == 0; }

 private:
  std::uint32_t bits_ = 0;
};

inline bool IsInf(long double x) { return x == std::numeric_limits<long double>::infinity() || x == -std::numeric_limits<long double>::infinity(); }

/// Rounds to the nearest single. EOverflow when a finite value rounds beyond
/// the single range (magnitude 2^128 - 2^103 or more); infinities pass.
inline float StoreSingle(long double x) {
  const float stored = static_cast<float>(x);
  if (IsInf(stored) && !IsInf(x)) faults::RaiseFault(faults::FaultClass::kOverflow);
  return stored;
}

/// Rounds to the nearest double, with the same overflow rule.
inline double StoreDouble(long double x) {
  const double stored = static_cast<double>(x);
  if ((stored == std::numeric_limits<double>::infinity() ||
       stored == -std::numeric_limits<double>::infinity()) && !IsInf(x)) {
    faults::RaiseFault(faults::FaultClass::kOverflow);
  }
  return stored;
}

/// a + b. EInvalidOp for infinities of opposite sign; EOverflow for finite
/// operands whose sum leaves the extended range.
inline long double Add(long double a, long double b) {
  const long double sum = a + b;
  if (IsInf(a) || IsInf(b)) {
    if (sum != sum) faults::RaiseFault(faults::FaultClass::kInvalidOp);
  } else if (IsInf(sum)) {
    faults::RaiseFault(faults::FaultClass::kOverflow);
  }
  return sum;
}

/// a - b, with the rules of Add.
inline long double Subtract(long double a, long double b) { return Add(a, -b); }

/// a * b. EInvalidOp for zero times infinity; EOverflow for finite operands
/// whose product leaves the extended range.
inline long double Multiply(long double a, long double b) {
  const long double product = a * b;
  if (IsInf(a) || IsInf(b)) {
    if (product != product) faults::RaiseFault(faults::FaultClass::kInvalidOp);
  } else if (IsInf(product)) {
    faults::RaiseFault(faults::FaultClass::kOverflow);
  }
  return product;
}

/// a / b. EZeroDivide for a finite non-zero a over zero (infinity over zero is
/// infinity); EInvalidOp for 0/0 and inf/inf; EOverflow when a finite quotient
/// leaves the extended range.
inline long double Divide(long double a, long double b) {
  if (b == 0) {
    if (a == 0) faults::RaiseFault(faults::FaultClass::kInvalidOp);
    if (!IsInf(a)) faults::RaiseFault(faults::FaultClass::kZeroDivide);
  } else if (IsInf(a) && IsInf(b)) {
    faults::RaiseFault(faults::FaultClass::kInvalidOp);
  }
  const long double quotient = a / b;
  if (IsInf(quotient) && !IsInf(a) && b != 0) faults::RaiseFault(faults::FaultClass::kOverflow);
  return quotient;
}

}  // namespace arith

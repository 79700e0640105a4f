// 80-bit extended arithmetic with the fault rules of an x87 whose invalid
// operation, division by zero and overflow faults are enabled.
//
// The hardware runs with those faults masked (fpu.h); each helper here looks at
// its operands or its result and reports the fault the unmasked unit would
// have raised ({value, check}), or raises it before the result is used.
// Everything else (rounding to nearest, subnormal results, inexact results)
// is the hardware's own.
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

/// What a checked operation met, in the order the unmasked unit checks it;
/// anything but kOk is the fault of the same name.
enum class Check {
  kOk,
  kZeroDivide,  // a finite non-zero value over zero
  kInvalidOp,   // 0/0, inf/inf, inf - inf, 0 * inf
  kOverflow,    // a finite result beyond the range of its destination
};

/// A checked operation's result: `value` is the masked unit's result, to be
/// used only when `check` is kOk. The raising forms below are built on these,
/// and code that may not keep what it computes (a parse on speculation) uses
/// these directly: nothing is thrown.
template <typename T>
struct Checked {
  T value;
  Check check;
};

/// Rounds to the nearest single. kOverflow when a finite value rounds beyond
/// the single range (magnitude 2^128 - 2^103 or more); infinities pass.
/// Ex: 0x1.fffffefffffffffep127 -> FLT_MAX;  0x1.ffffffp127 -> kOverflow
inline Checked<float> TryStoreSingle(long double x) {
  const float stored = static_cast<float>(x);
  if (IsInf(stored) && !IsInf(x)) return {stored, Check::kOverflow};
  return {stored, Check::kOk};
}

/// Rounds to the nearest double, with the same overflow rule.
/// Ex: 0x1.fffffffffffff7fep1023 -> DBL_MAX;  0x1.fffffffffffff8p1023 -> kOverflow
inline Checked<double> TryStoreDouble(long double x) {
  const double stored = static_cast<double>(x);
  // Compared as a double: no widening on the hot path of every ratio.
  if ((stored == std::numeric_limits<double>::infinity() || stored == -std::numeric_limits<double>::infinity()) &&
      !IsInf(x)) {
    return {stored, Check::kOverflow};
  }
  return {stored, Check::kOk};
}

/// a + b. kInvalidOp for infinities of opposite sign; kOverflow for finite
/// operands whose sum leaves the extended range.
inline Checked<long double> TryAdd(long double a, long double b) {
  const long double sum = a + b;
  if (IsInf(a) || IsInf(b)) return {sum, sum != sum ? Check::kInvalidOp : Check::kOk};
  return {sum, IsInf(sum) ? Check::kOverflow : Check::kOk};
}

/// a * b. kInvalidOp for zero times infinity; kOverflow for finite operands
/// whose product leaves the extended range.
inline Checked<long double> TryMultiply(long double a, long double b) {
  const long double product = a * b;
  if (IsInf(a) || IsInf(b)) return {product, product != product ? Check::kInvalidOp : Check::kOk};
  return {product, IsInf(product) ? Check::kOverflow : Check::kOk};
}

/// a / b. kInvalidOp for 0/0 and inf/inf; kZeroDivide for a finite non-zero
/// a over zero (infinity over zero is infinity); kOverflow when a finite
/// quotient leaves the extended range.
inline Checked<long double> TryDivide(long double a, long double b) {
  if (b == 0) {
    if (a == 0) return {a / b, Check::kInvalidOp};
    if (!IsInf(a)) return {a / b, Check::kZeroDivide};
  } else if (IsInf(a) && IsInf(b)) {
    return {a / b, Check::kInvalidOp};
  }
  const long double quotient = a / b;
  if (IsInf(quotient) && !IsInf(a) && b != 0) return {quotient, Check::kOverflow};
  return {quotient, Check::kOk};
}

/// The fault of a check that failed (not kOk). Inline, so that the fault's
/// address is that of the checked operation's own statement.
[[noreturn]] inline void RaiseCheck(Check check) {
  faults::RaiseFault(check == Check::kZeroDivide  ? faults::FaultClass::kZeroDivide
                     : check == Check::kInvalidOp ? faults::FaultClass::kInvalidOp
                                                  : faults::FaultClass::kOverflow);
}

/// The value of a check that passed; raises the fault of one that failed.
template <typename T>
inline T ValueOrRaise(Checked<T> checked) {
  if (checked.check != Check::kOk) RaiseCheck(checked.check);
  return checked.value;
}

/// The raising forms: the fault, raised where the operation is, before the
/// result is used.
inline float StoreSingle(long double x) { return ValueOrRaise(TryStoreSingle(x)); }
inline double StoreDouble(long double x) { return ValueOrRaise(TryStoreDouble(x)); }
inline long double Add(long double a, long double b) { return ValueOrRaise(TryAdd(a, b)); }
/// a - b, with the rules of Add.
inline long double Subtract(long double a, long double b) { return Add(a, -b); }
inline long double Multiply(long double a, long double b) { return ValueOrRaise(TryMultiply(a, b)); }
inline long double Divide(long double a, long double b) { return ValueOrRaise(TryDivide(a, b)); }

}  // namespace arith

// A small unsigned big integer: just enough exact arithmetic to check the
// program's rounded results independently of the hardware.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testing_support {

// Holds a non-negative integer of unbounded size as 32-bit limbs and does exact arithmetic on
// them. Zero is the empty vector and the top limb is otherwise nonzero; BitLength, Compare and
// IsZero read the size straight from the limb count and rely on this. Operations that can leave
// zero limbs on top therefore end in Trim. RoundTo64 turns the exact value into a 64-bit
// significand and exponent, reading it bit by bit through Bit and AnyBitBelow.
class BigUint {
 public:
  BigUint() = default;
  explicit BigUint(std::uint64_t v) {
    while (v != 0) {
      limbs_.push_back(static_cast<std::uint32_t>(v));
      v >>= 32;
    }
  }

  static BigUint PowerOfTen(int n) {
    BigUint r(1);
    for (int i = 0; i < n; ++i) r.MultiplyAdd(10, 0);
    return r;
  }

  bool IsZero() const { return limbs_.empty(); }

  // Sets this to this * m + a. A zero value has no limbs, so the loop is skipped and a itself
  // becomes the only limb. Trim matters when m is 0.
  void MultiplyAdd(std::uint32_t m, std::uint32_t a) {
    std::uint64_t carry = a;
    for (auto& limb : limbs_) {
      const std::uint64_t t = static_cast<std::uint64_t>(limb) * m + carry;
      limb = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
    Trim();
  }

  void ShiftLeft(int bits) {
    const int words = bits / 32, rest = bits % 32;
    // Inserting low limbs into zero would leave it non-empty and break the form IsZero tests.
    if (IsZero()) return;
    limbs_.insert(limbs_.begin(), static_cast<std::size_t>(words), 0u);
    // With rest 0 the carry shift below would be by 32, which is undefined for a 32-bit limb.
    if (rest != 0) {
      std::uint32_t carry = 0;
      for (auto& limb : limbs_) {
        const std::uint32_t next = limb >> (32 - rest);
        limb = (limb << rest) | carry;
        carry = next;
      }
      if (carry != 0) limbs_.push_back(carry);
    }
  }

  /// Number of significant bits (0 for zero).
  int BitLength() const {
    if (limbs_.empty()) return 0;
    // __builtin_clz is undefined for 0, so the top limb must be nonzero. Limbs {0, 1} give 32 +
    // (32 - 31) = 33.
    return static_cast<int>(limbs_.size() - 1) * 32 + (32 - __builtin_clz(limbs_.back()));
  }

  // Positions above the top limb read as 0; i must not be negative.
  bool Bit(int i) const {
    const std::size_t w = static_cast<std::size_t>(i / 32);
    return w < limbs_.size() && ((limbs_[w] >> (i % 32)) & 1u) != 0;
  }

  /// True when any bit below position `i` is set.
  bool AnyBitBelow(int i) const {
    for (int b = 0; b < i; ++b)
      if (Bit(b)) return true;
    return false;
  }

  static int Compare(const BigUint& a, const BigUint& b) {
    if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
    for (std::size_t i = a.limbs_.size(); i-- > 0;)
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    return 0;
  }

  /// this -= b; requires this >= b.
  void Subtract(const BigUint& b) {
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      std::int64_t t = static_cast<std::int64_t>(limbs_[i]) - borrow -
                       (i < b.limbs_.size() ? static_cast<std::int64_t>(b.limbs_[i]) : 0);
      borrow = t < 0 ? 1 : 0;
      // t is at least -2^32, so adding 2^32 once brings it back into range.
      if (t < 0) t += (std::int64_t{1} << 32);
      limbs_[i] = static_cast<std::uint32_t>(t);
    }
    Trim();
  }

  /// this += b.
  void Add(const BigUint& b) {
    if (limbs_.size() < b.limbs_.size()) limbs_.resize(b.limbs_.size(), 0u);
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      const std::uint64_t t = carry + limbs_[i] + (i < b.limbs_.size() ? b.limbs_[i] : 0u);
      limbs_[i] = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
  }

  /// The exact product a * b.
  static BigUint Product(const BigUint& a, const BigUint& b) {
    BigUint r;
    if (a.IsZero() || b.IsZero()) return r;
    r.limbs_.assign(a.limbs_.size() + b.limbs_.size(), 0u);
    for (std::size_t i = 0; i < a.limbs_.size(); ++i) {
      std::uint64_t carry = 0;
      for (std::size_t j = 0; j < b.limbs_.size(); ++j) {
        // The largest sum, (2^32 - 1)^2 + 2 * (2^32 - 1), is exactly 2^64 - 1, so t cannot
        // overflow.
        const std::uint64_t t = static_cast<std::uint64_t>(a.limbs_[i]) * b.limbs_[j] + r.limbs_[i + j] + carry;
        r.limbs_[i + j] = static_cast<std::uint32_t>(t);
        carry = t >> 32;
      }
      // Earlier rows stopped one limb lower, so this slot is still 0 and can be assigned rather
      // than added to.
      r.limbs_[i + b.limbs_.size()] = static_cast<std::uint32_t>(carry);
    }
    r.Trim();
    return r;
  }

  /// this >>= bits (the bits shifted out are lost).
  void ShiftRight(int bits) {
    const std::size_t words = static_cast<std::size_t>(bits / 32);
    const int rest = bits % 32;
    if (words >= limbs_.size()) {
      limbs_.clear();
      return;
    }
    limbs_.erase(limbs_.begin(), limbs_.begin() + static_cast<std::ptrdiff_t>(words));
    if (rest != 0) {
      for (std::size_t i = 0; i < limbs_.size(); ++i) {
        // Going upwards, limb i + 1 is not yet shifted when its low bits are taken.
        const std::uint32_t high = i + 1 < limbs_.size() ? limbs_[i + 1] << (32 - rest) : 0u;
        limbs_[i] = (limbs_[i] >> rest) | high;
      }
    }
    Trim();
  }

  /// this /= d; returns the remainder.
  std::uint32_t DivideSmall(std::uint32_t d) {
    std::uint64_t rest = 0;
    for (std::size_t i = limbs_.size(); i-- > 0;) {
      // rest stays below d, so each quotient fits in one limb. d must not be 0.
      const std::uint64_t t = (rest << 32) | limbs_[i];
      limbs_[i] = static_cast<std::uint32_t>(t / d);
      rest = t % d;
    }
    Trim();
    return static_cast<std::uint32_t>(rest);
  }

  /// The value when it fits in 64 bits.
  std::uint64_t Low64() const {
    std::uint64_t v = 0;
    for (std::size_t i = std::min<std::size_t>(limbs_.size(), 2); i-- > 0;) v = (v << 32) | limbs_[i];
    return v;
  }

  /// The top 64 bits of the value rounded to nearest, ties to even, with the
  /// binary exponent of the top bit: value ~= significand * 2^(exponent - 63).
  /// The significand keeps its top bit set (a carry raises the exponent).
  void RoundTo64(std::uint64_t& significand, int& exponent) const {
    const int len = BitLength();
    exponent = len - 1;
    significand = 0;
    // Position of the bit that lands in bit 0 of the significand. It is negative for values under
    // 64 bits, which are padded with zeros below: 5 gives 5 * 2^61 and exponent 2. Zero gives
    // significand 0 and exponent -1.
    const int low = len - 64;
    for (int b = 63; b >= 0; --b) {
      significand <<= 1;
      if (low + b >= 0 && Bit(low + b)) significand |= 1;
    }
    if (low > 0) {
      const bool half = Bit(low - 1);
      const bool sticky = AnyBitBelow(low - 1);
      // An exact tie goes up only from an odd significand: 2^64 + 1 stays at 2^63, while 2^64 + 3
      // goes from 2^63 + 1 to 2^63 + 2.
      if (half && (sticky || (significand & 1) != 0)) {
        // An all-ones significand wraps to 0: 2^65 - 1 becomes 2^63 with the exponent raised from
        // 64 to 65.
        if (++significand == 0) {
          significand = std::uint64_t{1} << 63;
          ++exponent;
        }
      }
    }
  }

 private:
  void Trim() {
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
  }
  std::vector<std::uint32_t> limbs_;  // least significant first
};

}  // namespace testing_support

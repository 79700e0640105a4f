// Slow, exact references for the two number conversions of the console:
// a real token to an extended value and on to a single, and a single to the
// text of the result line. Each follows the program's rules step by step with
// the exact arithmetic of exact_binary.h and rounds only where a step rounds.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "tests/reference/exact_binary.h"

namespace reference {

/// 10^p rounded to the nearest extended value (a power-of-ten table entry).
const Binary& PowerOfTenEntry(int p);

/// value * 10^n with the power-of-ten step: n >= 5120 is infinite, n <= -5120
/// is zero; otherwise the three table factors for |n|, each multiplication or
/// division rounded to an extended value.
struct Scaled {
  Binary value;
  bool infinite = false;
  bool overflow = false;  // a product left the extended range: EOverflow
};
Scaled ScalePowerOfTen(const Binary& value, std::int32_t n);

/// What reading one real token and storing it into a single gives.
struct RealOutcome {
  bool well_formed = true;             // false: I/O result 106
  bool scale_overflow = false;         // EOverflow while scaling
  std::array<std::uint8_t, 10> extended{};  // the value read (not on overflow)
  bool store_overflow = false;         // EOverflow when stored into a single
  std::uint32_t single_bits = 0;       // the single stored (when no fault)
};
RealOutcome ReadRealToken(std::span<const std::uint8_t> token);

/// The text of a single written with width 0 and two decimals.
std::string FormatTotal(std::uint32_t single_bits);

}  // namespace reference

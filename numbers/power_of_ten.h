// Scaling by a power of ten, shared by the number reader and the total writer.
#pragma once

#include <cstdint>

#include "arith/float80.h"

namespace numbers {

/// Powers of ten at or beyond this magnitude scale straight to infinity (n > 0)
/// or zero (n < 0), whatever the value.
inline constexpr std::int32_t kPowerOfTenLimit = 5120;

/// value * 10^n, every operation rounded to nearest with a 64-bit significand:
/// with a = |n|, the value is multiplied (n > 0) or divided (n < 0) by
/// 10^(a mod 32), then by 10^(32 ((a div 32) mod 16)) when that is not 10^0,
/// then by 10^(512 (a div 512)) when that is not 10^0.
/// kOverflow when a product leaves the extended range.
/// Ex: (1.5, 2) -> 150
/// Ex: (7, 5120) -> +inf;  (7, -5120) -> 0
/// Ex: (1, 4933) -> kOverflow
arith::Checked<long double> TryScaleByPowerOfTen(long double value, std::int32_t n);

/// TryScaleByPowerOfTen, raising EOverflow where it reports kOverflow.
long double ScaleByPowerOfTen(long double value, std::int32_t n);

}  // namespace numbers

// The floating-point unit's set-up for the whole run (x87 only).
#pragma once

#include <cstdint>

namespace arith {

/// Precision: 64-bit significand; rounding: to nearest; all faults masked,
/// since float80.h detects invalid operation, division by zero and overflow at
/// each operation and reports or raises them itself.
inline constexpr std::uint16_t kControlWord = 0x1332 | 0x003F;

/// Resets the x87 unit and loads kControlWord. Called at start-up.
void SetUpFloatingPoint();

}  // namespace arith

// Number formatting for the console: pure functions that fill a caller's
// buffer and return the text written there.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace numbers {

/// Room for any text of the writers below.
using NumberText = std::array<char, 64>;

/// Decimal, no leading zeros, "-" for negatives, no padding.
/// Ex: 0 -> "0";  -2147483648 -> "-2147483648";  42 -> "42"
std::string_view FormatInteger(std::int32_t value, NumberText& out);

/// A single written with width 0 and two decimals, the way the result line
/// shows the total: fixed form below 2^120, "-" for a set sign bit (also
/// "-0.00"), halves of the last place rounded away from zero on an 18-digit
/// image; from 2^120 up a 10-character scientific form; "+Inf", "-Inf", "Nan".
/// Ex: 0.125f -> "0.13";  99.995f -> "100.00";  -0.001f -> "-0.00"
/// Ex: 2e36f -> " 2.0E+0036";  3.4028235e38f -> " 3.4E+0038"
std::string_view FormatTotal(float value, NumberText& out);

}  // namespace numbers

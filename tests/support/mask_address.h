// The failure report's address masked, so that reports from builds with the
// failing code at different offsets compare byte for byte.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace testing_support {

/// Every " at " followed by eight upper-case hex digits and ".\r\n" has the
/// digits replaced by '#'; nothing else changes.
///   " at 00003776.\r\n"  -> " at ########.\r\n"
///   " at 0000377.\r\n"   -> unchanged (seven digits)
///   " at 0000377a.\r\n"  -> unchanged (the program writes upper case)
/// A loop rather than <regex>, whose code draws -Wmaybe-uninitialized
/// warnings from GCC 12's optimiser in the sanitizer build.
inline std::string MaskAddress(std::string err) {
  constexpr std::string_view kBefore = " at ";
  constexpr std::string_view kAfter = ".\r\n";
  constexpr std::size_t kDigits = 8;
  const auto is_hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
  for (std::size_t at = err.find(kBefore); at != std::string::npos; at = err.find(kBefore, at + 1)) {
    const std::size_t digits = at + kBefore.size();
    if (err.size() < digits + kDigits + kAfter.size()) break;
    const auto first = err.begin() + static_cast<std::ptrdiff_t>(digits);
    if (!std::all_of(first, first + kDigits, is_hex)) continue;
    if (err.compare(digits + kDigits, kAfter.size(), kAfter) != 0) continue;
    err.replace(digits, kDigits, kDigits, '#');
  }
  return err;
}

}  // namespace testing_support

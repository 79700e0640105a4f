// The shape of the lines a pipe's scan takes before their conversion,
// written plainly, line by line: the reference that the scan's bit masks are
// held to, by the unit tests and the fuzz target alike.
#pragma once

#include <cstddef>
#include <string_view>

#include "app/item_scan.h"

namespace testing_support {

/// `line` (its LF included) is a plain decimal of 1 to kScannedDigits bytes
/// (digits, or digits, a point and digits), one space, another with a digit
/// other than 0, then an LF or a CR and an LF.
inline bool OfTheScansShape(std::string_view line) {
  std::size_t at = 0;
  const auto is_digit = [&](std::size_t i) { return i < line.size() && line[i] >= '0' && line[i] <= '9'; };
  const auto decimal = [&](bool weight) {
    const std::size_t from = at;
    bool not_zero = false;
    bool point = false;
    for (; is_digit(at) || (at < line.size() && line[at] == '.'); ++at) {
      if (line[at] == '.') {
        if (point || !is_digit(at - 1) || !is_digit(at + 1)) return false;
        point = true;
      }
      not_zero |= line[at] != '0' && line[at] != '.';
    }
    const std::size_t n = at - from;
    return n >= 1 && n <= app::kScannedDigits && (!weight || not_zero);
  };
  if (!decimal(false) || at == line.size() || line[at++] != ' ' || !decimal(true)) return false;
  if (at < line.size() && line[at] == '\r') ++at;
  return at + 1 == line.size() && line[at] == '\n';
}

}  // namespace testing_support

// Small views the unit tests share: a test's text as the bytes a parser
// reads, and a long double as "%La" shows it, every bit of it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace testing_support {

/// The bytes of `s`, for the parsers' spans; `s` must outlive them.
inline std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

/// `x` in hexadecimal floating point, so that a failing value shows its
/// every significand bit.
inline std::string Hex(long double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%La", x);
  return text;
}

}  // namespace testing_support

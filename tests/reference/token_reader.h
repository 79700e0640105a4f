// A reference for reading standard input: the integer token rules, and the
// token reader as a plain walk over the whole input (no buffer, no refills),
// written from the reading rules alone.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tests/reference/conversions.h"

namespace reference {

struct IntegerOutcome {
  std::int32_t value = 0;  // meaningful only when well formed
  bool well_formed = true;
};

/// One integer token: [sign] decimal digits within the signed 32-bit range,
/// or [sign] hex prefix ("$", "x", "X", "0x", "0X") and hex digits worth at
/// most FFFFFFFF, two's complement, then negated by "-". Empty: 0.
IntegerOutcome ReadIntegerToken(std::span<const std::uint8_t> token);

/// The input as the program sees it: everything before the first 0x1A.
class TokenReaderModel {
 public:
  explicit TokenReaderModel(const std::string& input);

  IntegerOutcome ReadInteger();
  RealOutcome ReadReal();
  void DiscardLine();

 private:
  std::vector<std::uint8_t> Token(std::size_t limit);
  std::vector<std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

}  // namespace reference

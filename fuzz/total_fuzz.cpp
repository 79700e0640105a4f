// The total writer against the exact reference, on arbitrary single bit
// patterns (NaNs, infinities and subnormals included).
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "numbers/number_writer.h"
#include "fuzz/fuzz_support.h"
#include "tests/reference/conversions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::uint32_t bits = 0;
  std::memcpy(&bits, data, sizeof bits);
  numbers::NumberText out;
  const std::string got(numbers::FormatTotal(std::bit_cast<float>(bits), out));
  const std::string expected = reference::FormatTotal(bits);
  if (got != expected) fuzz_support::Fail("total text", got + " instead of " + expected);
  return 0;
}

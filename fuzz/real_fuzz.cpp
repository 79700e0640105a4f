// The real conversion against the exact reference: one token (at most the
// 64 bytes the reader collects) read, scaled and stored into a single.
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "faults/fault.h"
#include "arith/float80.h"
#include "numbers/number_reader.h"
#include "fuzz/fuzz_support.h"
#include "tests/reference/conversions.h"

// Gives the same token to the parser and to the reference and compares them stage by stage:
// overflow while scaling, well-formedness, extended bits, then the stored single. The first
// mismatch aborts through Fail with the token's bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> token(data, std::min(size, numbers::kRealTokenLimit));
  const std::string shown(reinterpret_cast<const char*>(token.data()), token.size());
  const reference::RealOutcome expected = reference::ReadRealToken(token);
  const numbers::RealToken got = numbers::ParseRealToken(token);
  if (got.scale_overflow != expected.scale_overflow) fuzz_support::Fail("EOverflow while scaling", shown);
  // Both sides agree on the overflow here, so the later stages are not compared.
  if (got.scale_overflow) return 0;
  if ((got.error == numbers::TokenError::kNone) != expected.well_formed) fuzz_support::Fail("well-formedness", shown);
  // Malformed tokens get this far too, so the value left after an error must also match. Comparing
  // bytes tells -0 from 0.
  if (std::memcmp(&got.value, expected.extended.data(), expected.extended.size()) != 0) {
    fuzz_support::Fail("extended value", shown);
  }
  try {
    const float stored = arith::StoreSingle(got.value);
    // Fail aborts instead of throwing, so the handler below sees only faults from the store.
    if (expected.store_overflow) fuzz_support::Fail("missing EOverflow at the store", shown);
    if (std::bit_cast<std::uint32_t>(stored) != expected.single_bits) fuzz_support::Fail("single value", shown);
  } catch (const faults::Fault& fault) {
    // A fault passes only as kOverflow, and only where the reference overflows too.
    if (!expected.store_overflow || fault.cls != faults::FaultClass::kOverflow) {
      fuzz_support::Fail("unexpected fault at the store", shown);
    }
  }
  return 0;
}

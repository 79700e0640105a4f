// The floating-point unit's set-up: whatever control word the run starts
// with, long double arithmetic afterwards has a 64-bit significand, rounds
// to nearest and raises no hardware exception.
#include "arith/fpu.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

std::uint16_t LoadedControlWord() {
  std::uint16_t word = 0;
  __asm__ volatile("fnstcw %0" : "=m"(word));
  return word;
}

void LoadControlWord(std::uint16_t word) {
  __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(word));
}

// Words a C runtime or a parent may leave behind.
TEST(SetUpFloatingPoint, LoadsTheControlWordOverWhateverWasThere) {
  const struct {
    const char* name;
    std::uint16_t word;
  } cases[] = {
      {"53-bit precision (a runtime's default)", 0x027F},
      {"24-bit precision, rounding up", 0x087F},
      {"rounding toward zero", 0x0F7F},
      {"exceptions unmasked", 0x0340},
      {"the word itself", arith::kControlWord},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoadControlWord(c.word);
    arith::SetUpFloatingPoint();
    // Bits 6 and 7 are reserved: the unit holds 6 set whatever was loaded.
    const std::uint16_t word = LoadedControlWord() & 0x1F3F;
    EXPECT_EQ(word, arith::kControlWord & 0x1F3F);
    EXPECT_EQ(word & 0x0300, 0x0300) << "precision: 64-bit significand";
    EXPECT_EQ(word & 0x0C00, 0x0000) << "rounding: to nearest";
    EXPECT_EQ(word & 0x003F, 0x003F) << "all exceptions masked";
    // 1 + 2^-60 is exact only with a 64-bit significand. Above 1 the unit in
    // the last place is 2^-63: 1.25 of it rounds down only when rounding is
    // to nearest or down, 1.75 of it rounds up only when to nearest or up.
    volatile long double one = 1.0L;
    volatile long double small = 0x1p-60L;
    EXPECT_NE(one + small, 1.0L);
    volatile long double a_quarter_above = 0x5p-66L;
    volatile long double a_quarter_below = 0x7p-65L;
    EXPECT_EQ(one + a_quarter_above, 1.0L + 0x1p-63L);
    EXPECT_EQ(one + a_quarter_below, 1.0L + 0x1p-62L);
    // Masked: 1 / 0 is an infinity, not a trap.
    volatile long double zero = 0.0L;
    EXPECT_GT(one / zero, 1.0L);
  }
}

}  // namespace

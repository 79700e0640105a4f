// The slow references themselves, held to the rules' own worked examples
// before they are trusted to judge the program's conversions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/reference/conversions.h"
#include "tests/support/bytes.h"

namespace {

using reference::Binary;
using reference::BigUint;

using testing_support::Bytes;

// Holds the exact arithmetic, the token reading and the total formatting to results worked out by
// hand. The ExactBinary tests go straight to Round and RoundedQuotient, the ReferenceReal tests go
// through ReadRealToken, and ReferenceTotal passes the single read by ReadRealToken on to
// FormatTotal. Singles are compared as bit patterns, through this helper or as literals, so a
// wrong sign of zero or a wrong last bit fails.
std::uint32_t Bits(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

TEST(ExactBinary, RoundsTiesToEvenAndCarriesIntoTheExponent) {
  struct Case {
    std::uint64_t significand;
    int bits;
    std::uint64_t expected;  // the rounded value, as an integer
  };
  const Case cases[] = {
      {0b1011, 3, 0b1100},   // 11 -> 12: above the half
      {0b1001, 3, 0b1000},   // 9 -> 8: a tie, to even
      {0b1011'0, 3, 0b1100'0},
      {0b1101, 3, 0b1100},   // 13 -> 12: a tie, to even
      {0b1111, 3, 0b10000},  // 15 -> 16: the carry adds a bit
      {0b111, 3, 0b111},     // exact
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.significand);
    // The exponent limits are far from these small values, so only the significand width affects
    // the result.
    const reference::Format format{c.bits, -1000, 1000};
    const reference::Rounded r = reference::Round(Binary::Integer(c.significand), format);
    EXPECT_FALSE(r.overflow);
    // Compared as numbers, because one value has many forms: 12 is 12 * 2^0 and also 3 * 2^2.
    EXPECT_EQ(reference::Compare(r.value, Binary::Integer(c.expected)), 0);
  }
}

TEST(ExactBinary, QuotientRoundsLikeTheExactValue) {
  // 1/3 to 24 bits: 0xAAAAAB * 2^-25 (the last bit rounds up).
  const reference::Rounded third =
      reference::RoundedQuotient(Binary::Integer(1), Binary::Integer(3), reference::kSingle);
  EXPECT_EQ(reference::SingleBits(false, third.value), Bits(1.0f / 3.0f));
  // 2/3: 0xAAAAAB * 2^-24.
  const reference::Rounded two_thirds =
      reference::RoundedQuotient(Binary::Integer(2), Binary::Integer(3), reference::kSingle);
  // Twice a third has the same significand one exponent higher, so 0x3EAAAAAB becomes 0x3F2AAAAB.
  EXPECT_EQ(reference::SingleBits(false, two_thirds.value), 0x3F2AAAABu);
}

TEST(ExactBinary, SingleRangeEndsAtTwoTo128MinusTwoTo103) {
  // 2^128 - 2^104 is the largest single; halfway to 2^128 rounds up and out.
  BigUint largest = BigUint::PowerOfTen(0);
  // Ten to the power 0 is 1, so the shift makes 2^24.
  largest.ShiftLeft(24);
  largest.Subtract(BigUint(1));  // 2^24 - 1
  const Binary max_single{largest, 104};
  EXPECT_FALSE(reference::Round(max_single, reference::kSingle).overflow);
  // A significand of 25 ones lies midway between 2^24 - 1, which is odd, and 2^24, so the tie
  // carries out of the range.
  const Binary halfway{BigUint((std::uint64_t{1} << 25) - 1), 103};  // 2^128 - 2^103
  EXPECT_TRUE(reference::Round(halfway, reference::kSingle).overflow);
  // This is 2^128 - 3 * 2^102, which is 2^102 below the halfway point; it takes 26 bits to
  // express.
  const Binary below{BigUint((std::uint64_t{1} << 26) - 3), 102};  // just under the halfway
  EXPECT_FALSE(reference::Round(below, reference::kSingle).overflow);
}

TEST(ExactBinary, SubnormalSinglesKeepOnlyTheirOwnBits) {
  // 2^-150 is half the smallest subnormal: a tie, to even (zero); a bit more
  // rounds up to 2^-149.
  EXPECT_TRUE(reference::Round(Binary{BigUint(1), -150}, reference::kSingle).value.IsZero());
  // 3 * 2^-151 is 0.75 of the smallest subnormal, so it rounds up to one unit.
  EXPECT_EQ(reference::SingleBits(false, reference::Round(Binary{BigUint(3), -151}, reference::kSingle).value), 1u);
  // 3 * 2^-150 is 1.5 units, a tie between 1 and 2 that goes to the even 2.
  EXPECT_EQ(reference::SingleBits(false, reference::Round(Binary{BigUint(3), -150}, reference::kSingle).value), 2u);
}

// A malformed token still leaves a value, made of the digits taken so far with neither sign nor
// scale applied: "1.2.3" gives 12, not 1.2, and "-7x" gives 7, not -7.
TEST(ReferenceReal, TokensOfTheRules) {
  struct Case {
    const char* token;
    bool well_formed;
    bool overflow;  // at the store
    float expected;
  };
  const Case cases[] = {
      {".5", true, false, 0.5f},          {"5.", true, false, 5.0f},
      {".", true, false, 0.0f},           {"E5", true, false, 0.0f},
      {"1E+05", true, false, 100000.0f},  {"5.e3", true, false, 5000.0f},
      {"-12.5e1", true, false, -125.0f},  {"1e-5120", true, false, 0.0f},
      {"1e39", true, true, 0},            {"3.4028235e38", true, false, 3.4028235e38f},
      {"1,5", false, false, 1.0f},        {"1.2.3", false, false, 12.0f},
      {"1e", false, false, 1.0f},         {"1e+", false, false, 1.0f},
      {"1d5", false, false, 1.0f},        {"INF", false, false, 0.0f},
      {"-", false, false, 0.0f},          {"-7x", false, false, 7.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    const reference::RealOutcome r = reference::ReadRealToken(Bytes(c.token));
    EXPECT_EQ(r.well_formed, c.well_formed);
    EXPECT_FALSE(r.scale_overflow);
    EXPECT_EQ(r.store_overflow, c.overflow);
    // After a store overflow no single was stored, so the 0 in the table is only a filler.
    if (!c.overflow) {
      EXPECT_EQ(r.single_bits, Bits(c.expected));
    }
  }
}

TEST(ReferenceReal, ExtremeScales) {
  const reference::RealOutcome inf = reference::ReadRealToken(Bytes("-1e5120"));
  // An exponent of 5120 or more gives infinity without a fault, and the sign still applies: the
  // infinity pattern 0x7F800000 with the top bit set.
  EXPECT_EQ(inf.single_bits, 0xFF800000u);
  // The largest extended value is about 1.19e4932, so 1e4933 faults while scaling and 1e4932 does
  // not.
  EXPECT_TRUE(reference::ReadRealToken(Bytes("1e4933")).scale_overflow);
  EXPECT_FALSE(reference::ReadRealToken(Bytes("1e4932")).scale_overflow);
}

// The digits come from the single held, not from the decimal typed. 0.015 is held slightly low and
// gives 0.01, while 0.045 is held slightly high and gives 0.05. 0.125 is held exactly, and its tie
// goes up to 0.13, not to the even 0.12.
TEST(ReferenceTotal, WorkedExamples) {
  struct Case {
    const char* total;
    const char* written;
  };
  const Case cases[] = {
      {"0", "0.00"},          {"0.005", "0.00"},
      {"0.015", "0.01"},      {"0.045", "0.05"},
      {"0.125", "0.13"},      {"1.005", "1.00"},
      {"2.5", "2.50"},        {"99.995", "100.00"},
      {"12.345", "12.35"},    {"-3.7", "-3.70"},
      {"-0.001", "-0.00"},    {"1329227995784915872903807060280344576", " 1.3E+0036"},
      {"2e36", " 2.0E+0036"}, {"1.29e38", " 1.3E+0038"},
      {"3.40282347e38", " 3.4E+0038"},
      // 100000002004087734272 held: 19 significant digits, then zeros.
      {"1e20", "100000002004087734300.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total);
    const reference::RealOutcome held = reference::ReadRealToken(Bytes(c.total));
    // Stops the test here, since after an overflow there would be no stored single to format.
    ASSERT_FALSE(held.store_overflow);
    EXPECT_EQ(reference::FormatTotal(held.single_bits), c.written);
  }
  // Infinities and NaN are given directly as bit patterns, without going through a token.
  EXPECT_EQ(reference::FormatTotal(0x7F800000u), "+Inf");
  EXPECT_EQ(reference::FormatTotal(0xFF800000u), "-Inf");
  EXPECT_EQ(reference::FormatTotal(0x7FC00000u), "Nan");
}

}  // namespace

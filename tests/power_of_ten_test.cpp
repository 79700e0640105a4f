#include "numbers/power_of_ten.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "arith/float80.h"
#include "tests/support/big_uint.h"

namespace {

using arith::Extended;
using numbers::ScaleByPowerOfTen;
using testing_support::BigUint;

// Every table entry is the extended value nearest to its power: a one-step
// scale of 1 must give exactly that, as an exact big integer rounds it.
TEST(PowerOfTen, TableEntriesAreTheNearestExtendedValues) {
  std::vector<int> powers;
  for (int n = 0; n < 32; ++n) powers.push_back(n);
  for (int k = 1; k < 16; ++k) powers.push_back(32 * k);
  for (int k = 1; k < 10; ++k) powers.push_back(512 * k);
  for (int n : powers) {
    SCOPED_TRACE(n);
    std::uint64_t significand;
    int exponent;
    BigUint::PowerOfTen(n).RoundTo64(significand, exponent);
    const Extended got(ScaleByPowerOfTen(1.0L, n));
    EXPECT_EQ(got.Significand(), significand);
    EXPECT_EQ(got.Exponent(), exponent);
    // Dividing by the same entry undoes it exactly for the exact ones.
    if (n <= 27) {
      EXPECT_EQ(ScaleByPowerOfTen(got.Value(), -n), 1.0L);
    }
  }
}

TEST(PowerOfTen, LimitsGiveInfinityAndZeroWhateverTheValue) {
  constexpr long double kInf = std::numeric_limits<long double>::infinity();
  EXPECT_EQ(ScaleByPowerOfTen(0.0L, 5120), kInf);
  EXPECT_EQ(ScaleByPowerOfTen(7.0L, 99999), kInf);
  EXPECT_EQ(ScaleByPowerOfTen(7.0L, -5120), 0.0L);
  EXPECT_EQ(ScaleByPowerOfTen(0.0L, 5119), 0.0L);
  EXPECT_EQ(ScaleByPowerOfTen(3.0L, 0), 3.0L);
  EXPECT_GT(ScaleByPowerOfTen(1.0L, -4940), 0.0L);  // subnormal, no fault
  EXPECT_EQ(ScaleByPowerOfTen(1.0L, -5119), 0.0L);  // below the subnormals
}

// The steps are applied in order, each rounded: 10^33 is 10 x 10^32, so a
// scale by 33 equals the product of the two table entries, rounded once.
TEST(PowerOfTen, StepsMultiplySmallThenMidThenLarge) {
  const long double ten = ScaleByPowerOfTen(1.0L, 1);
  const long double t32 = ScaleByPowerOfTen(1.0L, 32);
  const long double t512 = ScaleByPowerOfTen(1.0L, 512);
  volatile long double expected = ten * t32;
  EXPECT_EQ(ScaleByPowerOfTen(1.0L, 33), expected);
  expected = expected * t512;
  EXPECT_EQ(ScaleByPowerOfTen(1.0L, 545), expected);
  volatile long double divided = 2.0L / ten;
  divided = divided / t32;
  EXPECT_EQ(ScaleByPowerOfTen(2.0L, -33), divided);
}

TEST(PowerOfTen, ProductBeyondTheExtendedRangeIsAnOverflowFault) {
  EXPECT_TRUE(std::isfinite(ScaleByPowerOfTen(1.0L, 4932)));
  for (int n : {4933, 5119}) {
    SCOPED_TRACE(n);
    try {
      ScaleByPowerOfTen(1.0L, n);
      ADD_FAILURE() << "no fault";
    } catch (const faults::Fault& f) {
      EXPECT_EQ(f.cls, faults::FaultClass::kOverflow);
    }
  }
}

}  // namespace

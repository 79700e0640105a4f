// The bit-field views of arith/float80.h at the edges of their formats.
#include "arith/float80.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

using arith::Single;

TEST(Single, FieldsAtTheEdgesOfTheFormat) {
  struct Case {
    const char* name;
    float value;
    bool sign;
    int biased_exponent;
    std::uint32_t fraction;
    bool subnormal_or_zero;
  };
  const Case cases[] = {
      {"zero", 0.0f, false, 0, 0, true},
      {"minus zero", -0.0f, true, 0, 0, true},
      {"least subnormal", std::numeric_limits<float>::denorm_min(), false, 0, 1, true},
      {"largest subnormal, negative", -0x0.fffffep-126f, true, 0, 0x7FFFFF, true},
      {"least normal", std::numeric_limits<float>::min(), false, 1, 0, false},
      {"one", 1.0f, false, Single::kExponentBias, 0, false},
      {"one and a half, negative", -1.5f, true, Single::kExponentBias, 0x400000, false},
      {"largest", std::numeric_limits<float>::max(), false, 254, 0x7FFFFF, false},
      {"minus infinity", -std::numeric_limits<float>::infinity(), true, 255, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Single single(c.value);
    EXPECT_EQ(single.Sign(), c.sign);
    EXPECT_EQ(single.BiasedExponent(), c.biased_exponent);
    EXPECT_EQ(single.Fraction(), c.fraction);
    EXPECT_EQ(single.IsSubnormalOrZero(), c.subnormal_or_zero);
    // The three fields are the whole value.
    EXPECT_EQ((c.sign ? Single::kSignMask : 0) |
                  (static_cast<std::uint32_t>(c.biased_exponent) << Single::kFractionBits) | c.fraction,
              single.Bits());
  }
}

TEST(Single, MasksCoverTheWordOnceEach) {
  EXPECT_EQ(Single::kSignMask | Single::kExponentMask | Single::kFractionMask, 0xFFFFFFFFu);
  EXPECT_EQ(Single::kSignMask & Single::kExponentMask, 0u);
  EXPECT_EQ(Single::kExponentMask & Single::kFractionMask, 0u);
  EXPECT_EQ(Single::kFractionMask + 1, std::uint32_t{1} << Single::kFractionBits);
}

}  // namespace

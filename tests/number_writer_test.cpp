/*
 * Checks, character by character, the text written for single totals and for 32-bit integers. A
 * total has two decimals while its magnitude is below 2^120 and a two-digit scientific form from
 * there on, with words for infinities and NaN. The formatters work in a buffer the caller
 * provides, which the helper for totals hides by copying the result into a string.
 */
#include "numbers/number_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace {

using numbers::FormatInteger;
using numbers::FormatTotal;
using numbers::NumberText;

// The copy is made while the local buffer still exists, so the result may outlive it.
std::string Total(float v) {
  NumberText text;
  return std::string(FormatTotal(v, text));
}

struct TotalCase {
  const char* what;
  float value;
  const char* written;
};

TEST(NumberWriter, WorkedExamples) {
  // Rounding acts on the single actually held, not on the decimal typed: 0.015f is slightly below
  // 0.015 and gives 0.01, while 0.045f is slightly above and gives 0.05. 0.125 is held exactly, a
  // true tie, and goes away from zero to 0.13. In scientific form a blank takes the place of the
  // minus sign.
  const TotalCase cases[] = {
      {"0", 0.0f, "0.00"},
      {"0.005", 0.005f, "0.00"},
      {"0.015", 0.015f, "0.01"},
      {"0.045", 0.045f, "0.05"},
      {"0.125", 0.125f, "0.13"},
      {"1.005", 1.005f, "1.00"},
      {"2.5", 2.5f, "2.50"},
      {"99.995", 99.995f, "100.00"},
      {"12.345", 12.345f, "12.35"},
      {"-3.7", -3.7f, "-3.70"},
      {"-0.001", -0.001f, "-0.00"},
      {"2^120", 0x1p120f, " 1.3E+0036"},
      {"2e36", 2e36f, " 2.0E+0036"},
      {"1.29e38", 1.29e38f, " 1.3E+0038"},
      {"largest single", std::numeric_limits<float>::max(), " 3.4E+0038"},
      {"+inf", std::numeric_limits<float>::infinity(), "+Inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Total(c.value), c.written);
  }
}

TEST(NumberWriter, RoundingAndSignBoundaries) {
  // A carry may lengthen the number (9.996 to 10.00) or raise the exponent (9.96e36 to 1.0E+0037).
  // 1e20f is exactly 100000002004087734272; 19 digits are kept, rounded, and zeros fill the rest.
  const TotalCase cases[] = {
      {"minus zero keeps its sign", -0.0f, "-0.00"},
      {"halfway rounds away from zero", 0.375f, "0.38"},
      {"negative halfway too", -0.375f, "-0.38"},
      {"just below a half", 2.675f, "2.67"},  // held as 2.67499995...
      {"carry through all nines", 9.996f, "10.00"},
      {"below ten unscaled", 9.99f, "9.99"},
      {"ten", 10.0f, "10.00"},
      {"sixteen scales", 16.0f, "16.00"},
      {"integer", 123456.0f, "123456.00"},
      {"tiny subnormal", 0x1p-149f, "0.00"},
      {"-inf", -std::numeric_limits<float>::infinity(), "-Inf"},
      {"negative scientific", -std::numeric_limits<float>::max(), "-3.4E+0038"},
      {"carry out of the first digit", 9.96e36f, " 1.0E+0037"},
      {"only 18 or 19 digits shown", 1e20f, "100000002004087734300.00"},
      {"first digit image position one", 16777216.0f, "16777216.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Total(c.value), c.written);
  }
  NumberText text;
  EXPECT_EQ(FormatTotal(std::numeric_limits<float>::quiet_NaN(), text), "Nan");
}

// The largest single below 2^120 is the last one in fixed form.
TEST(NumberWriter, FixedFormEndsJustBelowTwoToThe120) {
  const float below = std::nextafter(0x1p120f, 0.0f);
  const std::string text = Total(below);
  // 2^120 has 37 digits before the point, and so does the single just below it; the point and two
  // decimals add 3.
  EXPECT_EQ(text.size(), 37u + 3u) << text;
  EXPECT_EQ(text.substr(0, 8), "13292279") << text;
  // Nineteen significant digits come first, so the other 18 of the 37 must be zeros.
  EXPECT_EQ(text.substr(19), std::string(18, '0') + ".00") << text;
  EXPECT_EQ(Total(0x1p120f)[0], ' ');
}

TEST(NumberWriter, Integers) {
  // INT32_MIN has no positive counterpart in 32 bits, so a writer that simply negated its argument
  // would overflow on it.
  const std::pair<std::int32_t, const char*> cases[] = {
      {0, "0"}, {7, "7"}, {-1, "-1"}, {10, "10"},
      {2147483647, "2147483647"}, {INT32_MIN, "-2147483648"},
  };
  for (const auto& [value, written] : cases) {
    NumberText text;
    EXPECT_EQ(FormatInteger(value, text), written);
  }
}

}  // namespace

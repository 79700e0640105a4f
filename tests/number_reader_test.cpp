#include "numbers/number_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "arith/float80.h"

namespace {

using numbers::ParseIntegerToken;
using numbers::ParseRealToken;

std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string Hex(long double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%La", v);
  return buf;
}

struct IntegerCase {
  std::string token;
  bool ok;
  std::int32_t value;
};

TEST(NumberReader, IntegerTokens) {
  const IntegerCase cases[] = {
      {"", true, 0},  // end of input
      {"0", true, 0},
      {"007", true, 7},
      {"+15", true, 15},
      {"-15", true, -15},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"00000000000000000000000000000042", true, 42},
      {"0x1f", true, 31},
      {"0X1F", true, 31},
      {"x1F", true, 31},
      {"X1f", true, 31},
      {"$1F", true, 31},
      {"$FFFFFFFF", true, -1},
      {"-$FFFFFFFF", true, 1},
      {"$80000000", true, INT32_MIN},
      {"-$80000000", true, INT32_MIN},
      {"$7FFFFFFF", true, INT32_MAX},
      {"$000000001", true, 1},
      {"+0x10", true, 16},
      {"-x10", true, -16},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999999999999", false, 0},
      {"$100000000", false, 0},
      {"12abc", false, 0},
      {"1.5", false, 0},
      {"1e3", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"$", false, 0},
      {"0x", false, 0},
      {"-0x", false, 0},
      {"--1", false, 0},
      {"+-1", false, 0},
      {"$$1", false, 0},
      {"0x0x1", false, 0},
      {"$G", false, 0},
      {"1,000", false, 0},
      {"\xC0", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("token \"" + c.token + "\"");
    const auto r = ParseIntegerToken(Bytes(c.token));
    EXPECT_EQ(r.ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(r.value, c.value);
    }
  }
}

struct RealCase {
  std::string token;
  bool ok;
  long double value;
};

constexpr long double kInf = std::numeric_limits<long double>::infinity();

TEST(NumberReader, RealTokens) {
  const RealCase cases[] = {
      {"", true, 0.0L},
      {"0", true, 0.0L},
      {".5", true, 0.5L},
      {"5.", true, 5.0L},
      {".", true, 0.0L},
      {"+.", true, 0.0L},
      {"E5", true, 0.0L},
      {"e-5", true, 0.0L},
      {"1E+05", true, 100000.0L},
      {"5.e3", true, 5000.0L},
      {"-12.5e1", true, -125.0L},
      {"+2.25", true, 2.25L},
      {"0.1", true, 0xC.CCCCCCCCCCCCCCDp-7L},  // 1 / 10, one rounding
      {"1e28", true, 0x8.13F3978F8940984p+90L},  // the nearest extended to 10^28
      {"18446744073709551615", true, 0xF.FFFFFFFFFFFFFFFp+60L},  // 2^64 - 1, still exact
      {"1e5120", true, kInf},
      {"0e5120", true, kInf},
      {"-1e5120", true, -kInf},
      {"1e-5120", true, 0.0L},
      {"1e999999999999", true, kInf},
      {"1e-999999999999", true, 0.0L},
      // Not of the accepted form: the digits met so far, unscaled and unsigned.
      {"1e", false, 1.0L},
      {"1e+", false, 1.0L},
      {"1.2.3", false, 12.0L},
      {"1d5", false, 1.0L},
      {"-1,5", false, 1.0L},
      {"-12.5x", false, 125.0L},
      {"INF", false, 0.0L},
      {"NAN", false, 0.0L},
      {"+", false, 0.0L},
      {"-", false, 0.0L},
      {"1e5x", false, 1.0L},
      {"--1", false, 0.0L},
      {"0x10", false, 0.0L},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("token \"" + c.token + "\"");
    const auto r = ParseRealToken(Bytes(c.token));
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.value, c.value) << Hex(r.value) << " expected " << Hex(c.value);
  }
}

TEST(NumberReader, MinusZeroKeepsItsSign) {
  const auto r = ParseRealToken(Bytes("-0"));
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(std::signbit(r.value));
}

TEST(NumberReader, ScalingBeyondTheExtendedRangeOverflows) {
  for (const std::string& token : {std::string("1e4933"), std::string("1e5119"), std::string(64, '9') + "e5000"}) {
    SCOPED_TRACE(token);
    try {
      ParseRealToken(Bytes(token));
      ADD_FAILURE() << "no fault";
    } catch (const arith::Fault& f) {
      EXPECT_EQ(f.cls, arith::FaultClass::kOverflow);
    }
  }
  EXPECT_TRUE(std::isfinite(ParseRealToken(Bytes("1e4932")).value));
}

struct StoreCase {
  std::string token;
  float single;  // what the store to single gives
};

// The store to single, right at its rounding and overflow boundaries.
TEST(NumberReader, StoredSingleRoundsToNearestEven) {
  const StoreCase cases[] = {
      {"16777217", 16777216.0f},  // halfway: to even
      {"16777219", 16777220.0f},
      {"16777217.000001", 16777218.0f},
      {"3.4028235677973366e38", std::numeric_limits<float>::max()},  // just below the halfway point
      {"1e-45", 0x1p-149f},
      {"0.71e-45", 0x1p-149f},
      {"0.7e-45", 0.0f},
      {"1e5120", std::numeric_limits<float>::infinity()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    const auto r = ParseRealToken(Bytes(c.token));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(arith::StoreSingle(r.value), c.single);
  }
}

TEST(NumberReader, StoreBeyondTheSingleRangeOverflows) {
  for (const std::string token : {"3.4028235677973367e38", "1e39", "-1e39"}) {
    SCOPED_TRACE(token);
    const auto r = ParseRealToken(Bytes(token));
    ASSERT_TRUE(r.ok);
    try {
      arith::StoreSingle(r.value);
      ADD_FAILURE() << "no fault";
    } catch (const arith::Fault& f) {
      EXPECT_EQ(f.cls, arith::FaultClass::kOverflow);
    }
  }
}

}  // namespace

/*
 * Tokens written out in tables go through the integer reader, the real reader and the shortcut for
 * plain decimals, and each outcome is compared with an expected error, value or length. The
 * readers report a bad token in the result they return, so one loop can run good and bad tokens
 * alike. The last two tests carry a parsed extended value on into the store to single, where
 * rounding happens and where a value out of range raises a fault. No state is shared between the
 * tests, so they can run in any order.
 */
#include "numbers/number_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "arith/float80.h"
#include "tests/support/bytes.h"

namespace {

using numbers::ParseIntegerToken;
using numbers::ParseRealToken;

using testing_support::Bytes;

using testing_support::Hex;

using numbers::TokenError;

// Errors are compared by name so that a failure prints kOutOfRange and not a bare number. The
// switch has no default, which lets a compiler warn when an enumerator is added without a name
// here.
std::string Name(TokenError e) {
  switch (e) {
    case TokenError::kNone: return "kNone";
    case TokenError::kSignWithoutDigits: return "kSignWithoutDigits";
    case TokenError::kNoDigitsAfterPrefix: return "kNoDigitsAfterPrefix";
    case TokenError::kOutOfRange: return "kOutOfRange";
    case TokenError::kExponentWithoutDigits: return "kExponentWithoutDigits";
    case TokenError::kBadCharacter: return "kBadCharacter";
  }
  // Reached only by a value outside the cases above; the number keeps two such values distinct in
  // a comparison.
  return "TokenError " + std::to_string(static_cast<int>(e));
}

struct IntegerCase {
  std::string token;
  TokenError error;
  std::int32_t value;  // when kNone
};

TEST(NumberReader, IntegerTokens) {
  // Decimal digits must fit the signed 32-bit range, sign included, while hexadecimal digits may
  // fill all 32 bits and are taken as a bit pattern. So $FFFFFFFF is -1, and a minus then negates
  // it to 1; negating $80000000 wraps round to INT32_MIN again. Leading zeros do not count towards
  // the size: $000000001 has nine digits and is 1, but $100000000 needs a 33rd bit and is out of
  // range.
  const IntegerCase cases[] = {
      {"", TokenError::kNone, 0},  // end of input
      {"0", TokenError::kNone, 0},
      {"007", TokenError::kNone, 7},
      {"+15", TokenError::kNone, 15},
      {"-15", TokenError::kNone, -15},
      {"2147483647", TokenError::kNone, 2147483647},
      {"-2147483648", TokenError::kNone, INT32_MIN},
      {"00000000000000000000000000000042", TokenError::kNone, 42},
      {"0x1f", TokenError::kNone, 31},
      {"0X1F", TokenError::kNone, 31},
      {"x1F", TokenError::kNone, 31},
      {"X1f", TokenError::kNone, 31},
      {"$1F", TokenError::kNone, 31},
      {"$FFFFFFFF", TokenError::kNone, -1},
      {"-$FFFFFFFF", TokenError::kNone, 1},
      {"$80000000", TokenError::kNone, INT32_MIN},
      {"-$80000000", TokenError::kNone, INT32_MIN},
      {"$7FFFFFFF", TokenError::kNone, INT32_MAX},
      {"$000000001", TokenError::kNone, 1},
      {"+0x10", TokenError::kNone, 16},
      {"-x10", TokenError::kNone, -16},
      {"+", TokenError::kSignWithoutDigits, 0},
      {"-", TokenError::kSignWithoutDigits, 0},
      {"$", TokenError::kNoDigitsAfterPrefix, 0},
      {"0x", TokenError::kNoDigitsAfterPrefix, 0},
      {"-0x", TokenError::kNoDigitsAfterPrefix, 0},
      {"+X", TokenError::kNoDigitsAfterPrefix, 0},
      {"2147483648", TokenError::kOutOfRange, 0},
      {"-2147483649", TokenError::kOutOfRange, 0},
      {"99999999999999999999", TokenError::kOutOfRange, 0},
      {"$100000000", TokenError::kOutOfRange, 0},
      {"12abc", TokenError::kBadCharacter, 0},
      {"1.5", TokenError::kBadCharacter, 0},
      {"1e3", TokenError::kBadCharacter, 0},
      {"--1", TokenError::kBadCharacter, 0},
      {"+-1", TokenError::kBadCharacter, 0},
      {"$$1", TokenError::kBadCharacter, 0},
      {"0x0x1", TokenError::kBadCharacter, 0},
      {"$G", TokenError::kBadCharacter, 0},
      {"1,000", TokenError::kBadCharacter, 0},
      {"\xC0", TokenError::kBadCharacter, 0},
      {"1 2", TokenError::kBadCharacter, 0},  // a blank is no digit either
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("token \"" + c.token + "\"");
    const auto r = ParseIntegerToken(Bytes(c.token));
    EXPECT_EQ(Name(r.error), Name(c.error));
    // On an error the value is not compared, so the 0 in those rows promises nothing about what
    // the reader leaves there.
    if (c.error == TokenError::kNone) {
      EXPECT_EQ(r.value, c.value);
    }
  }
}

struct RealCase {
  std::string token;
  TokenError error;
  long double value;  // on an error, the partial number
};

// Expected where the written exponent reaches 5120, whatever the digits before it: even 0e5120
// gives infinity.
constexpr long double kInf = std::numeric_limits<long double>::infinity();

TEST(NumberReader, RealTokens) {
  // A number may lack digits before or after its point, or have none at all: "." and "E5" read as
  // 0. The exponent is stricter, and a bare "e" is an error. On an error the digits are gathered
  // as a whole number with point and sign ignored, so "-2.5E-" leaves 25, not -2.5.
  const RealCase cases[] = {
      {"", TokenError::kNone, 0.0L},
      {"0", TokenError::kNone, 0.0L},
      {".5", TokenError::kNone, 0.5L},
      {"5.", TokenError::kNone, 5.0L},
      {".", TokenError::kNone, 0.0L},
      {"+.", TokenError::kNone, 0.0L},
      {"E5", TokenError::kNone, 0.0L},
      {"e-5", TokenError::kNone, 0.0L},
      {"-e5", TokenError::kNone, 0.0L},
      {"1E+05", TokenError::kNone, 100000.0L},
      {"5.e3", TokenError::kNone, 5000.0L},
      {"-12.5e1", TokenError::kNone, -125.0L},
      {"+2.25", TokenError::kNone, 2.25L},
      {"0.1", TokenError::kNone, 0xC.CCCCCCCCCCCCCCDp-7L},  // 1 / 10, one rounding
      {"1e28", TokenError::kNone, 0x8.13F3978F8940984p+90L},  // the nearest extended to 10^28
      {"18446744073709551615", TokenError::kNone, 0xF.FFFFFFFFFFFFFFFp+60L},  // 2^64 - 1, still exact
      {"9223372036854775808", TokenError::kNone, 0x8p+60L},  // 2^63: 19 digits, past the signed range
      {"1e5120", TokenError::kNone, kInf},
      {"0e5120", TokenError::kNone, kInf},
      {"-1e5120", TokenError::kNone, -kInf},
      {"1e-5120", TokenError::kNone, 0.0L},
      {"1e999999999999", TokenError::kNone, kInf},
      {"1e-999999999999", TokenError::kNone, 0.0L},
      // Not of the accepted form: the digits met so far, unscaled and unsigned.
      {"+", TokenError::kSignWithoutDigits, 0.0L},
      {"-", TokenError::kSignWithoutDigits, 0.0L},
      {"1e", TokenError::kExponentWithoutDigits, 1.0L},
      {"1e+", TokenError::kExponentWithoutDigits, 1.0L},
      {"-2.5E-", TokenError::kExponentWithoutDigits, 25.0L},
      {"1.5e+-3", TokenError::kExponentWithoutDigits, 15.0L},
      {"e", TokenError::kExponentWithoutDigits, 0.0L},
      {"1.2.3", TokenError::kBadCharacter, 12.0L},
      {"1d5", TokenError::kBadCharacter, 1.0L},
      {"-1,5", TokenError::kBadCharacter, 1.0L},
      {"-12.5x", TokenError::kBadCharacter, 125.0L},
      {"INF", TokenError::kBadCharacter, 0.0L},
      {"NAN", TokenError::kBadCharacter, 0.0L},
      {"1e5x", TokenError::kBadCharacter, 1.0L},
      {"--1", TokenError::kBadCharacter, 0.0L},
      {"0x10", TokenError::kBadCharacter, 0.0L},
      {"-7 8", TokenError::kBadCharacter, 7.0L},  // a plain decimal, but not the whole token
      {"99999999999999999999x", TokenError::kBadCharacter, 0xA.D78EBC5AC62p+63L},  // 20 nines: 10^20, rounded
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("token \"" + c.token + "\"");
    const auto r = ParseRealToken(Bytes(c.token));
    EXPECT_EQ(Name(r.error), Name(c.error));
    // Unlike the integer test, this compares the value on errors too, which pins the partial
    // number. The == takes -0 and 0 as equal, so the sign of a zero needs its own test.
    EXPECT_EQ(r.value, c.value) << Hex(r.value) << " expected " << Hex(c.value);
  }
}

// The shortcut for plain decimals, at the ends of its form, takes only a
// token that ends where it is told.
TEST(NumberReader, PlainDecimals) {
  using numbers::PlainDecimalEnd;
  struct Case {
    std::string bytes;
    PlainDecimalEnd end;
    // Counts the token's own bytes, sign and point included but not the blank after it: "12.5 7"
    // gives 4.
    std::size_t size;  // 0: left to the general way
    long double value;
  };
  // The form ends at 19 digits, which always fit 64 unsigned bits. The limit is on the count, not
  // the value: 1844674407370955161.5 has digits equal to 2^64 - 1, yet its 20 digits send it to
  // the general way. Sign and point are not digits, so a size of 20 can still be accepted.
  const Case cases[] = {
      {"12.5 7", PlainDecimalEnd::kBlank, 4, 12.5L},
      {"-.5 ", PlainDecimalEnd::kBlank, 3, -0.5L},
      {"7\r\n", PlainDecimalEnd::kBlank, 1, 7.0L},
      {"+3.\t", PlainDecimalEnd::kBlank, 3, 3.0L},
      {"0\x01", PlainDecimalEnd::kBlank, 1, 0.0L},
      {"5\x1A", PlainDecimalEnd::kBlank, 1, 5.0L},  // 0x1A ends the input, and so a token
      {"9999999999999999999 ", PlainDecimalEnd::kBlank, 19, 0x8.AC7230489E7FFFFp+60L},  // exact
      {"999999999999999999.9\n", PlainDecimalEnd::kBlank, 20, 0xD.E0B6B3A763FFFFEp+56L},  // one rounding
      {"-9223372036854775808 ", PlainDecimalEnd::kBlank, 20, -0x8p+60L},  // 2^63, past the signed range
      {"-.5", PlainDecimalEnd::kEndOfBytes, 3, -0.5L},
      {"12.5", PlainDecimalEnd::kBlank, 0, 0},  // it may go on beyond the bytes
      {"12.5 7", PlainDecimalEnd::kEndOfBytes, 0, 0},  // not the whole token
      {"1844674407370955161.5", PlainDecimalEnd::kEndOfBytes, 0, 0},  // 20 digits
      {"12345678901234567890 ", PlainDecimalEnd::kBlank, 0, 0},
      {"1e5 ", PlainDecimalEnd::kBlank, 0, 0},
      {"1e5", PlainDecimalEnd::kEndOfBytes, 0, 0},
      {"1,5", PlainDecimalEnd::kEndOfBytes, 0, 0},
      {"1.2.3", PlainDecimalEnd::kEndOfBytes, 0, 0},
      {"5\xE9 ", PlainDecimalEnd::kBlank, 0, 0},
      {". ", PlainDecimalEnd::kBlank, 0, 0},  // read as 0, but the general way's
      {"-", PlainDecimalEnd::kEndOfBytes, 0, 0},
      {"+. ", PlainDecimalEnd::kBlank, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("bytes \"" + c.bytes + "\"" + (c.end == PlainDecimalEnd::kBlank ? " to a blank" : " whole"));
    // A marker that no row expects as a result, so a write to it on a refused token shows up
    // below.
    long double value = -1;
    const std::size_t size = numbers::ParsePlainDecimal(Bytes(c.bytes), value, c.end);
    ASSERT_EQ(size, c.size);
    const long double expected = size == 0 ? -1 : c.value;  // untouched when left to the general way
    // Compares the 10 bytes that hold an x87 extended number; the rest of a long double is padding
    // with no set content. Bytes also tell -0 from 0, which == would not.
    EXPECT_EQ(std::memcmp(&value, &expected, 10), 0) << Hex(value) << " expected " << Hex(expected);
  }
}

TEST(NumberReader, MinusZeroKeepsItsSign) {
  const auto r = ParseRealToken(Bytes("-0"));
  ASSERT_EQ(Name(r.error), "kNone");
  // The sign bit is tested directly because -0 == 0 holds.
  EXPECT_TRUE(std::signbit(r.value));
}

// Scaling overflow is a field of its own: a well-formed token, never error 106,
// and nothing thrown, so a bulk parser may try any token.
TEST(NumberReader, ScalingBeyondTheExtendedRangeIsReportedNotRaised) {
  // The largest extended number is about 1.19e4932, so 1e4933 is just past it. The 64 nines come
  // to nearly 10^5064 although the written exponent is only 5000. The elements are spelled as
  // std::string because the list needs a single type and the last one is a concatenation.
  for (const std::string& token : {std::string("1e4933"), std::string("-1e5119"), std::string(64, '9') + "e5000"}) {
    SCOPED_TRACE(token);
    const auto r = ParseRealToken(Bytes(token));
    EXPECT_EQ(Name(r.error), "kNone");
    EXPECT_TRUE(r.scale_overflow);
  }
  // 1e5120 is infinite and 1e-5120 is zero by the rule for large exponents, not by scaling, so
  // neither sets the flag.
  for (const std::string token : {"1e4932", "1e5120", "1e-5120", "1.5"}) {
    SCOPED_TRACE(token);
    const auto r = ParseRealToken(Bytes(token));
    EXPECT_FALSE(r.scale_overflow);
  }
  // A clear flag does not prove a finite value, as 1e5120 shows, so the last power of ten in range
  // is checked for itself.
  EXPECT_TRUE(std::isfinite(ParseRealToken(Bytes("1e4932")).value));
}

struct StoreCase {
  std::string token;
  float single;  // what the store to single gives
};

// The store to single, right at its rounding and overflow boundaries.
TEST(NumberReader, StoredSingleRoundsToNearestEven) {
  // Singles are 2 apart from 2^24 on, so 16777217 and 16777219 lie halfway and go to the neighbour
  // with the even significand, down and up; the slightest excess tips 16777217.000001 upwards. The
  // smallest single is 2^-149, about 1.4013e-45, and half of it is about 0.70065e-45: 0.71e-45
  // rounds up to it and 0.7e-45 falls to 0. A value already infinite is stored as infinity without
  // a fault.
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
    ASSERT_EQ(Name(r.error), "kNone");
    EXPECT_EQ(arith::StoreSingle(r.value), c.single);
  }
}

TEST(NumberReader, StoreBeyondTheSingleRangeOverflows) {
  // The first token lies just above the halfway point between the largest single and 2^128, one
  // unit in its last digit from the one that still rounds down to the largest single.
  for (const std::string token : {"3.4028235677973367e38", "1e39", "-1e39"}) {
    SCOPED_TRACE(token);
    const auto r = ParseRealToken(Bytes(token));
    // The token itself must parse without error, so that the overflow belongs to the store and not
    // to the reader.
    ASSERT_EQ(Name(r.error), "kNone");
    try {
      arith::StoreSingle(r.value);
      // Reached only if the store returns; without it a missing fault would let the test pass.
      ADD_FAILURE() << "no fault";
    } catch (const faults::Fault& f) {
      EXPECT_EQ(f.cls, faults::FaultClass::kOverflow);
    }
  }
}

}  // namespace

// ParseRealToken against a plain conversion kept here as the reference: every
// digit accumulated by an extended multiply-by-ten and add, then one
// ScaleByPowerOfTen, the sign last. The program's conversion takes shortcuts
// (64-bit integer digits, one division for plain decimals); on every token
// they must give the same bits, the same verdict and the same fault.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "arith/fault.h"
#include "numbers/number_reader.h"
#include "numbers/power_of_ten.h"

namespace {

using numbers::ParseRealToken;
using numbers::RealToken;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

RealToken PlainParseReal(const std::string& token) {
  if (token.empty()) return {0.0L, true};
  long double number = 0;
  const auto add = [&number](char c) {
    number = number * 10.0L;
    number = number + static_cast<long double>(c - '0');
  };
  std::size_t i = 0;
  const std::size_t n = token.size();
  bool negative = false;
  if (token[0] == '+' || token[0] == '-') {
    negative = token[0] == '-';
    ++i;
    if (i == n) return {number, false};
  }
  for (; i < n && IsDigit(token[i]); ++i) add(token[i]);
  std::int32_t fraction_digits = 0;
  if (i < n && token[i] == '.') {
    for (++i; i < n && IsDigit(token[i]); ++i) {
      add(token[i]);
      ++fraction_digits;
    }
  }
  std::int32_t exponent = 0;
  if (i < n && (token[i] == 'E' || token[i] == 'e')) {
    ++i;
    bool exponent_negative = false;
    if (i < n && (token[i] == '+' || token[i] == '-')) {
      exponent_negative = token[i] == '-';
      ++i;
    }
    if (i == n || !IsDigit(token[i])) return {number, false};
    for (; i < n && IsDigit(token[i]); ++i) {
      if (exponent < 1'000'000) exponent = exponent * 10 + (token[i] - '0');
    }
    if (exponent_negative) exponent = -exponent;
  }
  if (i != n) return {number, false};
  long double value = numbers::ScaleByPowerOfTen(number, exponent - fraction_digits);
  if (negative) value = -value;
  return {value, true};
}

/// The outcome as text: the value's exact bits, the verdict, or the fault.
template <typename Parse>
std::string Outcome(Parse parse, const std::string& token) {
  try {
    const RealToken t = parse(token);
    char text[80];
    std::snprintf(text, sizeof text, "%La %s", t.value, t.ok ? "ok" : "bad");
    // %La cannot tell -0 from 0 on every library; the sign bit can.
    return std::string(text) + (std::signbit(t.value) ? " -" : " +");
  } catch (const arith::Fault& fault) {
    return "fault " + std::to_string(static_cast<int>(fault.cls));
  }
}

RealToken Program(const std::string& token) {
  return ParseRealToken({reinterpret_cast<const std::uint8_t*>(token.data()), token.size()});
}

void ExpectSameAsPlain(const std::string& token) {
  SCOPED_TRACE("token \"" + token + "\"");
  ASSERT_EQ(Outcome(Program, token), Outcome(PlainParseReal, token));
}

TEST(RealTokenReference, BoundariesOfTheShortcuts) {
  const std::vector<std::string> tokens = {
      "0", "-0", "+0", "-0.0", ".", "-.", "+.", "-", "+", "5.", ".5", "-.5", "00000000000000000000000001",
      // 18, 19 and 20 digits, around 2^63 and 2^64, with the point moved along.
      "999999999999999999", "9999999999999999999", "99999999999999999999", "9223372036854775807",
      "9223372036854775808", "18446744073709551615", "18446744073709551616", "1844674407370955161.5",
      "1.8446744073709551615", "0.9999999999999999999", "0.99999999999999999999", "-9223372036854775808.",
      "1844674407370955161", "18446744073709551609", "18446744073709551610",
      // Digits beyond the 64-bit significand, halfway and around it.
      "36893488147419103231", "36893488147419103232", "36893488147419103233", "1.00000000000000000005",
      "0.1", "0.2", "0.3", "123.456", "3.4028236e38", "340282356779733661637539395458142568448",
      // Scales, exponents and their limits.
      "1e5120", "1e-5120", "1e4932", "1e4933", "1.5e-4950", "5.e3", "E5", "e", "1e", "1e+", "1E+05",
      "1e-0", "12.5e-1", "0.0000000000000000001", "1e999999999999", "1e-999999999999",
      // Malformed ones, whose partial numbers are delivered.
      "1,5", "1.2.3", "1d5", "INF", "NAN", "--1", "+-1", "12abc", "1e5x", "1.5e+-3", "\xE9", "1:", "/5",
      "5/", "12345678:9", "1234567.89012345:", "-0x10", "1.5\xB5",
  };
  for (const std::string& token : tokens) ExpectSameAsPlain(token);
}

TEST(RealTokenReference, PlainDecimalsStraightFromTheBuffer) {
  struct Case {
    std::string bytes;
    std::size_t size;  // 0: left to the general way
  };
  const std::vector<Case> cases = {
      {"12.5 7", 4}, {"-.5", 3}, {"7\r\n", 1}, {"+3.\t", 3}, {"0\x01", 1}, {"9999999999999999999 ", 19},
      {"999999999999999999.9\n", 20}, {"1844674407370955161.5\n", 0}, {"1e5 ", 0}, {"1,5", 0}, {".", 0}, {"-", 0}, {"+. ", 0},
      {"12345678901234567890", 0}, {"1.2.3", 0}, {"5\xE9", 0}, {"5\x1A", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("bytes \"" + c.bytes + "\"");
    long double value = -1;
    const std::size_t size =
        numbers::ParsePlainDecimal({reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()}, value);
    ASSERT_EQ(size, c.size);
    if (size == 0) {
      EXPECT_EQ(value, -1);
      continue;
    }
    const std::string token = c.bytes.substr(0, size);
    const RealToken t = Program(token);
    EXPECT_TRUE(t.ok);
    EXPECT_EQ(std::memcmp(&value, &t.value, 10), 0) << Outcome(PlainParseReal, token);
  }
}

// The digits of each token vary around the 19-digit bound of the integer
// shortcut; the point and exponent are placed at random, and now and then a
// stray byte makes the token malformed.
TEST(RealTokenReference, GeneratedTokens) {
  std::mt19937_64 rng(42);
  const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // Neighbours of the digits and of the point among them, and high bytes.
  const std::string strays = ".eE+-,x$/:;@\x7f\x80\xB5\xE9\xF9";
  for (int run = 0; run < 1'000'000; ++run) {
    std::string token;
    if (pick(0, 3) == 0) token += pick(0, 1) == 0 ? '-' : '+';
    const int digits = pick(0, 3) == 0 ? pick(0, 64) : pick(15, 22);
    const int point = pick(0, 2) == 0 ? -1 : pick(0, digits);
    const bool nines = pick(0, 7) == 0;  // runs of 9s round up at every bound
    for (int k = 0; k < digits; ++k) {
      if (k == point) token += '.';
      token += nines ? '9' : static_cast<char>('0' + pick(0, 9));
    }
    if (point == digits) token += '.';
    if (pick(0, 5) == 0) {
      token += pick(0, 1) == 0 ? 'e' : 'E';
      if (pick(0, 1) == 0) token += pick(0, 1) == 0 ? '-' : '+';
      token += std::to_string(pick(0, 40));
    }
    if (pick(0, 30) == 0) token.insert(static_cast<std::size_t>(pick(0, static_cast<int>(token.size()))), 1,
                                       strays[static_cast<std::size_t>(pick(0, static_cast<int>(strays.size()) - 1))]);
    if (token.size() > numbers::kRealTokenLimit) token.resize(numbers::kRealTokenLimit);
    ExpectSameAsPlain(token);
    if (HasFatalFailure()) return;
  }
}

}  // namespace

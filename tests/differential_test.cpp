// The program's number conversions against the slow exact references, on
// many generated tokens and single bit patterns, boundaries first.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "console/fault_names.h"
#include "faults/fault.h"
#include "arith/float80.h"
#include "numbers/number_reader.h"
#include "numbers/number_writer.h"
#include "console/io_result.h"
#include "console/text_input.h"
#include "tests/reference/conversions.h"
#include "tests/reference/reader_trace.h"
#include "tests/reference/token_reader.h"
#include "tests/support/fake_console.h"
#include "tests/support/bytes.h"

namespace {

using reference::BigUint;
using reference::ModelTrace;
using reference::ProgramTrace;
using reference::ReadOp;

using testing_support::Bytes;

// An x87 extended value has ten significant bytes, while a long double takes up more room. The
// rest is padding with unspecified content, so only the first ten bytes are copied and compared.
std::array<std::uint8_t, 10> ExtendedOf(long double x) {
  std::array<std::uint8_t, 10> bytes{};
  std::memcpy(bytes.data(), &x, bytes.size());
  return bytes;
}

// Reads `token` as the program does and checks every outcome against the
// reference: well-formedness, the extended value or its fault, the single.
void ExpectRealMatches(const std::string& token) {
  SCOPED_TRACE("token \"" + token + "\"");
  const reference::RealOutcome expected = reference::ReadRealToken(Bytes(token));
  const numbers::RealToken got = numbers::ParseRealToken(Bytes(token));
  // An ASSERT here leaves only this helper, not the test that called it, so the loops in the tests
  // ask HasFailure() themselves before going on.
  ASSERT_EQ(got.scale_overflow, expected.scale_overflow) << "EOverflow while scaling";
  // After an overflow while scaling there is no value to compare. The token must then carry no
  // syntax error as well, and the check ends here.
  if (got.scale_overflow) {
    EXPECT_EQ(got.error, numbers::TokenError::kNone);
    return;
  }
  // This is an EXPECT, so a wrong verdict on the syntax doesn't hide the value. The comparisons
  // below run for malformed tokens too, because both sides deliver the number read so far.
  EXPECT_EQ(got.error == numbers::TokenError::kNone, expected.well_formed) << "error " << static_cast<int>(got.error);
  const auto got_bytes = ExtendedOf(got.value);
  // Comparing bytes tells -0 from +0, which == on the values would not, and holds every bit of the
  // 64-bit significand.
  ASSERT_EQ(reference::TraceHex(got_bytes), reference::TraceHex(expected.extended)) << "value read " << std::hexfloat << got.value;
  try {
    // The second rounding, from 64 bits of significand to 24. StoreSingle either returns or
    // throws, and each way out is checked against store_overflow, so a missing fault fails the
    // test just as an unexpected one does.
    const float stored = arith::StoreSingle(got.value);
    EXPECT_FALSE(expected.store_overflow) << "expected EOverflow at the store";
    EXPECT_EQ(std::bit_cast<std::uint32_t>(stored), expected.single_bits) << std::hexfloat << stored;
  } catch (const faults::Fault& fault) {
    EXPECT_TRUE(expected.store_overflow) << "unexpected fault " << console::FaultClassName(fault.cls);
    EXPECT_EQ(fault.cls, faults::FaultClass::kOverflow);
  }
}

// Takes the bit pattern instead of a float, so that callers can step through neighbouring singles
// by integer arithmetic and reach infinities, NaNs and both zeros. The trace names the pattern in
// hex for a failing case.
void ExpectTotalMatches(std::uint32_t bits) {
  char trace[32];
  std::snprintf(trace, sizeof trace, "single 0x%08X", bits);
  SCOPED_TRACE(trace);
  numbers::NumberText out;
  const std::string_view got = numbers::FormatTotal(std::bit_cast<float>(bits), out);
  EXPECT_EQ(std::string(got), reference::FormatTotal(bits));
}

// ---- Token generation -------------------------------------------------------

std::string Digits(std::mt19937_64& rng, int count) {
  std::string s;
  // Style 0 is all nines, which carry through every digit when rounded up. Style 1 is one random
  // digit followed by zeros, such as "700" for a count of 3. The other two of the four styles are
  // random digits throughout.
  const int style = static_cast<int>(rng() % 4);
  for (int i = 0; i < count; ++i) {
    if (style == 0) s += '9';
    else if (style == 1 && i > 0) s += '0';
    else s += static_cast<char>('0' + rng() % 10);
  }
  return s;
}

// Three draws in four give 0 to 3, the fourth gives 0 to `most` inclusive. Zero is a normal
// result, so a token may lack its digits before or after the point. `most` must not be negative,
// since most + 1 is the divisor.
int SmallCount(std::mt19937_64& rng, int most) {
  // Mostly short, now and then long.
  return rng() % 4 == 0 ? static_cast<int>(rng() % (most + 1)) : static_cast<int>(rng() % 4);
}

std::string Exponent(std::mt19937_64& rng) {
  // Magnitudes only. The draw below adds -1, 0 or 1, so the sole negative exponent from this table
  // is -1. Larger negative ones come from the other two cases, -60 to 60 and -5200 to 5199.
  static const int kNear[] = {0, 1, 5, 17, 18, 19, 20, 27, 28, 31, 32, 33, 37, 38, 39, 44, 45, 46, 63, 64,
                              308, 309, 511, 512, 513, 4930, 4931, 4932, 4933, 4950, 4951, 4952, 4965,
                              5119, 5120, 5121, 9999, 65536};
  int e = 0;
  switch (rng() % 3) {
    case 0: e = static_cast<int>(rng() % 121) - 60; break;
    case 1: e = kNear[rng() % std::size(kNear)] + static_cast<int>(rng() % 3) - 1; break;
    default: e = static_cast<int>(rng() % 10400) - 5200; break;
  }
  std::string s(1, rng() % 2 ? 'E' : 'e');
  if (e < 0) s += '-';
  else if (rng() % 3 == 0) s += '+';
  // One time in four, up to two leading zeros go before the digits, so 7 can come out as "E+007".
  s += std::string(rng() % 4 == 0 ? rng() % 3 : 0, '0');
  s += std::to_string(e < 0 ? -e : e);
  return s;
}

std::string WellFormedToken(std::mt19937_64& rng) {
  std::string t;
  switch (rng() % 3) {
    case 0: t += '-'; break;
    case 1: if (rng() % 4 == 0) t += '+'; break;
    default: break;
  }
  // Both digit runs may be empty, so the result can be "", "." or just an exponent such as "E5".
  t += Digits(rng, SmallCount(rng, 30));
  if (rng() % 2) t += '.' + Digits(rng, SmallCount(rng, 30));
  if (rng() % 2) t += Exponent(rng);
  if (t == "-" || t == "+") t += '0';
  // The cut to the limit can fall inside the exponent and leave a token ending in "e" or "e-".
  // That does no harm, because ExpectRealMatches takes the verdict from the reference and doesn't
  // presume a well-formed token.
  return t.substr(0, numbers::kRealTokenLimit);
}

std::string Mutated(std::mt19937_64& rng, std::string t) {
  static const char kBytes[] = ",.eE+-xX$d 1\x80";
  // The position may be one past the last character. Nothing can be overwritten there, so the byte
  // is then appended by the insert branch.
  const std::size_t at = t.empty() ? 0 : rng() % (t.size() + 1);
  // The -1 leaves out the literal's terminating zero, so a NUL byte is never drawn.
  const char c = kBytes[rng() % (sizeof kBytes - 1)];
  if (rng() % 2 && !t.empty() && at < t.size()) t[at] = c;
  else t.insert(t.begin() + static_cast<std::ptrdiff_t>(at), c);
  return t;
}

// The exact decimal of odd * 2^power.
std::string ExactDecimal(std::uint64_t odd, int power) {
  BigUint n(odd);
  int point = 0;  // digits after the point
  if (power >= 0) {
    n.ShiftLeft(power);
  } else {
    // odd / 2^k equals odd * 5^k / 10^k, so k multiplications by 5 give the digits exactly and the
    // point goes k places from the right. For 3 * 2^-2 that is 3 * 25 = 75 with point = 2.
    for (int i = 0; i < -power; ++i) n.MultiplyAdd(5, 0);
    point = -power;
  }
  std::string digits;
  while (!n.IsZero()) digits.insert(digits.begin(), static_cast<char>('0' + n.DivideSmall(10)));
  if (point == 0) return digits;
  // Zeros are added until one digit stands before the point: "75" with point = 2 gets 2 + 1 - 2 =
  // 1 zero, becomes "075" and then "0.75".
  if (static_cast<int>(digits.size()) <= point) digits.insert(0, static_cast<std::size_t>(point) + 1 - digits.size(), '0');
  digits.insert(digits.end() - point, '.');
  return digits;
}

// ---- Reading ----------------------------------------------------------------

TEST(RealDifferential, TokensOfTheRulesAndTheirNeighbours) {
  // Several entries come in pairs around a rounding bound. 3.4028235677973366e38 and
  // 3.4028235677973367e38 lie just below and just above the midpoint between the largest single
  // and 2^128. 7e-46 and 7.1e-46 lie on either side of half the smallest single, about 7.006e-46.
  const char* const tokens[] = {
      "", "0", "-0", "+0", ".", "-.", "+.", "E5", "e-5", ".e1", "5.", ".5", "1E+05", "5.e3", "1e", "1e+", "1.2.3",
      "1d5", "INF", "NAN", "1,5", "-", "+", "--1", "+-1", "1e5120", "-1e5120", "0e5120", "1e-5120", "1e5119",
      "1e-5119", "1e4932", "1e4933", "1.18973149535723176502e4932", "1.18973149535723176508e4932",
      "1e-4951", "1e-4952", "3.6451995318824746e-4951", "1e39", "1e38", "3.4028235e38", "3.40282356e38",
      "3.4028235677973366e38", "3.4028235677973367e38", "3.40282357e38", "1.4e-45", "7e-46", "7.1e-46",
      "1.1754943508222875e-38", "1.1754942e-38", "18446744073709551615", "18446744073709551616",
      "18446744073709551625", "99999999999999999999999999999999999999999999999999999999999999",
      "0.000000000000000000000000000000000000000000000000000000000001", "1e2147483647", "1e-2147483648",
      "1e99999999999999999999", "1e-99999999999999999999", "9999999999999999999999e-9999999999",
      "123456789012345678901234567890123456789012345678901234567890123x", "1e10x", "12abc",
  };
  for (const char* t : tokens) ExpectRealMatches(t);
}

TEST(RealDifferential, GeneratedTokens) {
  // The seed is fixed and the standard defines this engine's sequence, so a failing token comes up
  // again on the next run.
  std::mt19937_64 rng(20261222);
  for (int i = 0; i < 40000; ++i) {
    std::string t = WellFormedToken(rng);
    if (rng() % 8 == 0) t = Mutated(rng, t);
    ExpectRealMatches(t);
    if (HasFatalFailure() || HasFailure()) return;  // one token is enough to look at
  }
}

// The shortcuts of the conversion: digits in a 64-bit integer up to 2^64, a
// signed conversion below 10^18, one division for a plain decimal of up to 19
// digits. Each bound with its neighbours, the point moved along.
TEST(RealDifferential, BoundariesOfTheShortcuts) {
  // 1844674407370955161.5 has the digits of 2^64 - 1 with a point among them. 36893488147419103231
  // is 2^65 - 1, one bit too long for the significand. 340282356779733661637539395458142568448 is
  // 2^128 - 2^103, exactly halfway between the largest single and 2^128.
  const char* const tokens[] = {
      "-0.0", "-.", "+.", "-.5", "00000000000000000000000001",
      // 18, 19 and 20 digits, around 2^63 and 2^64.
      "999999999999999999", "9999999999999999999", "99999999999999999999", "9223372036854775807",
      "9223372036854775808", "18446744073709551615", "18446744073709551616", "1844674407370955161.5",
      "1.8446744073709551615", "0.9999999999999999999", "0.99999999999999999999", "-9223372036854775808.",
      "1844674407370955161", "18446744073709551609", "18446744073709551610", "999999999999999999.9",
      // Digits beyond the 64-bit significand, halfway and around it.
      "36893488147419103231", "36893488147419103232", "36893488147419103233", "1.00000000000000000005",
      "0.1", "0.2", "0.3", "123.456", "3.4028236e38", "340282356779733661637539395458142568448",
      // Scales and exponents.
      "1.5e-4950", "e", "1e-0", "12.5e-1", "0.0000000000000000001", "1e999999999999", "1e-999999999999",
      // Malformed ones, whose partial numbers are delivered.
      "1.5e+-3", "\xE9", "1:", "/5", "5/", "12345678:9", "1234567.89012345:", "-0x10", "1.5\xB5", "1e5x", "1 2", "-7\t",
  };
  for (const char* t : tokens) ExpectRealMatches(t);
}

// Digits around the 19-digit bound of the shortcuts, the point and the
// exponent placed at random, now and then a stray byte that makes the token
// malformed.
TEST(RealDifferential, TokensAroundTheNineteenDigitBound) {
  std::mt19937_64 rng(42);
  // Both bounds are inclusive, unlike rng() % n. The engine is captured by reference so that each
  // draw advances the same sequence; a copy would repeat its numbers.
  const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // Neighbours of the digits and of the point among them, and high bytes.
  const std::string strays = ".eE+-,x$/:;@\x7f\x80\xB5\xE9\xF9";
  for (int run = 0; run < 100'000; ++run) {
    std::string token;
    if (pick(0, 3) == 0) token += pick(0, 1) == 0 ? '-' : '+';
    // One run in four takes any length from 0 to 64, the others stay at 15 to 22, close to the
    // bound on both sides.
    const int digits = pick(0, 3) == 0 ? pick(0, 64) : pick(15, 22);
    const int point = pick(0, 2) == 0 ? -1 : pick(0, digits);
    const bool nines = pick(0, 7) == 0;  // runs of 9s round up at every bound
    for (int k = 0; k < digits; ++k) {
      if (k == point) token += '.';
      token += nines ? '9' : static_cast<char>('0' + pick(0, 9));
    }
    // The loop stops before k reaches `digits`, so a point after the last digit, as in "12.", has
    // to be added here. With no digits at all this yields a lone ".".
    if (point == digits) token += '.';
    if (pick(0, 5) == 0) {
      token += pick(0, 1) == 0 ? 'e' : 'E';
      if (pick(0, 1) == 0) token += pick(0, 1) == 0 ? '-' : '+';
      token += std::to_string(pick(0, 40));
    }
    if (pick(0, 30) == 0) token.insert(static_cast<std::size_t>(pick(0, static_cast<int>(token.size()))), 1,
                                       strays[static_cast<std::size_t>(pick(0, static_cast<int>(strays.size()) - 1))]);
    // The sign, point, exponent and stray byte come on top of up to 64 digits, so the token is cut
    // back to the longest one the parser is given here.
    if (token.size() > numbers::kRealTokenLimit) token.resize(numbers::kRealTokenLimit);
    ExpectRealMatches(token);
    if (HasFailure()) return;  // one token is enough to look at
  }
}

// The plain decimals the input converts where they lie in its buffer, ended
// by a blank there, against the exact reading of the token alone.
TEST(RealDifferential, PlainDecimalsInTheBuffer) {
  std::mt19937_64 rng(19);
  const char* const blanks[] = {" ", "\t", "\r\n", "\n", "\x01"};
  for (int run = 0; run < 20'000; ++run) {
    std::string token = rng() % 4 == 0 ? (rng() % 2 ? "-" : "+") : "";
    const int digits = 1 + static_cast<int>(rng() % 20);
    const int point = rng() % 3 == 0 ? -1 : static_cast<int>(rng() % (digits + 1));
    const bool nines = rng() % 8 == 0;
    for (int k = 0; k < digits; ++k) {
      if (k == point) token += '.';
      token += nines ? '9' : static_cast<char>('0' + rng() % 10);
    }
    if (point == digits) token += '.';
    // The 7 after the blank shows whether the conversion stops in time. For "12.5" and "\r\n" the
    // buffer is "12.5\r\n7", and the size returned must be 4, without the blank.
    const std::string bytes = token + blanks[rng() % std::size(blanks)] + "7";
    SCOPED_TRACE("bytes \"" + bytes + "\"");
    long double value = 0;
    const std::size_t size = numbers::ParsePlainDecimal(Bytes(bytes), value, numbers::PlainDecimalEnd::kBlank);
    if (size == 0) continue;  // left to the general way, which the tests above hold
    ASSERT_EQ(size, token.size());
    const reference::RealOutcome expected = reference::ReadRealToken(Bytes(token));
    ASSERT_TRUE(expected.well_formed);
    ASSERT_EQ(reference::TraceHex(ExtendedOf(value)), reference::TraceHex(expected.extended)) << std::hexfloat << value;
  }
}

TEST(RealDifferential, HalfwayBetweenSinglesAndJustAside) {
  // The exact midpoint between two neighbouring singles, written in decimal,
  // then nudged just above and just below: the rounding to 64 bits and then to
  // 24 must fall the way the exact steps say.
  std::mt19937_64 rng(7);
  for (int i = 0; i < 3000; ++i) {
    // Setting bit 23 gives a full 24-bit significand, 2^23 to 2^24 - 1, as a normal single has.
    const std::uint64_t significand = (std::uint64_t{1} << 23) | (rng() & 0x7FFFFF);
    const int power = static_cast<int>(rng() % 60) - 30;  // of the significand's last bit
    // Halfway to the next single is (s + 1/2) * 2^power, which is (2s + 1) * 2^(power - 1). With s
    // = 8388608 and power = 0 that is 16777217 / 2 = 8388608.5.
    const std::string mid = ExactDecimal(2 * significand + 1, power - 1);
    // Leaves room for the four digits appended below; without it the cut to the limit could drop
    // the very digit that lifts the token above the midpoint.
    if (mid.size() > numbers::kRealTokenLimit - 4) continue;
    ExpectRealMatches(mid);
    const std::string above = mid.find('.') == std::string::npos ? mid + ".0001" : mid + "0001";
    ExpectRealMatches(above.substr(0, numbers::kRealTokenLimit));
    // A midpoint with a fraction ends in 5, because its digits are an odd number times a power of
    // 5. Dropping that digit gives a value slightly below: 8388608.5 becomes "8388608.".
    ExpectRealMatches(mid.substr(0, mid.size() - 1));
    if (HasFailure()) return;
  }
}

// ---- Writing ----------------------------------------------------------------

TEST(TotalDifferential, EveryExponentWithEdgeFractions) {
  const std::uint32_t fractions[] = {0, 1, 2, 0x3FFFFF, 0x400000, 0x400001, 0x7FFFFE, 0x7FFFFF, 0x123456, 0x6B5E2C};
  // Field 0 covers the zeros and the subnormals, field 255 the infinities and NaNs, so the writer
  // is held to the reference on these too.
  for (std::uint32_t field = 0; field <= 255; ++field) {
    for (std::uint32_t f : fractions) {
      for (std::uint32_t sign : {0u, 0x80000000u}) ExpectTotalMatches(sign | field << 23 | f);
    }
    if (HasFailure()) return;
  }
}

TEST(TotalDifferential, AroundTwoDecimalRoundingPoints) {
  // Singles next to c + 0.005 for c in hundredths, at every magnitude of the
  // fixed form.
  std::mt19937_64 rng(11);
  for (int i = 0; i < 6000; ++i) {
    const int digits = 1 + static_cast<int>(rng() % 20);
    std::string t = std::to_string(rng() % 10);
    for (int d = 1; d < digits; ++d) t += static_cast<char>('0' + rng() % 10);
    t += '.' + std::to_string(rng() % 10) + std::to_string(rng() % 10) + "5";
    const std::uint32_t bits = reference::ReadRealToken(Bytes(t)).single_bits;
    // Adding to the bit pattern of a positive single steps to its neighbours. A negative delta
    // wraps in 32 bits and so subtracts: adding 0xFFFFFFFE is the same as taking away 2. The
    // smallest token, 0.005, is far enough from zero to stay positive.
    for (int delta = -2; delta <= 2; ++delta) ExpectTotalMatches(bits + static_cast<std::uint32_t>(delta));
    if (HasFailure()) return;
  }
}

TEST(TotalDifferential, AroundPowersOfTenAndTheScientificForm) {
  for (int k = -45; k <= 38; ++k) {
    for (const char* lead : {"1", "9.995", "9.95", "9.5", "1.5", "2.5"}) {
      const std::string t = std::string(lead) + "e" + std::to_string(k);
      const reference::RealOutcome r = reference::ReadRealToken(Bytes(t));
      // 9.5e38 and the leads above it exceed the largest single, so they have no bit pattern to
      // start from.
      if (r.store_overflow) continue;
      // At the lowest powers the steps can pass zero: 1e-45 is stored as pattern 1, and 1 - 3
      // wraps to 0xFFFFFFFE, a NaN with the sign set. It is compared like any other pattern.
      for (int delta = -3; delta <= 3; ++delta) ExpectTotalMatches(r.single_bits + static_cast<std::uint32_t>(delta));
    }
    if (HasFailure()) return;
  }
  // 2^120 is the first value written in scientific form.
  for (std::uint32_t b = ((127u + 120u) << 23) - 3; b <= ((127u + 120u) << 23) + 3; ++b) ExpectTotalMatches(b);
}

TEST(TotalDifferential, RandomBitPatterns) {
  std::mt19937_64 rng(3);
  for (int i = 0; i < 60000; ++i) {
    ExpectTotalMatches(static_cast<std::uint32_t>(rng()));
    if (HasFailure()) return;
  }
}

// ---- The token reader ---------------------------------------------------------

const char* const kReaderTokens[] = {
    "0", "7", "-1", "+5", "007", "2147483647", "2147483648", "-2147483648", "-2147483649", "$1F", "x1F",
    "X1f", "0x1f", "0X1F", "$FFFFFFFF", "-$FFFFFFFF", "$100000000", "-0x80000000", "$", "0x", "+", "-",
    "--1", "12abc", "1.5", "1e3", ".5", "5.", ".", "E5", "1E+05", "5.e3", "1e", "1e+", "1.2.3", "1,5",
    "1d5", "INF", "NAN", "1e39", "1e5120", "1e4933", "-1e-5120", "\x80\xff", "\xc0\xe1",
};
// The empty entry joins two tokens into one, so "7" and "-1" are read as "7-1".
const char* const kReaderSeparators[] = {" ", "  ", "\t", "\n", "\r\n", "\r", "\r\r\n", "\n\n", "\x01", "\x1f",
                                         "\x7f", "\x1a", " \r", ""};

std::string ReaderInput(std::mt19937_64& rng) {
  std::string s;
  const std::size_t n = rng() % 16;
  for (std::size_t i = 0; i < n; ++i) {
    switch (rng() % 8) {
      case 0: s += std::string(20 + rng() % 60, static_cast<char>('0' + rng() % 10)); break;  // past a limit
      // Added as a char, since a string literal would end at the NUL and add nothing.
      case 1: s += '\0'; break;
      default: s += kReaderTokens[rng() % std::size(kReaderTokens)]; break;
    }
    // A 0x1A is rare, so that most inputs run on past it.
    const char* sep = kReaderSeparators[rng() % std::size(kReaderSeparators)];
    if (*sep == '\x1a' && rng() % 4 != 0) sep = " ";
    s += sep;
  }
  return s;
}

std::vector<testing_support::FakeInput::Chunk> RandomRefills(const std::string& input, std::mt19937_64& rng) {
  std::vector<testing_support::FakeInput::Chunk> chunks;
  for (std::size_t at = 0; at < input.size();) {
    // A refill holds 1 to 7 bytes or 1 to 200, with even odds, and never none. The min cuts the
    // last one, so the chunks joined together are exactly the input. An empty input gives no
    // chunks.
    const std::size_t n = std::min(input.size() - at, 1 + static_cast<std::size_t>(rng() % (rng() % 2 ? 7 : 200)));
    chunks.push_back({input.substr(at, n)});
    at += n;
  }
  return chunks;
}

TEST(TokenReaderDifferential, GeneratedInputsInRandomRefills) {
  std::mt19937_64 rng(128);
  for (int i = 0; i < 4000; ++i) {
    const std::string input = ReaderInput(rng);
    std::vector<ReadOp> ops(1 + rng() % 24);
    for (ReadOp& op : ops) op = static_cast<ReadOp>(rng() % 3);
    testing_support::FakeInput device(RandomRefills(input, rng));
    SCOPED_TRACE("input \"" + input + "\"");
    // The model gets the input whole, the program gets it in pieces. Equal traces therefore also
    // show that a token or a line end split between two refills reads the same as an unsplit one.
    ASSERT_EQ(ProgramTrace(device, ops), ModelTrace(input, ops));
  }
}

TEST(TokenReaderDifferential, IntegerTokens) {
  std::mt19937_64 rng(32);
  std::vector<std::string> tokens(std::begin(kReaderTokens), std::end(kReaderTokens));
  for (int i = 0; i < 20000; ++i) {
    std::string t;
    if (rng() % 2) t += "+-"[rng() % 2];
    if (rng() % 3 == 0) t += std::vector<std::string>{"$", "x", "X", "0x", "0X"}[rng() % 5];
    const std::size_t n = rng() % 12;
    // Three draws in four are decimal digits. The fourth picks from all 25 characters, which
    // brings in hex digits of both cases and the misplaced "x", "g" and "-".
    for (std::size_t k = 0; k < n; ++k) t += "0123456789abcdefABCDEFxg-"[rng() % (rng() % 4 ? 10 : 25)];
    tokens.push_back(t.substr(0, numbers::kIntegerTokenLimit));
  }
  for (const std::string& t : tokens) {
    SCOPED_TRACE("token \"" + t + "\"");
    const reference::IntegerOutcome expected = reference::ReadIntegerToken(Bytes(t));
    const numbers::IntegerToken got = numbers::ParseIntegerToken(Bytes(t));
    ASSERT_EQ(got.error == numbers::TokenError::kNone, expected.well_formed) << "error " << static_cast<int>(got.error);
    // The values are compared only for well-formed tokens; for a malformed one the test holds the
    // program to the error alone.
    if (expected.well_formed) {
      ASSERT_EQ(got.value, expected.value);
    }
  }
}

}  // namespace

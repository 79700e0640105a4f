// The parser of common item lines: pure, over read-ahead bytes.
#include "app/item_lines.h"

#include <algorithm>
#include <bit>

#include "arith/float80.h"
#include "faults/invariant.h"
#include "numbers/number_reader.h"
#include "numbers/reading_rules.h"

namespace app {

namespace {

// kHandOver: the item goes to the sequential reader.
enum class LineStep { kDone, kEndOfBytes, kHandOver };

// Skips blanks from `at`; kEndOfBytes when none is left.
LineStep SkipBlanksBefore(std::span<const std::uint8_t> bytes, std::size_t& at) {
  // Most tokens follow no blank, or one: the rule is asked only about blanks.
  if (at < bytes.size() && bytes[at] > numbers::kLastBlank) return LineStep::kDone;
  at += numbers::SkipBlanks(bytes.subspan(at));
  return at == bytes.size() ? LineStep::kEndOfBytes : LineStep::kDone;
}

// One real token at `at` (not a blank), as ReadReal converts it, stored to
// single. The byte after the token must be in `bytes`: only then has the
// token certainly ended, as the sequential reader sees it.
LineStep ReadValue(std::span<const std::uint8_t> bytes, std::size_t& at, float& stored) {
  const std::span<const std::uint8_t> rest = bytes.subspan(at);
  long double value;
  std::size_t size = numbers::ParsePlainDecimal(rest, value, numbers::PlainDecimalEnd::kBlank);
  if (size == 0) {
    const numbers::TokenScan scan = numbers::ScanToken(rest, numbers::kRealTokenLimit);
    if (scan.end == numbers::TokenEnd::kLimit) return LineStep::kHandOver;
    if (scan.end == numbers::TokenEnd::kOpen) return LineStep::kEndOfBytes;
    size = scan.size;
    const numbers::RealToken token = numbers::ParseRealToken(rest.first(size));
    if (token.error != numbers::TokenError::kNone || token.scale_overflow) return LineStep::kHandOver;
    value = token.value;
  }
  const arith::Checked<float> single = arith::TryStoreSingle(value);
  if (single.check != arith::Check::kOk) return LineStep::kHandOver;
  stored = single.value;
  at += size;
  return LineStep::kDone;
}

// The item of a stored value and weight, as the item statement makes it,
// and what its division and the store of its ratio met.
struct MadeItem {
  knapsack::TItem item;
  arith::Check check;
};

[[gnu::always_inline]] inline MadeItem MakeItem(float value, float weight) {
  const arith::Checked<long double> quotient = arith::TryDivide(value, weight);
  const arith::Checked<double> ratio = arith::TryStoreDouble(quotient.value);
  return {{value, weight, ratio.value}, quotient.check == arith::Check::kOk ? ratio.check : quotient.check};
}

// Field by field: a copy of the whole item would read back, in one load,
// the stores that just made it, and wait for them.
[[gnu::always_inline]] inline void Put(const knapsack::TItem& made, knapsack::TItem& item) {
  item.Value = made.Value;
  item.Weight = made.Weight;
  item.Ratio = made.Ratio;
}

// One whole item from `at`; `at` moves past its LF only when it is kDone.
// An item whose conversion, store or division would fault is kHandOver: the
// sequential reader meets that fault, at its own step.
LineStep ReadItemLine(std::span<const std::uint8_t> bytes, std::size_t& at, knapsack::TItem& item) {
  std::size_t p = at;
  float value = 0;
  float weight = 0;
  for (float* target : {&value, &weight}) {
    if (const LineStep s = SkipBlanksBefore(bytes, p); s != LineStep::kDone) return s;
    if (const LineStep s = ReadValue(bytes, p, *target); s != LineStep::kDone) return s;
  }
  // The rest of the line, up to its LF; a CR before it changes nothing.
  const numbers::LineScan line = numbers::ScanRestOfLine(bytes.subspan(p));
  if (line.end != numbers::LineEnd::kLf) return LineStep::kEndOfBytes;
  const MadeItem made = MakeItem(value, weight);
  if (made.check != arith::Check::kOk) return LineStep::kHandOver;
  Put(made.item, item);
  at = p + line.size;
  return LineStep::kDone;
}

// ---- The commonest lines, eight bytes at a time ----
//
// Most lines are two plain decimals without a sign, one space between them
// and LF or CR LF after them. Looking at such a line byte by byte for every
// rule the general way knows took half the parse; here its digits are found
// and added up eight bytes at a time, and the line then converts exactly as
// the general way converts it (PlainDecimalValue, the same stores and the
// same division). A line of any other shape, or one that would fault, is
// left to the general way, so the quick way decides nothing but "this line
// is of the common shape".

// A run of decimal digits read from 8 bytes: how many lead (0 to 8) and the
// integer they make.
struct DigitRun {
  int count;
  std::uint64_t value;
};

[[gnu::always_inline]] inline DigitRun LeadingDigits(const std::uint8_t* p) {
  // The first byte lowest, whatever the machine's byte order (one load on
  // the little-endian ones).
  std::uint64_t w = 0;
  for (int k = 0; k < 8; ++k) w |= std::uint64_t{p[k]} << (8 * k);
  // The high bit of each byte that is not a digit: below '0' (the
  // subtraction borrows), above '9' (the addition reaches 0x80) or from
  // 0x80 on. A borrow or carry crosses only out of such a byte, so the
  // lowest one marked is the first byte that is not a digit.
  const std::uint64_t not_digit =
      ((w - 0x3030303030303030u) | (w + 0x4646464646464646u) | w) & 0x8080808080808080u;
  const int count = not_digit == 0 ? 8 : std::countr_zero(not_digit) / 8;
  if (count == 0) return {0, 0};
  // The digits' values moved to the top, as if led by zeros, then added up
  // in pairs, fours and eights (the first byte is the most significant).
  std::uint64_t d = (w - 0x3030303030303030u) << (8 * (8 - count));
  d = (d * 10 + (d >> 8)) & 0x00FF00FF00FF00FFu;
  d = (d * 100 + (d >> 16)) & 0x0000FFFF0000FFFFu;
  d = (d * 10000 + (d >> 32)) & 0xFFFFFFFFu;
  return {count, d};
}

// 10^0 to 10^16: a run's scale, 16 digits at most.
constexpr std::uint64_t kPowersOfTen[17] = {1,
                                            10,
                                            100,
                                            1000,
                                            10000,
                                            100000,
                                            1000000,
                                            10000000,
                                            100000000,
                                            1000000000,
                                            10000000000,
                                            100000000000,
                                            1000000000000,
                                            10000000000000,
                                            100000000000000,
                                            1000000000000000,
                                            10000000000000000};

// The digits from `p`, reading 16 bytes: 16 means the run may go on.
[[gnu::always_inline]] inline DigitRun DigitsFrom(const std::uint8_t* p) {
  const DigitRun first = LeadingDigits(p);
  if (first.count < 8) return first;
  const DigitRun second = LeadingDigits(p + 8);
  return {8 + second.count, first.value * kPowersOfTen[second.count] + second.value};
}

// The bytes the quick way may read from a line's start, all of which must
// be in the span. A run reads 16 bytes from where it starts, and a token
// goes on only while its digits are 19 at most: the value, with its point,
// ends by the 20th byte and its space is the 21st at the latest; the
// weight's whole part, 15 digits at most, reads from there to the 37th, its
// point is the 37th at the latest, and its fraction's run reads up to the
// 53rd. A weight that is taken ends with its CR LF by the 43rd.
constexpr std::size_t kQuickLineReach = 53;

// A plain decimal at `p` without a sign: digits, or digits, a point and
// digits, 19 digits at most; `end` is where it ends. False for any other
// token start.
[[gnu::always_inline]] inline bool PlainDigitsAt(const std::uint8_t* p, numbers::PlainDecimalDigits& digits,
                                                 const std::uint8_t*& end) {
  const DigitRun whole = DigitsFrom(p);
  if (whole.count == 0 || whole.count == 16) return false;
  end = p + whole.count;
  digits = {whole.value, whole.count, 0};
  if (*end != '.') return true;
  const DigitRun fraction = DigitsFrom(end + 1);
  if (fraction.count == 0 || whole.count + fraction.count > numbers::plain_decimal::kExactDigits) return false;
  digits = {whole.value * kPowersOfTen[fraction.count] + fraction.value, whole.count + fraction.count,
            fraction.count};
  end += 1 + fraction.count;
  return true;
}

// The item of a common line at `p`, whose kQuickLineReach bytes are all in
// the span; `size` is then the line's length through its LF. False for a
// line of any other shape, or one whose item would fault.
[[gnu::always_inline]] inline bool ReadCommonLine(const std::uint8_t* p, std::size_t& size, knapsack::TItem& item) {
  numbers::PlainDecimalDigits value_digits;
  numbers::PlainDecimalDigits weight_digits;
  const std::uint8_t* end;
  if (!PlainDigitsAt(p, value_digits, end) || *end != ' ') return false;
  if (!PlainDigitsAt(end + 1, weight_digits, end)) return false;
  if (*end == '\r') ++end;
  if (*end != '\n') return false;
  // A weight of zeros alone is zero, and its division faults: the general
  // way meets that. Any other line of the shape converts without a fault:
  // 19 digits at most make a value below 10^19 and a weight of at least
  // 10^-19, both well inside the single range, and their quotient, below
  // 10^38, inside the double's. So the checks are not asked here (a release
  // build drops them); the test builds still make sure.
  if (weight_digits.number == 0) return false;
  const arith::Checked<float> value = arith::TryStoreSingle(numbers::PlainDecimalValue(value_digits));
  const arith::Checked<float> weight = arith::TryStoreSingle(numbers::PlainDecimalValue(weight_digits));
  const MadeItem made = MakeItem(value.value, weight.value);
  KNAPSACK_INVARIANT(value.check == arith::Check::kOk && weight.check == arith::Check::kOk &&
                         made.check == arith::Check::kOk,
                     "a common item line that faults");
  Put(made.item, item);
  size = static_cast<std::size_t>(end + 1 - p);
  return true;
}

}  // namespace

LinesResult ParseItemLines(std::span<const std::uint8_t> bytes, knapsack::TItem* items, std::uint32_t* ends,
                           std::size_t limit, std::uint32_t ends_from) noexcept {
  KNAPSACK_INVARIANT(numbers::FindEndOfFileMark(bytes) == bytes.size(), "an end mark among item lines");
  LinesResult result{0, 0, LinesStop::kLimit};
  std::size_t at = 0;
  while (result.items < limit) {
    std::size_t size;
    if (bytes.size() - at >= kQuickLineReach && ReadCommonLine(bytes.data() + at, size, items[result.items])) {
      at += size;
    } else if (const LineStep step = ReadItemLine(bytes, at, items[result.items]); step != LineStep::kDone) {
      result.stop = step == LineStep::kEndOfBytes ? LinesStop::kEndOfBytes : LinesStop::kUnusual;
      break;
    }
    result.least_weight = std::min(result.least_weight, items[result.items].Weight);
    ends[result.items++] = ends_from + static_cast<std::uint32_t>(at);
    result.consumed = at;
  }
  return result;
}

}  // namespace app

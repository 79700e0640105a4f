// The parser of common item lines: pure, over read-ahead bytes.
#include "app/item_lines.h"

#include <algorithm>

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
  const arith::Checked<long double> quotient = arith::TryDivide(value, weight);
  if (quotient.check != arith::Check::kOk) return LineStep::kHandOver;
  const arith::Checked<double> ratio = arith::TryStoreDouble(quotient.value);
  if (ratio.check != arith::Check::kOk) return LineStep::kHandOver;
  item.Value = value;
  item.Weight = weight;
  item.Ratio = ratio.value;
  at = p + line.size;
  return LineStep::kDone;
}

}  // namespace

LinesResult ParseItemLines(std::span<const std::uint8_t> bytes, knapsack::TItem* items, std::uint32_t* ends,
                           std::size_t limit) noexcept {
  KNAPSACK_INVARIANT(numbers::FindEndOfFileMark(bytes) == bytes.size(), "an end mark among item lines");
  LinesResult result{0, 0, LinesStop::kLimit};
  std::size_t at = 0;
  while (result.items < limit) {
    const LineStep step = ReadItemLine(bytes, at, items[result.items]);
    if (step != LineStep::kDone) {
      result.stop = step == LineStep::kEndOfBytes ? LinesStop::kEndOfBytes : LinesStop::kUnusual;
      break;
    }
    result.least_weight = std::min(result.least_weight, items[result.items].Weight);
    ends[result.items++] = static_cast<std::uint32_t>(at);
    result.consumed = at;
  }
  return result;
}

}  // namespace app

// Standard input's reading rules over the window its sources fill: blanks,
// tokens and the discarding of the rest of a line.
#include "console/text_input.h"

#include <cstring>

#include "console/io_result.h"
#include "faults/fault.h"
#include "faults/invariant.h"
#include "numbers/number_reader.h"

namespace console {

int TextInput::Refill() {
  if (window_.end_state == End::kFinal) return kEnd;
  if (window_.end_state == End::kMark) {
    window_.end_state = End::kFinal;
    return kEnd;
  }
  return window_.source->Refill();
}

std::span<const std::uint8_t> TextInput::ReadAheadBytes() {
  if (window_.end_state == End::kFinal) return {};
  return window_.source->AheadBytes();
}

void TextInput::CheckServed(std::size_t ahead) const {
  KNAPSACK_INVARIANT(window_.next <= window_.end, "the input's position past the bytes it has");
  KNAPSACK_INVARIANT(ahead <= ServableAhead(), "input served past the bytes taken from the pipe as they were seen");
  (void)ahead;
}

int TextInput::PeekPastBlanks() {
  for (;;) {
    if (Peek() == kEnd) return kEnd;
    window_.next += numbers::SkipBlanks(Window());
    if (window_.next != window_.end) return window_.data[window_.next];
  }
}

std::span<const std::uint8_t> TextInput::CollectToken(std::size_t limit) {
  const int c = PeekPastBlanks();
  if (c == kEnd) return {};
  const std::uint8_t* token = window_.data + window_.next;
  const numbers::TokenScan scan = numbers::ScanToken(Window(), limit);
  window_.next += scan.size;
  if (scan.end != numbers::TokenEnd::kOpen) return {token, scan.size};
  // The token runs to the end of the window: the next byte needs a refill.
  std::memcpy(token_.data(), token, scan.size);
  return CollectTokenAcrossRefills(scan.size, limit);
}

// Precondition: size < limit. At the limit the next byte is not looked at:
// it may not have arrived.
std::span<const std::uint8_t> TextInput::CollectTokenAcrossRefills(std::size_t size, std::size_t limit) {
  while (Peek() != kEnd) {
    const numbers::TokenScan scan = numbers::ScanToken(Window(), limit - size);
    std::memcpy(token_.data() + size, window_.data + window_.next, scan.size);
    size += scan.size;
    window_.next += scan.size;
    if (scan.end != numbers::TokenEnd::kOpen) break;
  }
  return {token_.data(), size};
}

std::int32_t TextInput::ReadInteger() {
  const numbers::IntegerToken t = numbers::ParseIntegerToken(CollectToken(numbers::kIntegerTokenLimit));
  if (t.error != numbers::TokenError::kNone) SetIoResult(kInvalidNumber);
  return t.value;
}

long double TextInput::ReadReal() {
  const int c = PeekPastBlanks();
  if (c == kEnd) return 0.0L;
  if (plain_decimal_shortcut_) {
    // A plain decimal whose ending blank is in the window is converted where it
    // lies (it is shorter than the token limit); one that runs to the end of
    // the window may go on after the next refill.
    long double value;
    const std::size_t size = numbers::ParsePlainDecimal(Window(), value, numbers::PlainDecimalEnd::kBlank);
    if (size != 0) {
      window_.next += size;
      return value;
    }
  }
  const numbers::RealToken t = numbers::ParseRealToken(CollectToken(numbers::kRealTokenLimit));
  if (t.scale_overflow) faults::RaiseFault(faults::FaultClass::kOverflow);
  if (t.error != numbers::TokenError::kNone) SetIoResult(kInvalidNumber);
  return t.value;
}

void TextInput::DiscardLine() {
  while (Peek() != kEnd) {
    const numbers::LineScan scan = numbers::ScanRestOfLine(Window());
    window_.next += scan.size;
    if (scan.end == numbers::LineEnd::kLf) return;
    // A CR that the input ends after ends the line; an LF after it is its own.
    if (scan.end == numbers::LineEnd::kOpenAfterCr && Peek() == kEnd) return;
  }
}

}  // namespace console

/*
 * Walks over the whole input, cuts it into tokens and turns integer tokens into 32-bit values;
 * real tokens go on to ReadRealToken. Token skips blanks and control bytes and takes bytes up to
 * the next of these or a length limit. The reads and DiscardLine move one shared position forward,
 * so the order of calls decides what each one sees. Once the input is used up, tokens are empty,
 * and an empty integer token counts as a well-formed 0.
 */
#include "tests/reference/token_reader.h"

namespace reference {

namespace {

constexpr std::uint8_t kEndMark = 0x1A;
// A longer token is split, not refused: 40 digits give a token of 32, and the other 8 start the
// next one.
constexpr std::size_t kIntegerLimit = 32;
constexpr std::size_t kRealLimit = 64;

int HexValue(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

IntegerOutcome ReadIntegerToken(std::span<const std::uint8_t> token) {
  const IntegerOutcome bad{0, false};
  if (token.empty()) return {};
  std::size_t at = 0;
  bool negative = false;
  if (token[0] == '+' || token[0] == '-') {
    negative = token[0] == '-';
    at = 1;
  }
  const std::span<const std::uint8_t> rest = token.subspan(at);
  if (rest.empty()) return bad;
  std::size_t prefix = 0;
  if (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X') prefix = 1;
  if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) prefix = 2;
  if (prefix != 0) {
    const std::span<const std::uint8_t> digits = rest.subspan(prefix);
    if (digits.empty()) return bad;
    std::uint64_t bits = 0;
    for (const std::uint8_t c : digits) {
      if (HexValue(c) < 0) return bad;
      bits = bits * 16 + static_cast<std::uint64_t>(HexValue(c));
      // Checked at each digit, so the next step cannot overflow 64 bits; leading zeros do no harm.
      if (bits > 0xFFFFFFFFull) return bad;
    }
    // The upper half of the range stands for negative numbers: $FFFFFFFF is -1, and -$FFFFFFFF is
    // therefore 1.
    std::int64_t v = bits >= 0x80000000ull ? static_cast<std::int64_t>(bits) - 0x100000000ll
                                           : static_cast<std::int64_t>(bits);
    if (negative) v = -v;
    // Negating -2^31 gives 2^31, which wraps back to -2^31 in 32 bits.
    if (v == 0x80000000ll) v = -0x80000000ll;
    return {static_cast<std::int32_t>(v), true};
  }
  std::int64_t magnitude = 0;
  for (const std::uint8_t c : rest) {
    if (c < '0' || c > '9') return bad;
    magnitude = magnitude * 10 + (c - '0');
    // Allows 2^31 itself because only the sign decides: -2147483648 is accepted, while 2147483648
    // fails the test below.
    if (magnitude > 0x80000000ll) return bad;
  }
  const std::int64_t v = negative ? -magnitude : magnitude;
  if (v > 0x7FFFFFFFll) return bad;
  return {static_cast<std::int32_t>(v), true};
}

TokenReaderModel::TokenReaderModel(const std::string& input) {
  for (const char c : input) {
    if (static_cast<std::uint8_t>(c) == kEndMark) break;
    bytes_.push_back(static_cast<std::uint8_t>(c));
  }
}

std::vector<std::uint8_t> TokenReaderModel::Token(std::size_t limit) {
  while (at_ < bytes_.size() && bytes_[at_] <= 0x20) ++at_;
  std::vector<std::uint8_t> token;
  while (at_ < bytes_.size() && bytes_[at_] > 0x20 && token.size() < limit) token.push_back(bytes_[at_++]);
  return token;
}

IntegerOutcome TokenReaderModel::ReadInteger() {
  const std::vector<std::uint8_t> token = Token(kIntegerLimit);
  return ReadIntegerToken(token);
}

RealOutcome TokenReaderModel::ReadReal() {
  const std::vector<std::uint8_t> token = Token(kRealLimit);
  return ReadRealToken(token);
}

void TokenReaderModel::DiscardLine() {
  while (at_ < bytes_.size()) {
    const std::uint8_t c = bytes_[at_++];
    if (c == '\n') return;
    // CR LF is consumed as one line end. A CR followed by some other byte does not end the line,
    // and the walk goes on; a CR as the last byte does.
    if (c == '\r') {
      if (at_ == bytes_.size()) return;
      if (bytes_[at_] == '\n') {
        ++at_;
        return;
      }
    }
  }
}

}  // namespace reference

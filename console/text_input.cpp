#include "console/text_input.h"

#include <cstring>

#include "console/io_result.h"
#include "console/number_reader.h"

namespace console {

namespace {
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kEndOfFileMark = 0x1A;  // it and all after it are never delivered
constexpr int kLastBlank = 0x20;
}  // namespace

// Precondition: the buffer is empty.
int TextInput::Refill() {
  if (at_final_end_) return kEnd;
  if (end_after_buffer_) {
    at_final_end_ = true;
    return kEnd;
  }
  if (!bound_) {
    if (!device_.Bind()) {
      SetIoResult(kInputNotBound);
      return kEnd;
    }
    bound_ = true;
  }
  const platform::ReadResult r = device_.Read(buffer_);
  if (r.status == platform::ReadStatus::kError) {
    // Counts as end of input for this read only; the next read asks again.
    SetIoResult(r.error);
    return kEnd;
  }
  if (r.status == platform::ReadStatus::kEnd || r.count == 0) {
    at_final_end_ = true;
    return kEnd;
  }
  next_ = 0;
  end_ = r.count;
  if (const void* mark = std::memchr(buffer_.data(), kEndOfFileMark, end_)) {
    end_ = static_cast<std::size_t>(static_cast<const std::uint8_t*>(mark) - buffer_.data());
    end_after_buffer_ = true;
    if (end_ == 0) {
      at_final_end_ = true;
      return kEnd;
    }
  }
  return buffer_[next_];
}

std::size_t TextInput::CollectToken(std::size_t limit) {
  int c = Peek();
  while (c != kEnd && c <= kLastBlank) {
    Advance();
    c = Peek();
  }
  std::size_t size = 0;
  while (c != kEnd && c > kLastBlank) {
    token_[size++] = static_cast<std::uint8_t>(c);
    Advance();
    // At the limit the next byte is not looked at: it may not have arrived.
    if (size == limit) break;
    c = Peek();
  }
  return size;
}

std::int32_t TextInput::ReadInteger() {
  const std::size_t size = CollectToken(kIntegerTokenLimit);
  const IntegerToken t = ParseIntegerToken({token_.data(), size});
  if (!t.ok) SetIoResult(kInvalidNumber);
  return t.value;
}

long double TextInput::ReadReal() {
  const std::size_t size = CollectToken(kRealTokenLimit);
  const RealToken t = ParseRealToken({token_.data(), size});
  if (!t.ok) SetIoResult(kInvalidNumber);
  return t.value;
}

void TextInput::DiscardLine() {
  for (;;) {
    const int c = Peek();
    if (c == kEnd) return;
    Advance();
    if (c == kLf) return;
    if (c == kCr) {
      const int after = Peek();
      if (after == kEnd) return;
      if (after == kLf) {
        Advance();
        return;
      }
    }
  }
}

}  // namespace console

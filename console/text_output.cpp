#include "console/text_output.h"

#include <algorithm>
#include <cstring>

#include "console/io_result.h"
#include "numbers/number_writer.h"

namespace console {

bool TextOutput::EnsureBound() {
  if (bound_) return true;
  const OutputDevice::Binding b = device_.Bind();
  if (b == OutputDevice::Binding::kFailed) {
    SetIoResult(kOutputNotBound);
    return false;
  }
  bound_ = true;
  char_device_ = b == OutputDevice::Binding::kCharDevice;
  return true;
}

void TextOutput::Write(std::string_view text) {
  if (!EnsureBound()) return;
  while (!text.empty()) {
    const std::size_t n = std::min(text.size(), kBufferSize - size_);
    std::memcpy(buffer_.data() + size_, text.data(), n);
    size_ += n;
    text.remove_prefix(n);
    if (size_ == kBufferSize) Drain();
  }
}

void TextOutput::WriteInteger(std::int32_t value) {
  numbers::NumberText text;
  Write(numbers::FormatInteger(value, text));
}

void TextOutput::WriteTotal(float value) {
  numbers::NumberText text;
  Write(numbers::FormatTotal(value, text));
}

void TextOutput::WriteLineEnd() {
  Write("\r\n");
  Flush();
}

void TextOutput::Flush() {
  if (bound_ && char_device_ && size_ != 0) Drain();
}

void TextOutput::Drain() {
  const int code = WritePending();
  if (code != 0) SetIoResult(code);
}

int TextOutput::WritePending() {
  if (!bound_ || size_ == 0) return 0;
  const int code = device_.Write({buffer_.data(), size_});
  size_ = 0;
  return code;
}

}  // namespace console

// Standard output's buffer, its flush and the blocks held back for a file or
// pipe.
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
  // Only a file takes the larger deferral.
  if (b != OutputDevice::Binding::kFile) file_deferral_ = 0;
  if (!char_device_ && deferral_size_ != 0) {
    // Without them every block is written as it fills, only slower.
    deferred_ = faults::TryAllocate<std::uint8_t>(deferral_size_);
    checkpoints_ = faults::TryAllocate<std::int64_t>(deferral_size_ / kBufferSize);
    if (!deferred_ || !checkpoints_) {
      deferred_.reset();
      checkpoints_.reset();
    }
  }
  return true;
}

void TextOutput::Write(std::string_view text) {
  if (!EnsureBound()) return;
  while (!text.empty()) {
    const std::size_t n = std::min(text.size(), kBufferSize - size_);
    std::memcpy(buffer_.data() + size_, text.data(), n);
    size_ += n;
    text.remove_prefix(n);
    if (size_ == kBufferSize) PassOnBuffer();
  }
}

std::size_t TextOutput::AppendWithinBlock(std::string_view text, std::size_t count) {
  if (!bound_ || char_device_ || text.empty()) return 0;
  const std::size_t n = std::min(count, (kBufferSize - 1 - size_) / text.size());
  if (n == 0) return 0;
  // One copy from the text laid end to end instead of a call for each copy:
  // the item loop appends a prompt for every item (docs/performance.md).
  Repeat(text);
  std::memcpy(buffer_.data() + size_, repeated_.data(), n * text.size());
  size_ += n * text.size();
  return n;
}

void TextOutput::Repeat(std::string_view text) {
  if (repeated_unit_ == text.size() && std::memcmp(repeated_.data(), text.data(), text.size()) == 0) return;
  for (std::size_t at = 0; at + text.size() <= repeated_.size(); at += text.size()) {
    std::memcpy(repeated_.data() + at, text.data(), text.size());
  }
  repeated_unit_ = text.size();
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
  if (bound_ && char_device_ && size_ != 0) PassOnBuffer();
}

void TextOutput::PassOnBuffer() {
  // Only a full buffer is deferred: a character device has no deferral.
  if (deferred_ && MayHoldBack()) {
    HoldBackBuffer();
    return;
  }
  const int code = device_.Write({buffer_.data(), size_});
  room_ -= std::min<std::uint64_t>(room_, size_);
  if (code == 0) out_total_ += size_;
  size_ = 0;
  if (code != 0) SetIoResult(code);
}

bool TextOutput::MayHoldBack() {
  // After a failed write HoldBackBuffer refuses every block, as the failed
  // block's statement would have ended the run.
  if (failure_) return true;
  // The first block goes out alone.
  if (out_total_ == 0) return false;
  if (deferred_size_ != 0) return true;
  // A pipe's reader that left (while the run waited for input, say) fails
  // the next write: it is that of the block's own statement. Asked as each
  // held-back buffer starts, after every wait for input among them.
  if (ReaderGone()) return false;
  // The device is asked again only once what has gone out since its last
  // answer may have used up the room it gave.
  if (room_ < deferral_size_) room_ = device_.WritableBytes();
  return room_ >= deferral_size_;
}

bool TextOutput::ReaderGone() {
  if (!reader_gone_ && bound_ && !char_device_) reader_gone_ = device_.ReaderGone();
  return reader_gone_;
}

std::size_t TextOutput::RoomBeforeWrite() {
  if (!bound_ || char_device_) return 0;
  if (!deferred_ || failure_ || !MayHoldBack()) return kBufferSize - 1 - size_;
  return HeldBackRoom();
}

void TextOutput::HoldBackBuffer() {
  size_ = 0;
  if (failure_) {
    // The run ends at the statement of the failed block; until it does,
    // nothing more reaches the output, as nothing more would have.
    SetIoResult(failure_->code);
    return;
  }
  HoldBlock(buffer_.data(), checkpoint_ ? checkpoint_() : -1);
  if (deferred_size_ == deferral_size_) {
    if (const int code = WriteDeferred(); code != 0) SetIoResult(code);
  }
}

int TextOutput::WriteDeferred() {
  if (failure_) return failure_->code;
  if (deferred_size_ == 0) return 0;
  // A pipe holds its bytes in pages, and a write adds to the page written
  // last only when its own last partial page fits there: the part that
  // completes that page goes first, so that the pipe takes as many of the
  // held-back bytes before a write waits as it takes of 128-byte writes.
  std::size_t written = 0;
  int code = 0;
  const std::size_t page_rest = (kPipePage - out_total_ % kPipePage) % kPipePage;
  if (page_rest != 0 && page_rest < deferred_size_) code = device_.WriteCounted({deferred_.get(), page_rest}, written);
  if (code == 0) {
    std::size_t rest = 0;
    code = device_.WriteCounted({deferred_.get() + written, deferred_size_ - written}, rest);
    written += rest;
  }
  out_total_ += written;
  if (code != 0) {
    // The block holding the first byte that did not go out is the one whose
    // write would have failed (a 128-byte write that gets part of its bytes
    // out fails on the rest).
    const std::size_t block = std::min(written, deferred_size_ - 1) / kBufferSize;
    failure_ = DeferredFailure{code, checkpoints_[block]};
  }
  const bool whole = written == deferral_size_;
  deferred_size_ = 0;
  room_ -= std::min<std::uint64_t>(room_, written);
  if (code == 0 && whole) GrowDeferral();
  return code;
}

// Only a run that has filled a whole deferral takes the larger one, and
// only after the first: the memory a short run or the item table needs is
// as before, and a larger buffer refused leaves the deferral as it is.
void TextOutput::GrowDeferral() {
  if (file_deferral_ <= deferral_size_) return;
  const std::size_t size = file_deferral_;
  file_deferral_ = 0;
  faults::HeapArray<std::uint8_t> deferred = faults::TryAllocate<std::uint8_t>(size);
  faults::HeapArray<std::int64_t> checkpoints = faults::TryAllocate<std::int64_t>(size / kBufferSize);
  if (!deferred || !checkpoints) return;
  deferred_ = std::move(deferred);
  checkpoints_ = std::move(checkpoints);
  deferral_size_ = size;
}

int TextOutput::WritePending() {
  if (const int code = WriteDeferred(); code != 0) {
    size_ = 0;
    return code;
  }
  if (!bound_ || size_ == 0) return 0;
  const int code = device_.Write({buffer_.data(), size_});
  size_ = 0;
  return code;
}

}  // namespace console

// Standard output as the program writes it: a 128-byte buffer written out
// whenever it fills, and at each flush only when the output is a character
// device, so files and pipes get the text in 128-byte blocks or at the end.
//
// Writes set the I/O result (io_result.h) and never test it.
//
// To a file or pipe the full blocks may be held back: kept, in order, in a
// larger buffer that goes out in one write when it fills or when the owner
// calls WriteDeferred (before input that may wait, at the end, before a
// report). Each held-back block keeps the owner's checkpoint of the moment it
// filled, so that a failed write maps back to the block, and so to the
// statement, whose own 128-byte write would have failed.
//
// Two kinds of failure are met where the statement's own write meets them,
// by writing block by block instead of holding back: the first block (a
// pipe whose reader left before the start fails there), and every block
// while the device foresees that a held-back buffer would not fit (a
// file-size limit, a full disk).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "faults/helper_memory.h"
#include "console/device.h"

namespace console {

class TextOutput {
 public:
  static constexpr std::size_t kBufferSize = 128;
  /// The deferral the program uses: 512 blocks (a pipe's worth); for a
  /// file, once a whole deferral has gone out, 8,192 (docs/performance.md).
  static constexpr std::size_t kDeferralSize = std::size_t{1} << 16;
  static constexpr std::size_t kFileDeferralSize = std::size_t{1} << 20;

  /// `deferral_size`: 0, every full block is written at once; else a
  /// multiple of kBufferSize, the bytes of full blocks held back for a file
  /// or pipe (never for a character device; none when the buffer cannot be
  /// had). `file_deferral_size`, when larger: the deferral for an output
  /// bound as a file from the first whole deferral written on, when its
  /// memory can be had.
  explicit TextOutput(OutputDevice& device, std::size_t deferral_size = 0, std::size_t file_deferral_size = 0)
      : device_(device),
        deferral_size_(deferral_size - deferral_size % kBufferSize),
        file_deferral_(file_deferral_size - file_deferral_size % kBufferSize) {}

  /// Appends the bytes of `text`, binding the output first if need be (a
  /// failed binding sets 105 and drops the text).
  void Write(std::string_view text);
  void WriteInteger(std::int32_t value);
  /// The total with width 0 and two decimals.
  void WriteTotal(float value);
  /// Appends CR LF, then flushes.
  void WriteLineEnd();
  /// Writes the buffer out now when the output is a character device.
  void Flush();

  /// Appends up to `count` copies of `text`, as many as leave the 128-byte
  /// buffer short of full, so that none of them writes, defers or fails;
  /// returns how many. None at a character device (where each statement's
  /// flush writes) or before the output is bound: those take Write.
  /// Ex: 10 bytes buffered, (":> ", 50) -> 39, none written (127 bytes then buffered)
  std::size_t AppendWithinBlock(std::string_view text, std::size_t count);
  /// Appends up to `count` copies of `text`, as many as fill only blocks
  /// held back behind those already held (so that none writes, reaches the
  /// deferral's end or fails) and leave the buffer short of full; returns
  /// how many. Each block filled records checkpoint_at(k), k the copy that
  /// fills it, as that copy's own statement would have recorded it. None
  /// until held-back blocks have begun (the first block's statement asks
  /// whether they may) or after a failure: those take the statements.
  /// Ex: 10 bytes buffered, 2 blocks held of 512, (":> ", 1000) -> 1000, 23 blocks more held
  template <typename CheckpointAt>
  std::size_t AppendHeldBack(std::string_view text, std::size_t count, const CheckpointAt& checkpoint_at);
  /// Sets the console's input code page, then its output code page, to
  /// `code_page`; touches neither the buffer nor the binding.
  void SetCodePages(unsigned code_page) {
    device_.SetInputCodePage(code_page);
    device_.SetOutputCodePage(code_page);
  }

  /// Writes out whatever the buffer holds, whatever the output is, after the
  /// deferred blocks; returns 0 or the OS code of the failure (which also
  /// discards the bytes). Used at the end of the run and before a failure
  /// report; sets no I/O result. After a deferred failure it writes nothing
  /// and returns that failure's code.
  int WritePending();

  /// How many bytes can be appended now without any write to the device: 0
  /// at a character device (each statement's flush writes) and before the
  /// output is bound.
  /// Ex: block by block, 10 bytes buffered -> 117
  std::size_t RoomBeforeWrite();

  /// Whether the output is a pipe whose reader has gone (once seen, for
  /// good): from then on no block is held back behind those already held,
  /// so that the write that fails is that of its own statement.
  bool ReaderGone();

  /// What each deferred block records as it fills; -1 without a checkpoint.
  /// The session's is the input's offset as 128-byte refills would have left
  /// it by then, so that a failed block maps back to where its statement was.
  /// Ex: blocks 0..9 deferred under a checkpoint giving 1000, 1001, ... ->
  ///     block 2's records 1002
  void SetCheckpoint(std::function<std::int64_t()> checkpoint) { checkpoint_ = std::move(checkpoint); }

  /// Writes the deferred blocks out; 0, or the code of the failure, which is
  /// kept: later calls write nothing and return it again.
  /// Ex: blocks 0..9 deferred, the write stops 300 bytes in with EFBIG ->
  ///     27, and deferred_failure() is {27, block 2's checkpoint}
  int WriteDeferred();

  struct DeferredFailure {
    int code;                // the OS code
    std::int64_t checkpoint; // recorded when the failed block filled
  };
  /// The failure of a deferred write: that block's own write would have
  /// failed with it, so the run ends as at that block's statement.
  const std::optional<DeferredFailure>& deferred_failure() const { return failure_; }

 private:
  bool EnsureBound();
  /// Writes the buffer out (or holds it back, when full); on failure sets
  /// the I/O result and drops it.
  void PassOnBuffer();
  void HoldBackBuffer();
  /// Whether the full blocks of the buffer now being gathered may be held
  /// back: while the room the device foresees holds a whole buffer.
  bool MayHoldBack();

  // A file's larger deferral, once a whole deferral has been written.
  void GrowDeferral();
  // Appends one whole block to those held back, recording `checkpoint`.
  void HoldBlock(const std::uint8_t* block, std::int64_t checkpoint) {
    std::memcpy(deferred_.get() + deferred_size_, block, kBufferSize);
    checkpoints_[deferred_size_ / kBufferSize] = checkpoint;
    deferred_size_ += kBufferSize;
  }
  // The bytes that can be appended before a block would reach the
  // deferral's end (and so write), while blocks are held back.
  std::size_t HeldBackRoom() const { return deferral_size_ - deferred_size_ - 1 - size_; }

  OutputDevice& device_;
  std::size_t deferral_size_;
  std::size_t file_deferral_;  // 0 once tried, or when not bound as a file
  bool bound_ = false;
  bool char_device_ = false;
  std::size_t size_ = 0;
  std::array<std::uint8_t, kBufferSize> buffer_{};
  // Lays `text` end to end in repeated_, unless it already is.
  void Repeat(std::string_view text);
  // The last text appended in copies, laid end to end as often as it fits:
  // a block's worth from any of its bytes on.
  std::array<std::uint8_t, 2 * kBufferSize> repeated_{};
  std::size_t repeated_unit_ = 0;

  // Deferral (a file or pipe, when deferral_size_ is not 0): deferred_size_
  // bytes of whole blocks, block k's checkpoint in checkpoints_[k].
  faults::HeapArray<std::uint8_t> deferred_;
  faults::HeapArray<std::int64_t> checkpoints_;
  std::size_t deferred_size_ = 0;
  std::uint64_t room_ = 0;              // the device's word on the room left, less what went out since
  std::uint64_t out_total_ = 0;         // bytes written to the device
  bool reader_gone_ = false;            // a pipe whose reader has gone, once seen
  static constexpr std::size_t kPipePage = 4096;
  std::function<std::int64_t()> checkpoint_;
  std::optional<DeferredFailure> failure_;
};

template <typename CheckpointAt>
std::size_t TextOutput::AppendHeldBack(std::string_view text, std::size_t count, const CheckpointAt& checkpoint_at) {
  // A text of half a block at most: repeated_ then holds a block's worth
  // from each of its bytes on.
  if (!bound_ || char_device_ || !deferred_ || failure_ || deferred_size_ == 0 || text.empty() ||
      text.size() > kBufferSize / 2) {
    return 0;
  }
  // As much as RoomBeforeWrite gives: the block that would reach the
  // deferral's end writes, so it is a statement's.
  const std::size_t unit = text.size();
  const std::size_t n = std::min(count, HeldBackRoom() / unit);
  if (n == 0) return 0;
  Repeat(text);
  const std::size_t bytes = n * unit;
  std::size_t placed = 0;  // bytes of the copies placed so far
  if (size_ + bytes >= kBufferSize) {
    placed = kBufferSize - size_;
    std::memcpy(buffer_.data() + size_, repeated_.data(), placed);
    HoldBlock(buffer_.data(), checkpoint_at((placed - 1) / unit));
    size_ = 0;
    for (; placed + kBufferSize <= bytes; placed += kBufferSize) {
      HoldBlock(repeated_.data() + placed % unit, checkpoint_at((placed + kBufferSize - 1) / unit));
    }
  }
  std::memcpy(buffer_.data() + size_, repeated_.data() + placed % unit, bytes - placed);
  size_ += bytes - placed;
  return n;
}

}  // namespace console

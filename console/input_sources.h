// Where standard input's window gets its bytes: one source at a time serves
// the window, portion by portion, as a C library's FILE calls its read
// function when its buffer is used up. The token readers only compare the
// window's positions; the source is asked when the window is used up (once
// per 128-byte portion), for the bytes read ahead (once per batch of items)
// and at the end of the run.
//
//   UnboundInput   nothing read yet: binds at the first refill and hands the
//                  window, for good, to one of the three below
//   SmallRefills   128-byte reads from the device
//   FileReadAhead  a regular file read ahead in blocks
//   PipeLookAhead  a pipe looked into, its bytes taken as they are used
//
// The two that read ahead hand over only to SmallRefills (after a failed
// read, when looking is over, at the release), which takes the unread rest
// of the window into its own buffer. What a source may serve is its own
// ServableEnd alone: every check of the bytes served, and every cut of a
// bulk reader's bytes, measures against it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "faults/helper_memory.h"
#include "console/device.h"

namespace console {

/// The size of a refill: each portion handed to the window is at most this.
inline constexpr std::size_t kRefillSize = 128;

/// Who is told when a refill may wait for input.
class RefillWaits {
 public:
  virtual void BeforeRefillMayWait() = 0;

 protected:
  ~RefillWaits() = default;
};

class InputSource;

/// The portion being read, shared by the input and its sources: the bytes
/// [next, end) of `data` are not yet consumed.
struct InputWindow {
  static constexpr int kEnd = -1;
  // How far the input goes.
  enum class End {
    kOpen,   // more may come
    kMark,   // a 0x1A byte cut the window short: the input ends after it
    kFinal,  // ended for good: every later read meets the end at once
  };

  /// Makes [start, limit) of `data` the window, cut short by a 0x1A byte at
  /// `mark`; returns its first byte, or kEnd when nothing is left before the
  /// mark.
  int Open(std::size_t start, std::size_t limit, std::size_t mark);

  const std::uint8_t* data = nullptr;
  std::size_t next = 0;
  std::size_t end = 0;
  End end_state = End::kOpen;
  InputSource* source = nullptr;  // asked for the next portion
};

/// One source of the window's portions. The defaults are those of a source
/// that reads no further than the window: nothing read ahead, nothing to
/// give back but the device's own offset.
class InputSource {
 public:
  InputSource(const InputSource&) = delete;
  InputSource& operator=(const InputSource&) = delete;

  /// Precondition: the window is used up and the input has not ended.
  /// Opens the next portion and returns its first byte; kEnd at end of
  /// input, final (end_state set) or, after a failed read, for this read only.
  virtual int Refill() = 0;
  /// TextInput::ReadAheadBytes; precondition: the input has not ended for good.
  virtual std::span<const std::uint8_t> AheadBytes() { return {}; }
  /// TextInput::TakeReadAhead.
  virtual std::size_t Take(std::size_t count) { return count; }
  /// TextInput::ConsumeReadAhead; only a source that read ahead has such bytes.
  virtual void Consume(std::size_t count);
  /// Where, in the buffer the window lies in, the bytes that may be served
  /// now end.
  virtual std::size_t ServableEnd() const { return window_.end; }
  /// TextInput::RefillOffsetNow.
  virtual std::int64_t RefillOffsetNow() const { return -1; }
  /// TextInput::RefillOffsetAfter.
  virtual std::int64_t RefillOffsetAfter(std::size_t) const { return RefillOffsetNow(); }
  /// TextInput::GiveBackAt, for an offset of 0 or more.
  virtual void GiveBackAt(std::int64_t offset) { (void)device_.SetOffset(offset); }
  /// Ends reading ahead: from here on the refills are 128-byte reads.
  virtual void Release() {}
  /// TextInput::PrepareNextBlock and ReadNextBlock.
  virtual bool PrepareNext() { return false; }
  virtual void ReadNext() {}
  virtual bool TakesFromPipe() const { return false; }

  /// The bytes from the window's position on that may be served now.
  std::size_t ServableAhead() const;

 protected:
  InputSource(InputWindow& window, InputDevice& device) : window_(window), device_(device) {}
  ~InputSource() = default;

  InputWindow& window_;
  InputDevice& device_;
};

/// 128-byte reads from the device, into a buffer of its own.
class SmallRefills final : public InputSource {
 public:
  SmallRefills(InputWindow& window, InputDevice& device) : InputSource(window, device) {}

  int Refill() override;

  /// TextInput::SetWaits: told before every read, which may wait.
  void SetWaits(RefillWaits* waits) { waits_ = waits; }
  /// Becomes the window's source, keeping its unread rest.
  void TakeOver();
  /// The bytes all its reads have had.
  std::int64_t BytesRead() const { return bytes_read_; }

 private:
  std::array<std::uint8_t, kRefillSize> buffer_{};
  RefillWaits* waits_ = nullptr;
  std::int64_t bytes_read_ = 0;
};

/// What the two sources that read ahead share: the block, and the 128-byte
/// portions of it handed out. The block holds the input's bytes from
/// offset_ on; served_ of them have been handed out, so that 128-byte
/// refills would have left the offset at offset_ + served_.
class BlockSource : public InputSource {
 public:
  void Consume(std::size_t count) final;
  std::size_t ServableEnd() const final { return WindowInBlock() ? ServableInBlock() : window_.end; }
  std::int64_t RefillOffsetNow() const final { return offset_ + static_cast<std::int64_t>(served_); }
  std::int64_t RefillOffsetAfter(std::size_t count) const final;

 protected:
  BlockSource(InputWindow& window, InputDevice& device, SmallRefills& refills, std::size_t block_size)
      : InputSource(window, device), refills_(refills), block_size_(block_size) {}
  ~BlockSource() = default;

  /// The end, in the block, of the bytes that may be served.
  virtual std::size_t ServableInBlock() const = 0;

  /// Gets the block; false without the memory (128-byte refills then do
  /// the same job, only slower).
  bool Allocate();
  bool WindowInBlock() const { return window_.data == block_.get(); }
  /// Hands out the portion starting at `start` as the window.
  int OpenPortion(std::size_t start);
  /// The block's bytes from the window's position to the block's end or
  /// its first 0x1A.
  std::span<const std::uint8_t> Rest() const;
  /// The refills from here on are SmallRefills', from the offset they
  /// would have reached; the block goes.
  void HandOverToRefills();

  SmallRefills& refills_;
  faults::AlignedBytes block_;
  std::size_t block_size_;
  std::int64_t offset_ = 0;
  std::size_t size_ = 0;
  std::size_t served_ = 0;
  std::size_t mark_ = 0;  // the first 0x1A in the block, or size_
};

/// A regular file read ahead in blocks: never waits, never seen by anyone
/// else; at the release its offset goes back to where 128-byte refills
/// would have left it.
class FileReadAhead final : public BlockSource {
 public:
  FileReadAhead(InputWindow& window, InputDevice& device, SmallRefills& refills, std::size_t block_size)
      : BlockSource(window, device, refills, block_size), most_(block_size) {}

  /// Starts reading ahead from `offset`; false without the block's memory.
  bool Start(std::int64_t offset);
  /// TextInput::AllowLargerReadAhead.
  void AllowLarger(std::size_t most) { most_ = std::max(most, block_size_); }

  int Refill() override;
  std::span<const std::uint8_t> AheadBytes() override;
  void GiveBackAt(std::int64_t offset) override { given_back_ = offset; }
  void Release() override { HandOver(); }
  bool PrepareNext() override;
  void ReadNext() override;

 private:
  enum class Next : std::uint8_t { kNone, kPrepared, kRead };

  std::size_t ServableInBlock() const override { return mark_; }
  /// Reads the next block; false when it holds no bytes.
  bool ReadBlock();
  bool ReadUpTo(std::uint8_t* to, std::size_t& size, std::size_t capacity);
  /// The size a block grows to next (doubling, up to most_).
  std::size_t NextBlockSize() const { return std::min(2 * block_size_, most_); }
  void Grow();
  void HandOver();

  std::size_t most_;               // what the blocks may grow to
  bool failed_ = false;            // a read failed after the block's bytes
  std::int64_t given_back_ = -1;   // GiveBackAt's offset, when set
  // The block after this one, read early: next_size_ of its next_capacity_
  // bytes, and whether a read into it failed. The device's offset is then
  // past them; every way the reading ends sets it again.
  faults::AlignedBytes next_;
  std::size_t next_capacity_ = 0;
  std::size_t next_size_ = 0;
  bool next_failed_ = false;
  Next next_state_ = Next::kNone;
};

/// A pipe looked into: the block holds what the pipe held at the look, in
/// whole 128-byte portions, and its bytes are taken, and compared with those
/// seen, as they are used. taken_ of the block's bytes (at least those
/// served) have been taken; the rest are still in the pipe. offset_ counts
/// the bytes taken before the block.
class PipeLookAhead final : public BlockSource {
 public:
  PipeLookAhead(InputWindow& window, InputDevice& device, SmallRefills& refills, std::size_t block_size)
      : BlockSource(window, device, refills, block_size) {}

  /// Starts looking; false without the block's memory.
  bool Start() { return Allocate(); }

  int Refill() override;
  std::span<const std::uint8_t> AheadBytes() override;
  std::size_t Take(std::size_t count) override;
  void GiveBackAt(std::int64_t) override {}  // a pipe's bytes are taken for good
  void Release() override { HandOverToRefills(); }
  bool TakesFromPipe() const override { return true; }

 private:
  // Taken, and not past the first byte found different from what was seen.
  std::size_t ServableInBlock() const override { return std::min(servable_end_, taken_); }

  enum class LookOutcome {
    kBlock,       // the block holds whole portions to hand out
    kBytesThere,  // fewer than 128 bytes are there: a 128-byte read takes them
    kMayWait,     // nothing seen, or looking is over: a 128-byte read decides
  };
  /// Looks at what the pipe holds now, the block's bytes all taken.
  LookOutcome Look();
  /// Looks again behind the bytes taken when a batch has left only a short
  /// rest of the block, so that the block runs on with what has arrived.
  void Extend();
  /// Takes the block's bytes up to `end` from the pipe, comparing; returns
  /// the end of the bytes that are as they were seen (`end`, or less after
  /// another reader took some, the block then cut to the bytes taken).
  std::size_t TakeUpTo(std::size_t end);
  /// One 128-byte read while still looking, its bytes counted as taken.
  int ReadSmall();

  std::size_t taken_ = 0;
  // The end of the bytes that the block's reader now (the last AheadBytes()
  // span, or the token readers' window) was shown as they are, or will be,
  // taken. It drops to the first byte found different.
  std::size_t servable_end_ = 0;
  bool look_again_ = true;  // false once another reader took bytes
};

/// Nothing read yet: the first refill binds the device and picks the source
/// for the rest of the run.
class UnboundInput final : public InputSource {
 public:
  UnboundInput(InputWindow& window, InputDevice& device, SmallRefills& refills, FileReadAhead& file,
               PipeLookAhead& pipe)
      : InputSource(window, device), refills_(refills), file_(file), pipe_(pipe) {}

  int Refill() override;

 private:
  SmallRefills& refills_;
  FileReadAhead& file_;
  PipeLookAhead& pipe_;
};

}  // namespace console

// Standard input as the program reads it: a 128-byte buffer refilled on
// demand, integer and real tokens, and the discarding of the rest of a line.
//
// Reads set the I/O result (io_result.h) and never test it.
//
// A regular file is read ahead in large blocks, one system call per block
// instead of one per 128 bytes. The read-ahead is never visible: the bytes are
// handed out in the same 128-byte portions, so every rule meets exactly the
// refills it would meet otherwise, and ReleaseReadAhead puts the file offset
// back where 128-byte refills would have left it.
//
// A pipe is read ahead the same way where it can be looked into without
// taking its bytes (InputDevice::Look): the block holds what the pipe held at
// the look, in whole 128-byte portions. Bytes are taken from the pipe, and
// compared with those looked at, before anything that depends on them is
// written or raised: each portion as it is handed to the token readers, and
// a bulk reader's bytes when it asks (TakeReadAhead), before their output.
// So the pipe never holds back a byte that 128-byte refills would have
// taken by then, and no byte another reader took is ever used. When fewer
// than 128 bytes are there, or the bytes taken are not those looked at
// (another reader shares the pipe), the bytes taken are the input from there
// on, and the refills after them are the 128-byte reads themselves.
//
// Which of these the input is, is one source object (input_sources.h) that
// the window asks for its next portion; the token readers never ask.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "console/device.h"
#include "console/input_sources.h"
#include "numbers/number_reader.h"

namespace console {

class TextInput {
 public:
  static constexpr std::size_t kBufferSize = kRefillSize;
  /// The first block read ahead, and the most one look into a pipe sees;
  /// blocks from a file may grow (AllowLargerReadAhead). A multiple of
  /// kBufferSize.
  static constexpr std::size_t kReadAheadSize = std::size_t{1} << 20;

  /// `read_ahead_size`: a multiple of kBufferSize (smaller ones for tests).
  /// `plain_decimal_shortcut`: ReadReal converts a plain decimal where it lies
  /// in the window; off, every real token takes the full token path (the
  /// straightforward program, which the shortcut is held to).
  /// The device must outlive the input, whose destructor gives the offset back.
  explicit TextInput(InputDevice& device, std::size_t read_ahead_size = kReadAheadSize,
                     bool plain_decimal_shortcut = true)
      : refills_(window_, device),
        file_(window_, device, refills_, read_ahead_size),
        pipe_(window_, device, refills_, read_ahead_size),
        unbound_(window_, device, refills_, file_, pipe_),
        plain_decimal_shortcut_(plain_decimal_shortcut) {
    window_.source = &unbound_;
  }
  ~TextInput() { ReleaseReadAhead(); }
  TextInput(const TextInput&) = delete;
  TextInput& operator=(const TextInput&) = delete;

  /// Skips blanks (bytes up to 0x20) and reads an integer token of at most
  /// numbers::kIntegerTokenLimit (32) bytes. 0 at end of input; I/O result 106
  /// for a malformed token.
  std::int32_t ReadInteger();

  /// Skips blanks and reads a real token of at most numbers::kRealTokenLimit
  /// (64) bytes, converted with a 64-bit significand (may raise EOverflow while
  /// scaling). 0 at end of input; for a malformed token, I/O result 106 and
  /// the partial number.
  long double ReadReal();

  /// Consumes bytes up to and including the next LF, or CR LF, or a CR that
  /// input ends after; returns at once at end of input.
  void DiscardLine();

  /// Ends reading ahead: sets the file offset to where 128-byte refills would
  /// have left it (just after the last 128-byte portion handed out) and frees
  /// the read-ahead block. Reading may go on afterwards, in 128-byte refills.
  /// Called when the run ends, normally or through a fault; harmless when
  /// there is nothing to give back.
  void ReleaseReadAhead() { window_.source->Release(); }

  /// `waits` is told just before a refill that may wait for input that has
  /// not arrived yet (every 128-byte read from the device), so that output
  /// held back can be written first. It may raise a fault; the read is then
  /// not made. Never told for a file read ahead, nor for bytes a look has
  /// seen. nullptr: nobody is told.
  void SetWaits(RefillWaits* waits) { refills_.SetWaits(waits); }

  /// The bytes read ahead and not yet consumed, from the current position up
  /// to the end of the block or its first 0x1A; empty when not reading ahead
  /// or when nothing is left before the end of input. When the block is used
  /// up, the next one is read first, as the next refill would read it (from
  /// a pipe: only when whole portions are there already, never waiting); no
  /// I/O result is set here (a failed read shows at the refill that meets it).
  /// For bulk readers that apply the reading rules themselves.
  std::span<const std::uint8_t> ReadAheadBytes();
  /// Lets the blocks read ahead from a regular file grow, doubling each time
  /// one is used up, up to `most` bytes (a multiple of kBufferSize).
  void AllowLargerReadAhead(std::size_t most) { file_.AllowLarger(most); }
  /// While a regular file is read ahead and the block is read to its very
  /// end: gets ready to read the next block early, and true; false when no
  /// block follows or its memory cannot be had. ReadNextBlock then reads
  /// it, on any one thread, while nothing else uses this input (a bulk
  /// reader's helper, while the block's batch is parsed); the block is used
  /// as the one the next refill would have read, and what that refill would
  /// have found past a read that met the file's end is read then.
  bool PrepareNextBlock() { return window_.source->PrepareNext(); }
  void ReadNextBlock() { file_.ReadNext(); }

  /// Takes from a pipe looked into the 128-byte portions up to the one
  /// holding byte `count` - 1 of ReadAheadBytes(), comparing them with the
  /// bytes looked at, and returns how many of those `count` bytes were taken
  /// as they were seen: `count`, or fewer when another reader took some.
  /// Then the bytes taken are the input from the first that differs on, in
  /// place of what was seen, and no further look is made. For a file read
  /// ahead nothing is taken, and it returns `count`.
  /// Once the bytes taken differ from those seen, every later call for the
  /// same ReadAheadBytes() returns at most the bytes before the first that
  /// differed, whether or not it takes any.
  /// Ex: at the start of a portion, the bytes before it taken and 300 more
  ///     in the pipe: TakeReadAhead(130) -> 130, two portions (256 bytes) taken
  std::size_t TakeReadAhead(std::size_t count) { return window_.source->Take(count); }

  /// How many bytes from the current position on may be served now: those
  /// of the window, or of ReadAheadBytes(); from a pipe looked into, only
  /// those taken and found as they were seen (TakeReadAhead takes more).
  /// Ex: there (see TakeReadAhead) -> 0; after TakeReadAhead(130) -> 256
  std::size_t ServableAhead() const { return window_.source->ServableAhead(); }

  /// Where invariants are checked (faults/invariant.h), stops the run unless
  /// the current position and the `ahead` bytes after it lie within the
  /// bytes that may be served: from a pipe, taken and as they were seen.
  void CheckServed(std::size_t ahead = 0) const;

  /// True while the input is a pipe looked into, whose bytes TakeReadAhead
  /// takes from it.
  bool TakesFromPipe() const { return window_.source->TakesFromPipe(); }

  /// Consumes the first `count` bytes of ReadAheadBytes(), handing out the
  /// 128-byte portions that 128-byte refills would have read to get there:
  /// those up to the one holding the last byte consumed. From a pipe, those
  /// bytes must have been taken (TakeReadAhead) already.
  void ConsumeReadAhead(std::size_t count) { window_.source->Consume(count); }

  /// While reading ahead: the offset 128-byte refills would have left by now
  /// (for a pipe, the bytes they would have taken from it), the one
  /// ReleaseReadAhead would give back; -1 otherwise, when the device's own
  /// offset is that of 128-byte refills.
  /// Ex: 300 bytes consumed of a file read ahead from offset 0 -> 384
  std::int64_t RefillOffsetNow() const { return window_.source->RefillOffsetNow(); }
  /// RefillOffsetNow() as it will be once the first `count` bytes of
  /// ReadAheadBytes() are consumed; nothing is consumed.
  /// Ex: a file read ahead from offset 0, 2 bytes consumed: RefillOffsetAfter(300) -> 384
  std::int64_t RefillOffsetAfter(std::size_t count) const { return window_.source->RefillOffsetAfter(count); }

  /// Ends reading at an earlier RefillOffsetNow() `offset` of a file read
  /// ahead: the offset given back becomes that one, as if reading had
  /// stopped there (at once when the read-ahead is over, else at
  /// ReleaseReadAhead). -1 changes nothing; so does a pipe, whose bytes
  /// are taken for good.
  void GiveBackAt(std::int64_t offset) {
    if (offset >= 0) window_.source->GiveBackAt(offset);
  }

 private:
  static constexpr int kEnd = InputWindow::kEnd;
  using End = InputWindow::End;

  /// The next byte without consuming it, refilling as needed; kEnd at end of
  /// input (final or not).
  int Peek() {
    if (window_.next != window_.end) return window_.data[window_.next];
    return Refill();
  }
  /// The bytes of the window not yet consumed.
  std::span<const std::uint8_t> Window() const { return {window_.data + window_.next, window_.end - window_.next}; }
  /// Precondition: the window is used up.
  int Refill();

  /// Skips blanks and collects up to `limit` token bytes. The token is
  /// returned as it lies in the window when it ends there, else copied.
  std::span<const std::uint8_t> CollectToken(std::size_t limit);
  /// Skips bytes up to 0x20; returns the first other byte, unconsumed, or kEnd.
  int PeekPastBlanks();
  std::span<const std::uint8_t> CollectTokenAcrossRefills(std::size_t size, std::size_t limit);

  // The window first: every source serves it.
  InputWindow window_;
  SmallRefills refills_;
  FileReadAhead file_;
  PipeLookAhead pipe_;
  UnboundInput unbound_;
  const bool plain_decimal_shortcut_;
  // A token that runs past the window, gathered across refills.
  std::array<std::uint8_t, std::max(numbers::kIntegerTokenLimit, numbers::kRealTokenLimit)> token_{};
};

}  // namespace console

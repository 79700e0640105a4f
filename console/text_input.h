// Standard input as the program reads it: a 128-byte buffer refilled on
// demand, integer and real tokens, and the discarding of the rest of a line.
//
// Reads set the I/O result (io_result.h) and never test it.
#pragma once

#include <array>
#include <cstdint>

#include "console/device.h"

namespace console {

class TextInput {
 public:
  static constexpr std::size_t kBufferSize = 128;

  explicit TextInput(InputDevice& device) : device_(device) {}

  /// Skips blanks (bytes up to 0x20) and reads an integer token of at most 32
  /// bytes. 0 at end of input; I/O result 106 for a malformed token.
  std::int32_t ReadInteger();

  /// Skips blanks and reads a real token of at most 64 bytes, converted with a
  /// 64-bit significand (may raise EOverflow while scaling). 0 at end of
  /// input; for a malformed token, I/O result 106 and the partial number.
  long double ReadReal();

  /// Consumes bytes up to and including the next LF, or CR LF, or a CR that
  /// input ends after; returns at once at end of input.
  void DiscardLine();

 private:
  static constexpr int kEnd = -1;

  /// The next byte without consuming it, refilling as needed; kEnd at end of
  /// input (final or not).
  int Peek() {
    if (next_ != end_) return buffer_[next_];
    return Refill();
  }
  void Advance() { ++next_; }
  int Refill();
  /// Skips blanks, then collects up to `limit` token bytes into token_.
  std::size_t CollectToken(std::size_t limit);

  InputDevice& device_;
  bool bound_ = false;
  bool at_final_end_ = false;
  bool end_after_buffer_ = false;  // a 0x1A byte cut the buffer short
  std::size_t next_ = 0;
  std::size_t end_ = 0;
  std::array<std::uint8_t, kBufferSize> buffer_{};
  std::array<std::uint8_t, 64> token_{};
};

}  // namespace console

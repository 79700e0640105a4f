// The seam between the console streams and the operating system: the streams
// talk to these interfaces, the program hands them the real standard handles
// (PlatformInput, PlatformOutput) and tests hand them fakes.
#pragma once

#include <cstdint>
#include <span>

#include "platform/platform.h"

namespace console {

class InputDevice {
 public:
  virtual ~InputDevice() = default;
  /// False when the standard input handle cannot be had.
  virtual bool Bind() = 0;
  /// One refill of up to buffer.size() bytes.
  virtual platform::ReadResult Read(std::span<std::uint8_t> buffer) = 0;
  /// The input's offset when it may be read ahead and the offset set back
  /// afterwards (a regular file that the program's output does not go to);
  /// -1 otherwise. Asked once, right after binding.
  virtual std::int64_t ReadAheadOffset() { return -1; }
  /// Sets the offset of an input that ReadAheadOffset allowed; false when
  /// that fails.
  virtual bool SetOffset(std::int64_t) { return false; }

  // Looking ahead into a pipe: bytes are seen before they are consumed, and
  // consumed later in one go, only as many as 128-byte refills would have
  // taken by then.
  /// True when Look may be used (a pipe that can be looked into). Asked once,
  /// right after binding, when ReadAheadOffset said no.
  virtual bool CanLook() { return false; }
  /// Copies up to buffer.size() of the bytes that can be had right now, from
  /// the front of the input, without consuming them and without waiting.
  /// Ex: a pipe holding "1 2\n" and a 128-byte buffer: {kBytes, 4}, and the
  /// pipe still holds "1 2\n"; an empty pipe whose writer is open: {kNone, 0}.
  virtual platform::PeekResult Look(std::span<std::uint8_t>) { return {platform::PeekStatus::kUnsupported, 0}; }
  /// Consumes expected.size() bytes of those Look showed, never waiting for
  /// more; true when exactly these bytes were consumed. False (another reader
  /// took some of them, or a failure) means fewer bytes or others were taken.
  /// Ex: after Look showed "1 2\n", Consume("1 ") is true and leaves "2\n".
  virtual bool Consume(std::span<const std::uint8_t>) { return false; }
};

class OutputDevice {
 public:
  virtual ~OutputDevice() = default;
  enum class Binding { kFailed, kCharDevice, kOther };
  /// Obtains the handle and tells whether it is a character device.
  virtual Binding Bind() = 0;
  /// Writes all of `bytes`; 0 or the OS code of the failure.
  virtual int Write(std::span<const std::uint8_t> bytes) = 0;
};

/// Standard input of the process.
class PlatformInput final : public InputDevice {
 public:
  bool Bind() override;
  platform::ReadResult Read(std::span<std::uint8_t> buffer) override;
  std::int64_t ReadAheadOffset() override;
  bool SetOffset(std::int64_t offset) override;
  bool CanLook() override;
  platform::PeekResult Look(std::span<std::uint8_t> buffer) override;
  bool Consume(std::span<const std::uint8_t> expected) override;

 private:
  platform::Handle handle_ = platform::kNoHandle;
};

/// Standard output of the process.
class PlatformOutput final : public OutputDevice {
 public:
  Binding Bind() override;
  int Write(std::span<const std::uint8_t> bytes) override;

 private:
  platform::Handle handle_ = platform::kNoHandle;
};

}  // namespace console

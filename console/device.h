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

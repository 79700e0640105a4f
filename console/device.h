// The seam between the console and the operating system: the streams and the
// failure report talk to these interfaces, the program's entry point hands
// them the real process (the Platform* classes) and tests hand them fakes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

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

  // Looking ahead into a pipe: bytes are seen before they are taken, and
  // taken as the reading uses them.
  /// True when Look may be used (a pipe that can be looked into). Asked once,
  /// right after binding, when ReadAheadOffset said no.
  virtual bool CanLook() { return false; }
  /// Copies up to buffer.size() of the bytes that can be had right now, from
  /// the front of the input, without consuming them and without waiting.
  /// Ex: a pipe holding "1 2\n" and a 128-byte buffer: {kBytes, 4}, and the
  /// pipe still holds "1 2\n"; an empty pipe whose writer is open: {kNone, 0}.
  virtual platform::PeekResult Look(std::span<std::uint8_t>) { return {platform::PeekStatus::kUnsupported, 0}; }
  /// Takes up to into.size() of the bytes that are there right now, from the
  /// front of the input, into `into`, never waiting; returns how many (0 when
  /// none are there, or after a failure). Another reader may have taken
  /// bytes since a look: the caller compares.
  /// Ex: after Look showed "1 2\n", Take(3 bytes) -> 3, "1 2", leaving "\n".
  virtual std::size_t Take(std::span<std::uint8_t>) { return 0; }
};

class OutputDevice {
 public:
  virtual ~OutputDevice() = default;
  /// kFile: a regular file or the null device, whose reader (if any) sees
  /// the bytes only after the run: more may be held back for it at once.
  enum class Binding { kFailed, kCharDevice, kFile, kOther };
  /// Obtains the handle and tells what kind of output it is.
  virtual Binding Bind() = 0;
  /// Writes all of `bytes`; 0 or the OS code of the failure.
  virtual int Write(std::span<const std::uint8_t> bytes) = 0;
  /// The same, telling in `written` how many of the bytes went out before a
  /// failure (all of them after success). A device that cannot tell counts
  /// a failed write as writing none.
  virtual int WriteCounted(std::span<const std::uint8_t> bytes, std::size_t& written) {
    const int code = Write(bytes);
    written = code == 0 ? bytes.size() : 0;
    return code;
  }
  /// The most bytes a write now is expected to take before it fails: less
  /// than the rest only where the system can tell (a file-size limit, the
  /// largest file the file system holds, the space left on its disk).
  virtual std::uint64_t WritableBytes() { return UINT64_MAX; }
  /// True when the output is a pipe whose reader has gone, so that the next
  /// write fails; false otherwise and where that cannot be told. Never waits.
  virtual bool ReaderGone() { return false; }
  /// Set the code page in which the console reads typed text and the one in
  /// which it shows written bytes; no-ops where there is no console. Neither
  /// needs the output bound, and a failure changes nothing.
  virtual void SetInputCodePage(unsigned code_page) = 0;
  virtual void SetOutputCodePage(unsigned code_page) = 0;
};

/// Standard error, where only the failure report goes.
class ErrorSink {
 public:
  virtual ~ErrorSink() = default;
  /// Writes all of `bytes`, or as much as can be: a failure, or a process
  /// without standard error, has nowhere left to be reported.
  virtual void Write(std::span<const std::uint8_t> bytes) = 0;
};

/// What the failure report asks of the system besides standard error.
class ProcessFacts {
 public:
  virtual ~ProcessFacts() = default;
  /// Asks the system's unhandled-fault filter whether a fault at `where` may
  /// be reported here; false: the search for a handler goes on and nothing
  /// is reported.
  virtual bool FilterAllowsReport(const void* where) = 0;
  /// The running program's file name, without its directory.
  virtual std::string ModuleName() = 0;
  /// The address at which the program's image starts in memory.
  virtual std::uintptr_t ImageStart() = 0;
  /// Converts text in place from the ANSI to the OEM character set.
  virtual void AnsiToOem(std::span<char> text) = 0;
};

/// Standard input of the process. `written` are the handles the program
/// writes to (standard output and error, kNoHandle where there is none): an
/// input that is the same file as one of them is never read ahead. The input
/// handle itself is had at each Bind.
class PlatformInput final : public InputDevice {
 public:
  explicit PlatformInput(std::array<platform::Handle, 2> written) : written_(written) {}

  bool Bind() override;
  platform::ReadResult Read(std::span<std::uint8_t> buffer) override;
  std::int64_t ReadAheadOffset() override;
  bool SetOffset(std::int64_t offset) override;
  bool CanLook() override;
  platform::PeekResult Look(std::span<std::uint8_t> buffer) override;
  std::size_t Take(std::span<std::uint8_t> into) override;

 private:
  std::array<platform::Handle, 2> written_;
  platform::Handle handle_ = platform::kNoHandle;
};

/// Standard output of the process, and the console's code pages.
class PlatformOutput final : public OutputDevice {
 public:
  Binding Bind() override;
  int Write(std::span<const std::uint8_t> bytes) override;
  int WriteCounted(std::span<const std::uint8_t> bytes, std::size_t& written) override;
  std::uint64_t WritableBytes() override;
  bool ReaderGone() override;
  void SetInputCodePage(unsigned code_page) override;
  void SetOutputCodePage(unsigned code_page) override;

 private:
  platform::Handle handle_ = platform::kNoHandle;
  bool pipe_ = false;
};

/// Standard error of the process, looked up when the report is written.
class PlatformError final : public ErrorSink {
 public:
  void Write(std::span<const std::uint8_t> bytes) override;
};

/// The running process as the system knows it.
class PlatformProcess final : public ProcessFacts {
 public:
  bool FilterAllowsReport(const void* where) override;
  std::string ModuleName() override;
  std::uintptr_t ImageStart() override;
  void AnsiToOem(std::span<char> text) override;
};

}  // namespace console

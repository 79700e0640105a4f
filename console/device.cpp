// The seam's real side: the process's standard handles and its system services.
#include "console/device.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace console {

bool PlatformInput::Bind() {
  handle_ = platform::StdHandle(platform::StdStream::kInput);
  return handle_ != platform::kNoHandle;
}

platform::ReadResult PlatformInput::Read(std::span<std::uint8_t> buffer) {
  return platform::Read(handle_, buffer);
}

std::int64_t PlatformInput::ReadAheadOffset() {
  if (platform::KindOf(handle_) != platform::FileKind::kRegularFile) return -1;
  // Bytes the program writes to its own input would show in later refills:
  // only 128-byte refills read them at the right moment.
  // Only a regular file can be the input's own file; when that cannot be
  // told, the output is taken to be the input.
  for (const platform::Handle h : written_) {
    if (h != platform::kNoHandle && platform::KindOf(h) == platform::FileKind::kRegularFile &&
        platform::MayBeSameFile(handle_, h)) {
      return -1;
    }
  }
  return platform::Tell(handle_);
}

bool PlatformInput::SetOffset(std::int64_t offset) { return platform::Seek(handle_, offset); }

bool PlatformInput::CanLook() { return platform::CanPeek(handle_); }

platform::PeekResult PlatformInput::Look(std::span<std::uint8_t> buffer) {
  return platform::PeekPipe(handle_, buffer);
}

std::size_t PlatformInput::Take(std::span<std::uint8_t> into) {
  // One call may move less than asked (the system's own pipe is smaller).
  std::size_t taken = 0;
  while (taken < into.size()) {
    const std::size_t n = platform::ReadPipeNow(handle_, into.subspan(taken));
    if (n == 0) break;
    taken += n;
  }
  return taken;
}

OutputDevice::Binding PlatformOutput::Bind() {
  handle_ = platform::StdHandle(platform::StdStream::kOutput);
  if (handle_ == platform::kNoHandle) return Binding::kFailed;
  pipe_ = platform::IsPipe(handle_);
  switch (platform::KindOf(handle_)) {
    // The null device keeps nothing, so nobody can tell when its bytes were
    // written: it takes them in large blocks, as a file does.
    case platform::FileKind::kCharDevice:
      return platform::DiscardsWrites(handle_) ? Binding::kFile : Binding::kCharDevice;
    case platform::FileKind::kRegularFile: return Binding::kFile;
    case platform::FileKind::kUnknown: return Binding::kFailed;
    default: return Binding::kOther;
  }
}

int PlatformOutput::Write(std::span<const std::uint8_t> bytes) {
  return platform::Write(handle_, bytes);
}

int PlatformOutput::WriteCounted(std::span<const std::uint8_t> bytes, std::size_t& written) {
  return platform::Write(handle_, bytes, written);
}

std::uint64_t PlatformOutput::WritableBytes() { return platform::WritableBytes(handle_); }

bool PlatformOutput::ReaderGone() { return pipe_ && platform::ReaderGone(handle_); }

void PlatformOutput::SetInputCodePage(unsigned code_page) { platform::SetConsoleInputCodePage(code_page); }

void PlatformOutput::SetOutputCodePage(unsigned code_page) { platform::SetConsoleOutputCodePage(code_page); }

void PlatformError::Write(std::span<const std::uint8_t> bytes) {
  const platform::Handle error = platform::StdHandle(platform::StdStream::kError);
  if (error != platform::kNoHandle) (void)platform::Write(error, bytes);
}

bool PlatformProcess::FilterAllowsReport(const void* where) { return platform::FilterAllowsReport(where); }

std::string PlatformProcess::ModuleName() { return platform::ExecutableFileName(); }

std::uintptr_t PlatformProcess::ImageStart() { return platform::ImageStart(); }

void PlatformProcess::AnsiToOem(std::span<char> text) { platform::AnsiToOem(text); }

}  // namespace console

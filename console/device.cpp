#include "console/device.h"

namespace console {

bool PlatformInput::Bind() {
  handle_ = platform::StdHandle(platform::StdStream::kInput);
  return handle_ != platform::kNoHandle;
}

platform::ReadResult PlatformInput::Read(std::span<std::uint8_t> buffer) {
  return platform::Read(handle_, buffer);
}

OutputDevice::Binding PlatformOutput::Bind() {
  handle_ = platform::StdHandle(platform::StdStream::kOutput);
  if (handle_ == platform::kNoHandle) return Binding::kFailed;
  switch (platform::KindOf(handle_)) {
    case platform::FileKind::kCharDevice: return Binding::kCharDevice;
    case platform::FileKind::kUnknown: return Binding::kFailed;
    default: return Binding::kOther;
  }
}

int PlatformOutput::Write(std::span<const std::uint8_t> bytes) {
  return platform::Write(handle_, bytes);
}

}  // namespace console

// In-memory stand-ins for standard input and output: scripted refills and a
// recorded output, with failures injected where a test asks for them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "console/device.h"

namespace testing_support {

/// Standard input fed from a script of refills. Each Chunk is what one read
/// returns: bytes (cut to the reader's buffer size, the rest kept for the next
/// read), end of file, or an OS error. After the script, reads return end.
class FakeInput final : public console::InputDevice {
 public:
  struct Chunk {
    std::string bytes;
    int error = 0;     // non-zero: the read fails with this code
    bool end = false;  // the read reports end of file
  };

  FakeInput() = default;
  /// The whole input in one piece, handed out as the reader asks for it.
  explicit FakeInput(std::string_view bytes) { chunks_.push_back({std::string(bytes)}); }
  explicit FakeInput(std::vector<Chunk> chunks) : chunks_(chunks.begin(), chunks.end()) {}

  bool bind_fails = false;
  int binds = 0;
  int reads = 0;

  bool Bind() override {
    ++binds;
    return !bind_fails;
  }

  platform::ReadResult Read(std::span<std::uint8_t> buffer) override {
    ++reads;
    if (chunks_.empty()) return {platform::ReadStatus::kEnd, 0, 0};
    Chunk& c = chunks_.front();
    if (c.error != 0) {
      const int e = c.error;
      chunks_.pop_front();
      return {platform::ReadStatus::kError, 0, e};
    }
    if (c.end || c.bytes.empty()) {
      chunks_.pop_front();
      return {platform::ReadStatus::kEnd, 0, 0};
    }
    const std::size_t n = std::min(buffer.size(), c.bytes.size());
    std::copy_n(c.bytes.begin(), n, buffer.begin());
    c.bytes.erase(0, n);
    if (c.bytes.empty()) chunks_.pop_front();
    return {platform::ReadStatus::kData, n, 0};
  }

 private:
  std::deque<Chunk> chunks_;
};

/// Standard output recorded in memory, write by write.
class FakeOutput final : public console::OutputDevice {
 public:
  Binding binding = Binding::kOther;
  int fail_from_write = 0;  // 1-based: this write and all later ones fail
  int error = 32;           // the code failing writes return

  std::string bytes;                 // everything written
  std::vector<std::string> writes;   // each write's bytes, in order
  int binds = 0;

  Binding Bind() override {
    ++binds;
    return binding;
  }

  int Write(std::span<const std::uint8_t> data) override {
    const int n = static_cast<int>(writes.size()) + 1;
    if (fail_from_write != 0 && n >= fail_from_write) {
      writes.emplace_back();
      return error;
    }
    writes.emplace_back(data.begin(), data.end());
    bytes.append(data.begin(), data.end());
    return 0;
  }
};

/// Cyrillic text written in UTF-8 in the tests, as the Windows-1251 bytes the
/// program speaks (А..я only, which is all the dialogue uses).
inline std::string Cp1251(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    const auto c2 = static_cast<unsigned char>(utf8[++i]);
    const unsigned code = ((c & 0x1Fu) << 6) | (c2 & 0x3Fu);  // U+0410..U+044F
    out += static_cast<char>(code - 0x410 + 0xC0);
  }
  return out;
}

}  // namespace testing_support

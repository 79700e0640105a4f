// In-memory stand-ins for the console's system side: scripted refills, a
// recorded output and standard error, a made-up process for the failure
// report, with failures injected where a test asks for them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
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

/// The calls of several fakes in the one order they were made, each as a
/// line such as "output: <bytes>", for tests of what comes first.
using Journal = std::vector<std::string>;

/// Standard output recorded in memory, write by write, and the console's
/// code pages as they were set.
class FakeOutput final : public console::OutputDevice {
 public:
  Binding binding = Binding::kOther;
  int fail_from_write = 0;  // 1-based: this write and all later ones fail
  int error = 32;           // the code failing writes return
  Journal* journal = nullptr;  // when set: "output: <bytes>", "output failed",
                               // "input code page <n>", "output code page <n>"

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
      Note("output failed");
      return error;
    }
    writes.emplace_back(data.begin(), data.end());
    bytes.append(data.begin(), data.end());
    Note("output: " + writes.back());
    return 0;
  }

  void SetInputCodePage(unsigned code_page) override {
    Note("input code page " + std::to_string(code_page));
  }
  void SetOutputCodePage(unsigned code_page) override {
    Note("output code page " + std::to_string(code_page));
  }

 private:
  void Note(std::string line) {
    if (journal != nullptr) journal->push_back(std::move(line));
  }
};

/// Standard error recorded in memory.
class FakeErrorSink final : public console::ErrorSink {
 public:
  Journal* journal = nullptr;  // when set: "error: <bytes>"
  std::string bytes;           // everything written

  void Write(std::span<const std::uint8_t> data) override {
    bytes.append(data.begin(), data.end());
    if (journal != nullptr) journal->push_back("error: " + std::string(data.begin(), data.end()));
  }
};

/// A process with a made-up name, image start, fault filter and OEM
/// character set.
class FakeProcess final : public console::ProcessFacts {
 public:
  bool filter_allows = true;
  std::string module = "knapsack.exe";
  std::uintptr_t image_start = 0;
  /// The OEM conversion of one byte; none when empty.
  std::function<char(char)> to_oem;

  std::vector<const void*> filtered;  // the addresses the filter was asked about

  bool FilterAllowsReport(const void* where) override {
    filtered.push_back(where);
    return filter_allows;
  }
  std::string ModuleName() override { return module; }
  std::uintptr_t ImageStart() override { return image_start; }
  void AnsiToOem(std::span<char> text) override {
    if (to_oem) std::transform(text.begin(), text.end(), text.begin(), to_oem);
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

/// A pipe that can be looked into without consuming: the bytes it holds now,
/// then the writes still to come, each arriving when a read finds the pipe
/// empty (as a waiting reader is woken), then the writer's close. Timing is
/// thereby fixed: 128-byte reads and looks meet the same bytes.
class FakePipe final : public console::InputDevice {
 public:
  using Chunk = FakeInput::Chunk;

  explicit FakePipe(std::string bytes, std::vector<Chunk> writes = {})
      : held(std::move(bytes)), writes_(writes.begin(), writes.end()) {}

  std::string held;                       // what the pipe holds now
  bool can_look = true;                   // false: 128-byte reads only, the reference
  bool look_unsupported = false;          // Look says the pipe cannot be looked into
  bool look_sees_nothing = false;         // Look finds nothing, as after a failure
  std::size_t look_limit = SIZE_MAX;      // the most one look can see
  std::size_t stolen_before_take = 0;  // another reader takes these first,
  int steal_at_take = 1;               // at this take (counted from 1)
  std::string stolen;                  // what the other reader took
  std::size_t stolen_at = 0;           // how many bytes had left the pipe before
  // Bytes other than those looked at: just before take `change_at_take`,
  // the byte `change_offset` into what the pipe holds becomes change(byte)
  // (as when another reader took bytes and the writer's next ones differ).
  int change_at_take = 0;
  std::size_t change_offset = 0;
  std::function<char(char)> change;
  std::size_t changed_at = SIZE_MAX;   // where in the whole input, once done
  int reads = 0;
  int looks = 0;
  int takes = 0;
  int hooks = 0;                // before-wait hook runs
  int unannounced_waits = 0;    // reads that found the pipe empty without a hook run first

  /// The before-wait hook of the input under test.
  void BeforeWait() {
    ++hooks;
    announced_ = true;
  }

  bool Bind() override { return true; }
  bool CanLook() override { return can_look; }

  platform::ReadResult Read(std::span<std::uint8_t> buffer) override {
    ++reads;
    const bool announced = announced_;
    announced_ = false;
    if (held.empty()) {
      if (!announced) ++unannounced_waits;
      if (writes_.empty()) return {platform::ReadStatus::kEnd, 0, 0};
      const Chunk c = writes_.front();
      writes_.pop_front();
      if (c.error != 0) return {platform::ReadStatus::kError, 0, c.error};
      if (c.end || c.bytes.empty()) return {platform::ReadStatus::kEnd, 0, 0};
      held = c.bytes;
    }
    return {platform::ReadStatus::kData, TakeHeld(buffer), 0};
  }

  platform::PeekResult Look(std::span<std::uint8_t> buffer) override {
    ++looks;
    if (look_unsupported) return {platform::PeekStatus::kUnsupported, 0};
    const std::size_t n = std::min({buffer.size(), held.size(), look_limit});
    if (look_sees_nothing || n == 0) return {platform::PeekStatus::kNone, 0};
    std::copy_n(held.begin(), n, buffer.begin());
    return {platform::PeekStatus::kBytes, n};
  }

  std::size_t Take(std::span<std::uint8_t> into) override {
    if (takes + 1 == change_at_take && change_offset < held.size()) {
      held[change_offset] = change(held[change_offset]);
      changed_at = gone_ + change_offset;
    }
    if (++takes == steal_at_take && stolen_before_take != 0) {
      stolen_at = gone_;
      stolen = held.substr(0, stolen_before_take);
      held.erase(0, stolen.size());
      gone_ += stolen.size();
    }
    return TakeHeld(into);
  }

 private:
  std::size_t TakeHeld(std::span<std::uint8_t> buffer) {
    const std::size_t n = std::min(buffer.size(), held.size());
    std::copy_n(held.begin(), n, buffer.begin());
    held.erase(0, n);
    gone_ += n;
    return n;
  }
  std::size_t gone_ = 0;

  std::deque<Chunk> writes_;
  bool announced_ = false;
};

/// Standard output as a regular file under a file-size limit: each call goes
/// on past partial writes like the platform's, the kernel writing up to the
/// limit and failing the write that starts at it. Counts the calls.
class FakeFileOutput final : public console::OutputDevice {
 public:
  Binding binding = Binding::kOther;
  std::size_t limit = SIZE_MAX;         // bytes the file may hold
  std::size_t max_per_call = SIZE_MAX;  // the most one kernel write takes
  int error = 27;                       // the code of a write at the limit
  std::string bytes;                    // the file
  std::vector<std::string> writes;      // each call's bytes that went out

  Binding Bind() override { return binding; }
  int Write(std::span<const std::uint8_t> data) override {
    std::size_t written = 0;
    return WriteCounted(data, written);
  }
  int WriteCounted(std::span<const std::uint8_t> data, std::size_t& written) override {
    writes.emplace_back();
    written = 0;
    while (written < data.size()) {
      if (bytes.size() >= limit) return error;
      const std::size_t n = std::min({data.size() - written, max_per_call, limit - bytes.size()});
      bytes.append(data.begin() + static_cast<std::ptrdiff_t>(written),
                   data.begin() + static_cast<std::ptrdiff_t>(written + n));
      writes.back().append(data.begin() + static_cast<std::ptrdiff_t>(written),
                           data.begin() + static_cast<std::ptrdiff_t>(written + n));
      written += n;
    }
    return 0;
  }
  void SetInputCodePage(unsigned) override {}
  void SetOutputCodePage(unsigned) override {}
};

/// A regular file in memory, read from its offset: the one file fake of the
/// tests. With `read_ahead` false it stands for a pipe that cannot be looked
/// into: it refuses reading ahead, so the input keeps 128-byte refills, and
/// its offset after the run is where those leave it.
class FakeFileInput final : public console::InputDevice {
 public:
  static constexpr int kBadReadCode = 5;

  explicit FakeFileInput(std::string content = {}, std::int64_t start = 0, bool read_ahead = true)
      : content(std::move(content)), offset(start), read_ahead(read_ahead) {}

  std::string content;
  std::int64_t offset;
  bool read_ahead;
  int reads = 0;
  std::vector<std::size_t> requests;  // what each read asked for
  std::int64_t bad_byte = -1;         // a read that would deliver it fails with kBadReadCode
  bool short_before_bad = false;      // such a read first returns the bytes before it
  bool seek_fails = false;

  bool Bind() override { return true; }
  platform::ReadResult Read(std::span<std::uint8_t> buffer) override {
    ++reads;
    requests.push_back(buffer.size());
    const auto size = static_cast<std::int64_t>(content.size());
    if (offset >= size) return {platform::ReadStatus::kEnd, 0, 0};
    auto n = std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()), size - offset);
    if (n == 0) return {platform::ReadStatus::kEnd, 0, 0};
    if (bad_byte >= offset && bad_byte < offset + n) {
      if (!short_before_bad || bad_byte == offset) return {platform::ReadStatus::kError, 0, kBadReadCode};
      n = bad_byte - offset;
    }
    std::copy_n(content.begin() + static_cast<std::ptrdiff_t>(offset), n, buffer.begin());
    offset += n;
    return {platform::ReadStatus::kData, static_cast<std::size_t>(n), 0};
  }
  std::int64_t ReadAheadOffset() override { return read_ahead ? offset : -1; }
  bool SetOffset(std::int64_t to) override {
    if (seek_fails) return false;
    offset = to;
    return true;
  }
};

}  // namespace testing_support

// Shared pieces of the fuzz targets: a deterministic way to cut one input into
// refills, and a loud stop when a check fails.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/dialogue.h"
#include "console/io_result.h"
#include "faults/fault.h"
#include "tests/support/fake_console.h"

namespace fuzz_support {

/// A small generator seeded from the input itself, so that a saved crash
/// replays the very same refills.
class Rng {
 public:
  Rng(const std::uint8_t* data, std::size_t size) : state_(0xCBF29CE484222325ull ^ size) {
    for (std::size_t i = 0; i < size; ++i) state_ = (state_ ^ data[i]) * 0x100000001B3ull;
  }
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }

 private:
  std::uint64_t state_;
};

/// The input as refills of random sizes (1 to 200 bytes, so some are cut by
/// the reader's 128-byte buffer); now and then a failed read (not final) in
/// between when `with_errors` is set.
inline std::vector<testing_support::FakeInput::Chunk> Chunks(const std::uint8_t* data, std::size_t size,
                                                              Rng& rng, bool with_errors) {
  std::vector<testing_support::FakeInput::Chunk> chunks;
  std::size_t at = 0;
  while (at < size) {
    if (with_errors && rng.Below(16) == 0) chunks.push_back({"", 5, false});
    const std::size_t n = std::min(size - at, 1 + rng.Below(rng.Below(4) == 0 ? 200 : 8));
    chunks.push_back({std::string(reinterpret_cast<const char*>(data) + at, n), 0, false});
    at += n;
  }
  return chunks;
}

/// The dialogue over `input` and `output` as a run makes it, the output
/// still pending written out at its end: the class of the fault it ended
/// with, or -1 for a completed run. Leaves no I/O result behind.
inline int DialogueOutcome(console::TextInput& input, console::TextOutput& output) {
  app::Console console{input, output};
  app::Globals globals;
  console::SetIoResult(0);
  int fault = -1;
  try {
    app::RunDialogue(console, globals);
  } catch (const faults::Fault& f) {
    fault = static_cast<int>(f.cls);
  }
  output.WritePending();
  console::SetIoResult(0);
  return fault;
}

[[noreturn]] inline void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "check failed: %s: %s\n", what, detail.c_str());
  std::abort();
}

}  // namespace fuzz_support

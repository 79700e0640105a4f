// Standard output as the program writes it: a 128-byte buffer written out
// whenever it fills, and at each flush only when the output is a character
// device, so files and pipes get the text in 128-byte blocks or at the end.
//
// Writes set the I/O result (io_result.h) and never test it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "console/device.h"

namespace console {

class TextOutput {
 public:
  static constexpr std::size_t kBufferSize = 128;

  explicit TextOutput(OutputDevice& device) : device_(device) {}

  /// Appends the bytes of `text`, binding the output first if need be (a
  /// failed binding sets 105 and drops the text).
  void Write(std::string_view text);
  void WriteInteger(std::int32_t value);
  /// The total with width 0 and two decimals.
  void WriteTotal(float value);
  /// Appends CR LF, then flushes.
  void WriteLineEnd();
  /// Writes the buffer out now when the output is a character device.
  void Flush();
  /// Sets the console's input code page, then its output code page, to
  /// `code_page`; touches neither the buffer nor the binding.
  void SetCodePages(unsigned code_page) {
    device_.SetInputCodePage(code_page);
    device_.SetOutputCodePage(code_page);
  }

  /// Writes out whatever the buffer holds, whatever the output is; returns 0
  /// or the OS code of the failure (which also discards the bytes). Used at
  /// the end of the run and before a failure report; sets no I/O result.
  int WritePending();

 private:
  bool EnsureBound();
  /// Writes the buffer out; on failure sets the I/O result and drops it.
  void Drain();

  OutputDevice& device_;
  bool bound_ = false;
  bool char_device_ = false;
  std::size_t size_ = 0;
  std::array<std::uint8_t, kBufferSize> buffer_{};
};

}  // namespace console

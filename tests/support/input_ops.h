// One operation of the item loop's reading on a TextInput, told as text so
// that a run with read-ahead and one with 128-byte refills can be compared
// operation by operation.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "faults/fault.h"
#include "console/io_result.h"
#include "console/text_input.h"

namespace testing_support {

enum class Op { kInteger, kReal, kDiscard, kRelease };

/// What one operation gave: its value (bit-exact, via %La) or the fault it
/// raised, then the I/O result it left (and cleared). After a release,
/// `released()` says where the device stands (what a pipe holds, a file's
/// offset).
inline std::string Perform(console::TextInput& input, Op op, const std::function<std::string()>& released) {
  char text[96];
  try {
    switch (op) {
      case Op::kInteger:
        std::snprintf(text, sizeof text, "int %d", input.ReadInteger());
        break;
      case Op::kReal:
        std::snprintf(text, sizeof text, "real %La", input.ReadReal());
        break;
      case Op::kDiscard:
        input.DiscardLine();
        std::snprintf(text, sizeof text, "discard");
        break;
      case Op::kRelease:
        input.ReleaseReadAhead();
        std::snprintf(text, sizeof text, "release %s", released().c_str());
        break;
    }
  } catch (const faults::Fault& fault) {
    std::snprintf(text, sizeof text, "fault %d", static_cast<int>(fault.cls));
  }
  std::string outcome = text;
  outcome += " io " + std::to_string(console::IoResult());
  console::SetIoResult(0);
  return outcome;
}

}  // namespace testing_support

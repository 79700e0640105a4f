// Traces of the token reader, one line per operation, from the program's
// TextInput and from the reference model, so that the two compare as text.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/fault_names.h"
#include "faults/fault.h"
#include "console/io_result.h"
#include "console/text_input.h"
#include "tests/reference/token_reader.h"
#include "tests/support/fake_console.h"

namespace reference {

// Both tracers switch over these values, so a new operation needs a case in each.
enum class ReadOp { kInteger, kReal, kDiscard };

// Walks from the last byte to the first, so the little-endian value reads as one number: 1.0 gives
// 3FFF8000000000000000.
inline std::string TraceHex(const std::array<std::uint8_t, 10>& bytes) {
  std::string s;
  char buf[4];
  for (std::size_t i = bytes.size(); i-- > 0;) {
    std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
    s += buf;
  }
  return s;
}

inline std::string TraceHex(std::int32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(v));
  return buf;
}

/// What the reference model delivers for each operation, with the I/O result.
inline std::string ModelTrace(const std::string& input, const std::vector<ReadOp>& ops) {
  TokenReaderModel model(input);
  std::string trace;
  for (const ReadOp op : ops) {
    switch (op) {
      case ReadOp::kInteger: {
        const IntegerOutcome r = model.ReadInteger();
        // The value of a malformed integer means nothing, so a question mark takes its place and
        // cannot cause a mismatch.
        trace += r.well_formed ? "int " + TraceHex(r.value) + " io 0\n" : "int ? io 106\n";
        break;
      }
      case ReadOp::kReal: {
        const RealOutcome r = model.ReadReal();
        if (r.scale_overflow) {
          // This text has to equal the class name that ProgramTrace prints for the same fault, or
          // the traces differ.
          trace += "real EOverflow\n";
        } else {
          // Unlike an integer, a malformed real still shows its value, so what was read before the
          // bad character is compared too.
          trace += "real " + TraceHex(r.extended) + (r.well_formed ? " io 0\n" : " io 106\n");
        }
        break;
      }
      case ReadOp::kDiscard:
        model.DiscardLine();
        trace += "discard io 0\n";
        break;
    }
  }
  return trace;
}

/// The same for the program's TextInput over `device`; clears the I/O
/// result after each operation.
inline std::string ProgramTrace(console::InputDevice& device, const std::vector<ReadOp>& ops) {
  console::TextInput input(device);
  // A result left over from earlier work would otherwise be reported for the first operation.
  console::SetIoResult(0);
  std::string trace;
  for (const ReadOp op : ops) {
    switch (op) {
      case ReadOp::kInteger: {
        const std::int32_t v = input.ReadInteger();
        trace += console::IoResult() == 0 ? "int " + TraceHex(v) + " io 0\n"
                                          : "int ? io " + std::to_string(console::IoResult()) + "\n";
        break;
      }
      case ReadOp::kReal:
        try {
          const long double v = input.ReadReal();
          std::array<std::uint8_t, 10> bytes{};
          // Copies just the ten bytes of the 80-bit value; the padding of a long double is
          // indeterminate and stays out of the trace.
          std::memcpy(bytes.data(), &v, bytes.size());
          trace += "real " + TraceHex(bytes) + " io " + std::to_string(console::IoResult()) + "\n";
        } catch (const faults::Fault& fault) {
          // No I/O result follows, to match the form of the model's overflow line.
          trace += "real " + std::string(console::FaultClassName(fault.cls)) + "\n";
        }
        break;
      case ReadOp::kDiscard:
        input.DiscardLine();
        trace += "discard io " + std::to_string(console::IoResult()) + "\n";
        break;
    }
    console::SetIoResult(0);
  }
  return trace;
}

}  // namespace reference

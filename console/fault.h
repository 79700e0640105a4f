// Faults: the failures that end a run through the failure report.
//
// A fault is raised where the failing operation is and is never caught by the
// program's own code; only the top-level handler (report.h) catches it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace console {

enum class FaultClass {
  kInOutError,   // a non-zero I/O result met by the I/O check
  kZeroDivide,   // a finite non-zero value divided by zero
  kInvalidOp,    // 0/0, inf/inf, inf - inf, 0 * inf
  kOverflow,     // a result beyond the range of its destination
  kRangeError,   // a table length that cannot be sized
  kOutOfMemory,  // the table's memory cannot be had
};

/// What travels from the raising point to the handler. Plain data, so that
/// raising needs no memory of its own (the out-of-memory fault included).
struct Fault {
  FaultClass cls;
  int io_code;        // the I/O result, for kInOutError
  const void* where;  // the code address at which the fault was detected
};

/// Raises `cls` at the caller's return address.
[[noreturn]] void RaiseFault(FaultClass cls, int io_code = 0);

/// The class name written in the report, e.g. "EZeroDivide".
std::string_view FaultClassName(FaultClass cls);

/// The message of a fault, without the final "." that the report adds.
/// Writes into `buffer` when the text must be built (an unknown I/O code).
/// Ex: {kInOutError, 106} -> "Invalid numeric input"
/// Ex: {kInOutError, 104} -> "I/O error 104"
/// Ex: {kOverflow} -> "Floating point overflow"
std::string_view FaultMessage(const Fault& fault, std::span<char, 32> buffer);

}  // namespace console

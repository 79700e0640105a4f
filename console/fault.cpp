/*
 * Throws a fault as a small exception object and turns a caught one into the report's class name
 * and message. The texts are string literals, except that an I/O code with no text of its own is
 * formatted into the caller's buffer, which must then outlive the returned view.
 */
#include "console/fault.h"

#include <cstdio>

namespace console {

// Kept out of line so that the return address names the raising call site.
__attribute__((noinline)) void RaiseFault(FaultClass cls, int io_code) {
  // Level 0 is this function's own return address, so `where` points just after the call in the
  // caller.
  throw Fault{cls, io_code, __builtin_extract_return_addr(__builtin_return_address(0))};
}

std::string_view FaultClassName(FaultClass cls) {
  switch (cls) {
    case FaultClass::kInOutError: return "EInOutError";
    case FaultClass::kZeroDivide: return "EZeroDivide";
    case FaultClass::kInvalidOp: return "EInvalidOp";
    case FaultClass::kOverflow: return "EOverflow";
    case FaultClass::kRangeError: return "ERangeError";
    case FaultClass::kOutOfMemory: return "EOutOfMemory";
  }
  return "Exception";
}

namespace {

std::string_view IoResultText(int code, std::span<char, 32> buffer) {
  switch (code) {
    case 2: return "File not found";
    case 3: return "Invalid filename";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 100: return "Read beyond end of file";
    case 101: return "Disk full";
    case 106: return "Invalid numeric input";
    default: {
      // The longest text, "I/O error -2147483648", takes 21 characters and a terminator, so 32
      // bytes never cut it and n is the view's exact length.
      int n = std::snprintf(buffer.data(), buffer.size(), "I/O error %d", code);
      return {buffer.data(), static_cast<std::size_t>(n)};
    }
  }
}

}  // namespace

std::string_view FaultMessage(const Fault& fault, std::span<char, 32> buffer) {
  switch (fault.cls) {
    case FaultClass::kInOutError: return IoResultText(fault.io_code, buffer);
    case FaultClass::kZeroDivide: return "Floating point division by zero";
    case FaultClass::kInvalidOp: return "Invalid floating point operation";
    case FaultClass::kOverflow: return "Floating point overflow";
    case FaultClass::kRangeError: return "Range check error";
    case FaultClass::kOutOfMemory: return "Out of memory";
  }
  return {};
}

}  // namespace console

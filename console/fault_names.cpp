// The fault classes' names and fixed messages, looked up by class.
#include "console/fault_names.h"

namespace console {

using faults::FaultClass;

// Each result views a string literal, so it stays valid for the whole run and needs no memory,
// even for kOutOfMemory. With no default case, compilers can warn when a new class is left out.
std::string_view FaultClassName(FaultClass cls) {
  switch (cls) {
    case FaultClass::kInOutError: return "EInOutError";
    case FaultClass::kZeroDivide: return "EZeroDivide";
    case FaultClass::kInvalidOp: return "EInvalidOp";
    case FaultClass::kOverflow: return "EOverflow";
    case FaultClass::kRangeError: return "ERangeError";
    case FaultClass::kOutOfMemory: return "EOutOfMemory";
  }
  // Reached only by a value that matches no case, such as one cast from an integer.
  return "Exception";
}

std::string_view FaultClassMessage(FaultClass cls) {
  switch (cls) {
    case FaultClass::kInOutError: return {};
    case FaultClass::kZeroDivide: return "Floating point division by zero";
    case FaultClass::kInvalidOp: return "Invalid floating point operation";
    case FaultClass::kOverflow: return "Floating point overflow";
    case FaultClass::kRangeError: return "Range check error";
    case FaultClass::kOutOfMemory: return "Out of memory";
  }
  // A value that matches no case gets the same empty view as kInOutError, so emptiness alone does
  // not identify an I/O fault.
  return {};
}

}  // namespace console

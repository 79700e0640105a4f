// Faults: the failures that end a run through the failure report.
//
// A fault is raised where the failing operation is and is never caught by the
// program's own code; only the top-level handler (app/run.h) catches it. The
// ground floor beside platform/: every room may raise one, and this includes
// nothing of the project.
#pragma once

namespace faults {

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

/// Sets aside the memory that throwing a fault and reporting it take, so that
/// both still work once the heap is exhausted (the out-of-memory fault above
/// all). Called once at start-up; the first fault raised gives it back.
void ReserveMemoryForFaults();

/// Raises `cls` at the caller's return address.
[[noreturn]] void RaiseFault(FaultClass cls, int io_code = 0);

/// Raises `cls` as detected at the code address `where`, for a raising
/// function that names its own caller's site.
[[noreturn]] void RaiseFaultAt(FaultClass cls, int io_code, const void* where);

}  // namespace faults

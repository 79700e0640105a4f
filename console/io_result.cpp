#include "console/io_result.h"

#include "console/fault.h"

namespace console {

namespace {
thread_local int io_result = 0;
}

void SetIoResult(int code) { io_result = code; }

int IoResult() { return io_result; }

// Out of line, so that the fault's address is the point just after the check.
__attribute__((noinline)) void IoCheck() {
  if (io_result != 0) {
    const int code = io_result;
    io_result = 0;
    RaiseFault(FaultClass::kInOutError, code);
  }
}

}  // namespace console

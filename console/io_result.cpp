// The I/O result, its texts and the one way from an I/O failure to a fault.
#include "console/io_result.h"

#include <cstdio>

namespace console {

namespace {
thread_local int io_result = 0;
}

void SetIoResult(int code) { io_result = code; }

int IoResult() { return io_result; }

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
      const int n = std::snprintf(buffer.data(), buffer.size(), "I/O error %d", code);
      return {buffer.data(), static_cast<std::size_t>(n)};
    }
  }
}

faults::Fault InOutFault(int code, const void* where) {
  return faults::Fault{faults::FaultClass::kInOutError, code, where};
}

// Out of line, so that the return address names the raising call site.
__attribute__((noinline)) void RaiseInOutFault(int code) {
  faults::RaiseFaultAt(faults::FaultClass::kInOutError, code,
                       __builtin_extract_return_addr(__builtin_return_address(0)));
}

// Out of line: the fault's address is the point just after the failed test,
// in this one check's own code, so it stays put whatever the compiler
// inlines into the statements around it (the batched and the one-by-one item
// statements report the same address).
__attribute__((noinline)) void IoCheck() {
  if (io_result != 0) {
    const int code = io_result;
    io_result = 0;
    RaiseInOutFault(code);
  }
}

}  // namespace console

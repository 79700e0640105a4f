// Raising a fault, and the memory kept for reporting one.
#include "faults/fault.h"

#include <atomic>
#include <cstdlib>

namespace faults {

namespace {

// Enough for the exception object and the report's few strings.
constexpr std::size_t kFaultReserveBytes = std::size_t{16} << 10;
std::atomic<void*> fault_reserve{nullptr};

}  // namespace

void ReserveMemoryForFaults() {
  void* expected = nullptr;
  void* block = std::malloc(kFaultReserveBytes);
  if (!fault_reserve.compare_exchange_strong(expected, block)) std::free(block);
}

void RaiseFaultAt(FaultClass cls, int io_code, const void* where) {
  // Every fault raised ends the run: work on speculation (a chunk parsed on a
  // helper thread) takes the status forms and raises nothing, so the reserve
  // may serve this throw and the report.
  std::free(fault_reserve.exchange(nullptr));
  throw Fault{cls, io_code, where};
}

// Kept out of line so that the return address names the raising call site.
__attribute__((noinline)) void RaiseFault(FaultClass cls, int io_code) {
  RaiseFaultAt(cls, io_code, __builtin_extract_return_addr(__builtin_return_address(0)));
}

}  // namespace faults

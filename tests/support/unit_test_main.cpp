// The unit tests' entry point. The process starts as the program's own main
// starts it (a console run, the floating-point control word), so that the
// arithmetic and the platform calls under test behave as in a real run: long
// double results have a 64-bit significand, a write to a pipe without reader
// or past the file-size limit fails with a code instead of ending the
// process, and on Windows the system's fault filter, which the platform tests
// ask, hands nothing to a debugger or an error dialog. The failure report
// itself is tested on fakes and writes nothing to this process's standard
// error.
#include <gtest/gtest.h>

#include "arith/fpu.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  platform::PrepareProcess();
  arith::SetUpFloatingPoint();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

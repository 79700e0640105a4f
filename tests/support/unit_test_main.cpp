// The unit tests' entry point. The process starts as the program's own main
// starts it (a console run, the floating-point control word), so code that
// reaches the failure report or the arithmetic behaves as in a real run; on
// Windows the report would otherwise hand the fault to a debugger or an
// error dialog.
#include <gtest/gtest.h>

#include "arith/fpu.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  platform::PrepareProcess();
  arith::SetUpFloatingPoint();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

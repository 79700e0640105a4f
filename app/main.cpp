#include "app/dialogue.h"
#include "console/device.h"
#include "arith/fpu.h"
#include "knapsack/ordering.h"
#include "platform/platform.h"

// Arguments are ignored: the run depends only on standard input.
int main() {
  platform::PrepareProcess();
  arith::SetUpFloatingPoint();
  knapsack::SetWorkerBudget(platform::AvailableCores());
  console::PlatformInput input_device;
  console::PlatformOutput output_device;
  console::TextInput input(input_device);
  console::TextOutput output(output_device);
  app::Console console{input, output};
  platform::ExitProcess(app::RunProgram(console));
}

// The entry point: the real process handed to a run.
#include "app/run.h"
#include "arith/fault.h"
#include "arith/fpu.h"
#include "console/device.h"
#include "knapsack/ordering.h"
#include "platform/platform.h"

// Arguments are ignored: the run depends only on standard input.
int main() {
  platform::PrepareProcess();
  arith::SetUpFloatingPoint();
  arith::ReserveMemoryForFaults();
  knapsack::SetWorkerBudget(platform::AvailableCores());
  // What the input may read ahead depends on where the program writes.
  console::PlatformInput input_device({platform::StdHandle(platform::StdStream::kOutput),
                                       platform::StdHandle(platform::StdStream::kError)});
  console::PlatformOutput output_device;
  console::PlatformError error_device;
  console::PlatformProcess process;
  console::TextInput input(input_device);
  console::TextOutput output(output_device, console::TextOutput::kDeferralSize);
  app::Console console{input, output};
  platform::ExitProcess(app::RunProgram(console, error_device, process));
}

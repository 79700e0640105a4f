// The end of a run, normal or through a fault: the one handler of faults;
// and the process's way into a run.
#include "app/run.h"

#include <algorithm>

#include "faults/fault.h"
#include "arith/fpu.h"
#include "platform/platform.h"

namespace app {

namespace {

// Standard input as the straightforward program has it: what it does not
// pass on (reading a file ahead, looking into a pipe), the device's defaults
// refuse, and the input keeps to 128-byte refills.
class RefillsOnly final : public console::InputDevice {
 public:
  explicit RefillsOnly(console::InputDevice& device) : device_(device) {}

  bool Bind() override { return device_.Bind(); }
  platform::ReadResult Read(std::span<std::uint8_t> buffer) override { return device_.Read(buffer); }

 private:
  console::InputDevice& device_;
};

}  // namespace

int RunProgram(Console& console, console::ErrorSink& error, console::ProcessFacts& process,
               const DialogueOptions& options) {
  Globals globals;
  try {
    RunDialogue(console, globals, options);
    console.Finish();
  } catch (const faults::Fault& fault) {
    return console.Report(fault, error, process);
  }
  return 0;
}

void RunMain(RunKind kind) {
  const bool fast = kind == RunKind::kProgram;
  platform::PrepareProcess();
  arith::SetUpFloatingPoint();
  faults::ReserveMemoryForFaults();
  // What the input may read ahead depends on where the program writes.
  console::PlatformInput platform_input({platform::StdHandle(platform::StdStream::kOutput),
                                         platform::StdHandle(platform::StdStream::kError)});
  RefillsOnly refills_only(platform_input);
  console::InputDevice* const input_device = fast ? static_cast<console::InputDevice*>(&platform_input) : &refills_only;
  console::PlatformOutput output_device;
  console::PlatformError error_device;
  console::PlatformProcess process;
  console::TextInput input(*input_device, console::TextInput::kReadAheadSize, fast);
  console::TextOutput output(output_device, fast ? console::TextOutput::kDeferralSize : 0,
                             fast ? console::TextOutput::kFileDeferralSize : 0);
  Console console{input, output};
  DialogueOptions dialogue = kStraightforwardDialogue;
  if (fast) {
    // The run's threads: the cores of the affinity mask, decided once here;
    // each hand-off takes those of them that find a core free.
    dialogue = DialogueOptions{};
    dialogue.threads = static_cast<unsigned>(std::max(1, platform::AvailableCores()));
    dialogue.machine_load = platform::LoadNow;
  }
  platform::ExitProcess(RunProgram(console, error_device, process, dialogue));
}

}  // namespace app

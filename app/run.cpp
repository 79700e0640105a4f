// The end of a run, normal or through a fault: the one handler of faults;
// and the process's way into a run.
#include "app/run.h"

#include <algorithm>

#include "faults/fault.h"
#include "arith/fpu.h"
#include "platform/platform.h"

namespace app {

namespace {

// Standard input with only the fast paths the run allows: what it does not
// pass on, the device's defaults refuse, and the input falls back to
// 128-byte refills.
class AllowedInput final : public console::InputDevice {
 public:
  AllowedInput(console::InputDevice& device, const RunOptions& options)
      : device_(device), options_(options) {}

  bool Bind() override { return device_.Bind(); }
  platform::ReadResult Read(std::span<std::uint8_t> buffer) override { return device_.Read(buffer); }
  std::int64_t ReadAheadOffset() override { return options_.read_ahead ? device_.ReadAheadOffset() : -1; }
  bool SetOffset(std::int64_t offset) override { return options_.read_ahead && device_.SetOffset(offset); }
  bool CanLook() override { return options_.pipe_look_ahead && device_.CanLook(); }
  platform::PeekResult Look(std::span<std::uint8_t> buffer) override {
    if (!options_.pipe_look_ahead) return {platform::PeekStatus::kUnsupported, 0};
    return device_.Look(buffer);
  }
  std::size_t Take(std::span<std::uint8_t> into) override { return options_.pipe_look_ahead ? device_.Take(into) : 0; }

 private:
  console::InputDevice& device_;
  const RunOptions& options_;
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

void RunMain(const RunOptions& options) {
  platform::PrepareProcess();
  arith::SetUpFloatingPoint();
  faults::ReserveMemoryForFaults();
  // What the input may read ahead depends on where the program writes.
  console::PlatformInput platform_input({platform::StdHandle(platform::StdStream::kOutput),
                                         platform::StdHandle(platform::StdStream::kError)});
  AllowedInput input_device(platform_input, options);
  console::PlatformOutput output_device;
  console::PlatformError error_device;
  console::PlatformProcess process;
  console::TextInput input(input_device, console::TextInput::kReadAheadSize, options.plain_decimal_shortcut);
  console::TextOutput output(output_device, options.defer_output ? console::TextOutput::kDeferralSize : 0);
  Console console{input, output};
  DialogueOptions dialogue = options.dialogue;
  if (options.threads_from_cores) dialogue.threads = static_cast<unsigned>(std::max(1, platform::AvailableCores()));
  if (options.share_cores) dialogue.machine_load = platform::LoadNow;
  platform::ExitProcess(RunProgram(console, error_device, process, dialogue));
}

}  // namespace app

// The end of a run, normal or through a fault: the one handler of faults;
// and the process's way into a run.
#include "app/run.h"

#include <algorithm>

#include "faults/fault.h"
#include "arith/fpu.h"
#include "console/io_result.h"
#include "console/report.h"
#include "platform/platform.h"

namespace app {

namespace {

// Output held back by the output goes out before any read that may wait, and
// every held-back block records where the input stood when it filled.
class DeferralWiring {
 public:
  explicit DeferralWiring(Console& console) : console_(console) {
    console.output.SetCheckpoint([&input = console.input] { return input.RefillOffsetNow(); });
    console.input.SetBeforeWait([&output = console.output] {
      // The block's own statement would have raised it; this is the first
      // point after that statement where the failure can be seen.
      if (const int code = output.WriteDeferred(); code != 0) console::RaiseInOutFault(code);
    });
  }
  ~DeferralWiring() {
    console_.output.SetCheckpoint(nullptr);
    console_.input.SetBeforeWait(nullptr);
  }
  DeferralWiring(const DeferralWiring&) = delete;
  DeferralWiring& operator=(const DeferralWiring&) = delete;

 private:
  Console& console_;
};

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
  bool Consume(std::span<const std::uint8_t> expected) override {
    return options_.pipe_look_ahead && device_.Consume(expected);
  }

 private:
  console::InputDevice& device_;
  const RunOptions& options_;
};

}  // namespace

int RunProgram(Console& console, console::ErrorSink& error, console::ProcessFacts& process,
               const DialogueOptions& options) {
  const DeferralWiring wiring(console);
  Globals globals;
  try {
    RunDialogue(console, globals, options);
    // A held-back block that fails ends the run as at its own statement,
    // with the input where that statement left it.
    if (const int code = console.output.WriteDeferred(); code != 0) console::RaiseInOutFault(code);
    // Standard input is closed before standard output.
    console.input.ReleaseReadAhead();
    // The text still waiting for a file or pipe is the result line itself: a
    // failure to write it is a failed run, not a silent success.
    if (const int code = console.output.WritePending(); code != 0) console::RaiseInOutFault(code);
  } catch (const faults::Fault& fault) {
    // The report writes the held-back blocks first; should one fail, its
    // failure is the one reported, being the earliest.
    const int exit_code = console::ReportFault(fault, console.output, error, process);
    if (const auto& failure = console.output.deferred_failure()) console.input.GiveBackAt(failure->checkpoint);
    console.input.ReleaseReadAhead();
    return exit_code;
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
  platform::ExitProcess(RunProgram(console, error_device, process, dialogue));
}

}  // namespace app

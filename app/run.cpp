// The end of a run, normal or through a fault: the one handler of faults.
#include "app/run.h"

#include "arith/fault.h"
#include "console/io_result.h"
#include "console/report.h"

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

}  // namespace

int RunProgram(Console& console, console::ErrorSink& error, console::ProcessFacts& process) {
  const DeferralWiring wiring(console);
  Globals globals;
  try {
    RunDialogue(console, globals);
    // A held-back block that fails ends the run as at its own statement,
    // with the input where that statement left it.
    if (const int code = console.output.WriteDeferred(); code != 0) console::RaiseInOutFault(code);
    // Standard input is closed before standard output.
    console.input.ReleaseReadAhead();
    // The text still waiting for a file or pipe is the result line itself: a
    // failure to write it is a failed run, not a silent success.
    if (const int code = console.output.WritePending(); code != 0) console::RaiseInOutFault(code);
  } catch (const arith::Fault& fault) {
    // The report writes the held-back blocks first; should one fail, its
    // failure is the one reported, being the earliest.
    const int exit_code = console::ReportFault(fault, console.output, error, process);
    if (const auto& failure = console.output.deferred_failure()) console.input.GiveBackAt(failure->checkpoint);
    console.input.ReleaseReadAhead();
    return exit_code;
  }
  return 0;
}

}  // namespace app

// The end of a run, normal or through a fault: the one handler of faults.
#include "app/run.h"

#include "arith/fault.h"
#include "console/io_result.h"
#include "console/report.h"

namespace app {

int RunProgram(Console& console, console::ErrorSink& error, console::ProcessFacts& process) {
  Globals globals;
  try {
    RunDialogue(console, globals);
    // Standard input is closed before standard output.
    console.input.ReleaseReadAhead();
    // The text still waiting for a file or pipe is the result line itself: a
    // failure to write it is a failed run, not a silent success.
    if (const int code = console.output.WritePending(); code != 0) console::RaiseInOutFault(code);
  } catch (const arith::Fault& fault) {
    const int exit_code = console::ReportFault(fault, console.output, error, process);
    console.input.ReleaseReadAhead();
    return exit_code;
  }
  return 0;
}

}  // namespace app

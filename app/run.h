// A whole run: the dialogue, the fault handler and the end of the run.
#pragma once

#include "app/dialogue.h"
#include "console/device.h"

namespace app {

/// A run from the first prompt to the end: the dialogue, the failure report
/// of any fault on `error`, and the final write of pending output, whose
/// failure is a failed run too. Standard input is closed before standard
/// output. Returns the exit code: 0, or 1 after a fault.
/// Ex: "1\n10 5\n13\n\n" -> 0, the result line written
/// Ex: "x" -> 1, "Exception EInOutError ... Invalid numeric input." on `error`
int RunProgram(Console& console, console::ErrorSink& error, console::ProcessFacts& process);

}  // namespace app

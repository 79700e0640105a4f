// A whole run: the dialogue, the fault handler and the end of the run, and
// the process's entry into it with the program's choice of fast paths.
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
int RunProgram(Console& console, console::ErrorSink& error, console::ProcessFacts& process,
               const DialogueOptions& options = {});

/// Which of the two programs a process is: the program, every fast path on
/// (reading a file or pipe ahead, plain decimals converted where they lie,
/// output held back for a file or pipe, the items, ordering and fill on the
/// cores of the affinity mask that find a core free); or the straightforward
/// program, every one off (128-byte refills and writes, one statement after
/// another on one thread, the literal ordering and fill), the reference that
/// every fast path is cross-checked against. Both write the same bytes and
/// raise the same faults with the same exit code.
enum class RunKind { kProgram, kStraightforward };

/// The process's run: sets up the process and its floating point, binds the
/// standard handles through the console's devices with the fast paths of
/// `kind`, runs the program and ends the process with its exit code.
[[noreturn]] void RunMain(RunKind kind);

}  // namespace app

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

/// The fast paths a run may take. None of them changes a byte written, a
/// fault or the exit code; each one off gives back the straightforward
/// program's own step, so that the straightforward build (every one off) is
/// the reference that every fast path is cross-checked against.
struct RunOptions {
  /// A regular file is read in large blocks, handed out in 128-byte portions
  /// (the file offset set back at the end); off, every refill is one 128-byte read.
  bool read_ahead = true;
  /// A pipe is looked into without consuming and read in bulk, consuming only
  /// what 128-byte refills would have taken; off, 128-byte reads.
  bool pipe_look_ahead = true;
  /// A plain decimal real is converted where it lies in the buffer; off, every
  /// real token goes through the full token conversion.
  bool plain_decimal_shortcut = true;
  /// Output statements to a file or pipe may be coalesced into larger writes
  /// (never later than the program would block or end); off, each 128-byte
  /// buffer is written as it fills, synchronously.
  bool defer_output = true;
  /// The items, the ordering and the fill (batches, threads, strides).
  DialogueOptions dialogue;
  /// The dialogue's threads are the cores of the process's affinity mask;
  /// off, the thread count `dialogue` gives.
  bool threads_from_cores = true;
  /// Each step that hands work to the dialogue's threads takes only those
  /// that find a core free on the machine now; off, all of them.
  bool share_cores = true;
};

/// Every fast path off: 128-byte refills and writes, one statement after
/// another on one thread, the literal ordering and fill.
inline constexpr RunOptions kStraightforwardRun{.read_ahead = false,
                                                .pipe_look_ahead = false,
                                                .plain_decimal_shortcut = false,
                                                .defer_output = false,
                                                .dialogue = kStraightforwardDialogue,
                                                .threads_from_cores = false,
                                                .share_cores = false};

/// The process's run: sets up the process and its floating point, binds the
/// standard handles through the console's devices with the fast paths that
/// `options` allows, runs the program and ends the process with its exit code.
[[noreturn]] void RunMain(const RunOptions& options);

}  // namespace app

// The two standard streams of a run as one session: the order in which
// input is taken and output held back goes out lives here, and only here.
//
// Held-back output goes out before any refill that may wait for input, at
// the end of the run and before a failure report. Input looked at in a pipe
// is taken before the output that depends on it: a batch of items' prompts
// go into the output only after the items' bytes are taken and found as
// they were seen, and never more input is taken before a write than the
// prompts up to that write need, so a write that waits holds back no byte
// that 128-byte refills would have taken by then.
#pragma once

#include <cstdint>
#include <string_view>

#include "faults/fault.h"
#include "console/device.h"
#include "console/text_input.h"
#include "console/text_output.h"

namespace console {

class Session final : private RefillWaits {
 public:
  /// Ties `input` and `output` together for the session's lifetime.
  Session(TextInput& input, TextOutput& output);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  TextInput& input;
  TextOutput& output;

  /// The output statement of a prompt: its text, the flush that puts it on
  /// a console's screen before the input it asks for, and the I/O check.
  /// Ex: Prompt(":> ") at a console -> one write, ":> ", and no line end
  void Prompt(std::string_view text);

  struct PromptedItems {
    std::size_t items;   // the items that stand
    bool next_prompted;  // the prompt of the item after them is written too
  };
  /// The prompts of `count` items read in bulk from input.ReadAheadBytes(),
  /// item k's line ending `ends[k]` bytes into them: one output statement
  /// each, the items' input consumed as the statements go. All `count`
  /// stand, unless another reader took input after it was seen: then only
  /// the items lying wholly in what was taken as seen, and the input goes on
  /// after the last of them, from the bytes really taken.
  /// Ex: 3 items "1 1\n2 2\n3 3\n", ends {4, 8, 12} -> {3, false}, ":> " x 3
  PromptedItems PromptItems(std::string_view prompt, const std::uint32_t* ends, std::size_t count);

  /// The end of a completed run: the held-back output, then standard input
  /// is closed, then the output still pending (the result line itself)
  /// goes out. A failure is raised as the EInOutError of its statement.
  void Finish();

  /// The end of a run through `fault`: the report (see ReportFault), then
  /// the input left where the statement that failed left it. Returns the
  /// exit code.
  int Report(const faults::Fault& fault, ErrorSink& error, ProcessFacts& process);

 private:
  void BeforeRefillMayWait() override;
};

}  // namespace console

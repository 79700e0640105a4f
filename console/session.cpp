// The session of the two standard streams: taking input, writing output.
#include "console/session.h"

#include <algorithm>

#include "console/io_result.h"
#include "console/report.h"

namespace console {

Session::Session(TextInput& in, TextOutput& out) : input(in), output(out) {
  output.SetCheckpoint([&in] { return in.RefillOffsetNow(); });
  input.SetWaits(this);
}

Session::~Session() {
  output.SetCheckpoint(nullptr);
  input.SetWaits(nullptr);
}

void Session::BeforeRefillMayWait() {
  // The block's own statement would have raised it; this is the first point
  // after that statement where the failure can be seen.
  if (const int code = output.WriteDeferred(); code != 0) RaiseInOutFault(code);
}

void Session::Prompt(std::string_view text) {
  output.Write(text);
  output.Flush();
  IoCheck();
}

Session::PromptedItems Session::PromptItems(std::string_view prompt, const std::uint32_t* ends, std::size_t count) {
  std::size_t taken = 0;       // items whose bytes have been taken
  std::size_t consumed = 0;    // items whose bytes have been consumed
  std::uint32_t consumed_at = 0;
  // Takes the bytes of items [taken, upto); cuts `count` to the items that
  // stand when another reader took some.
  const auto take = [&](std::size_t upto) {
    if (upto <= taken) return;
    const std::size_t wanted = ends[upto - 1] - consumed_at;
    const std::size_t got = input.TakeReadAhead(wanted);
    if (got < wanted) {
      count = static_cast<std::size_t>(std::upper_bound(ends + taken, ends + upto, consumed_at + got) - ends);
    }
    taken = std::min(upto, count);
    // The pipe's writer refills the room just taken meanwhile: the output
    // held back goes out now, in that time, not later in this batch's.
    if (input.TakesFromPipe()) BeforeRefillMayWait();
  };
  const auto consume = [&](std::size_t upto) {
    if (upto <= consumed) return;
    input.ConsumeReadAhead(ends[upto - 1] - consumed_at);
    consumed_at = ends[upto - 1];
    consumed = upto;
  };
  // The bytes of the items before item `item` not yet consumed.
  const auto ahead_of = [&](std::size_t item) -> std::size_t {
    return item > consumed ? ends[item - 1] - consumed_at : 0;
  };
  // The prompt of item `item` goes out only after the items before it stand.
  const auto check_prompt = [&](std::size_t item) { input.CheckServed(ahead_of(item)); };
  std::size_t i = 0;
  while (i < count) {
    // A reader of the output that left (while the run waited for input, say)
    // fails the next write: what is held back goes out now, and from here
    // on the blocks go out one by one, so that no more input is taken than
    // 128-byte writes would have let the run take before the failure.
    if (output.ReaderGone()) BeforeRefillMayWait();
    // The prompts up to the next write to the device need only the items
    // before them: those are taken now, in one go, and no more.
    const std::size_t stop = std::min(count, i + output.RoomBeforeWrite() / prompt.size());
    take(stop);
    const std::size_t free_of_writes = std::min(stop, count);
    while (i < free_of_writes) {
      // Prompts whose blocks are only held back go in together, each block
      // recording the input where the statement of the prompt that fills it
      // would have seen it: after the items before that prompt.
      const std::size_t from = i;
      if (const std::size_t held = output.AppendHeldBack(
              prompt, free_of_writes - i, [&](std::size_t k) { return input.RefillOffsetAfter(ahead_of(from + k)); });
          held != 0) {
        i += held;
        check_prompt(i - 1);
      }
      // Prompts that leave the output's block short of full go in together.
      // The prompt that fills the block is a statement of its own, after its
      // item's predecessors are consumed, so that the block's record sees
      // the input where that statement stands.
      if (const std::size_t appended = output.AppendWithinBlock(prompt, free_of_writes - i); appended != 0) {
        i += appended;
        check_prompt(i - 1);
      }
      if (i == free_of_writes) break;
      consume(i);
      check_prompt(i);
      Prompt(prompt);
      ++i;
    }
    if (i >= count) break;
    // This prompt's statement writes to the device; the items before it are
    // all taken, and none after.
    consume(i);
    check_prompt(i);
    Prompt(prompt);
    ++i;
  }
  take(count);
  consume(count);
  // Prompts go out only after the items before them stand, so at most the
  // one after the last item standing can have been written.
  return {count, i > count};
}

void Session::Finish() {
  // A held-back block that fails ends the run as at its own statement, with
  // the input where that statement left it.
  if (const int code = output.WriteDeferred(); code != 0) RaiseInOutFault(code);
  // Standard input is closed before standard output.
  input.ReleaseReadAhead();
  // The text still waiting for a file or pipe is the result line itself: a
  // failure to write it is a failed run, not a silent success.
  if (const int code = output.WritePending(); code != 0) RaiseInOutFault(code);
}

int Session::Report(const faults::Fault& fault, ErrorSink& error, ProcessFacts& process) {
  // Whatever raised it, the run met it on bytes it had really taken.
  input.CheckServed();
  // The report writes the held-back blocks first; should one fail, its
  // failure is the one reported, being the earliest.
  const int exit_code = ReportFault(fault, output, error, process);
  if (const auto& failure = output.deferred_failure()) input.GiveBackAt(failure->checkpoint);
  input.ReleaseReadAhead();
  return exit_code;
}

}  // namespace console

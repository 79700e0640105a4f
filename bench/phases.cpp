// Where the time of one run goes: the run's phases, wired as the program
// wires them, each timed for wall seconds and for the CPU seconds of all the
// process's threads.
//
//   phases < FILE > OUT
//
// FILE is an input as the program reads it (bench/gen_items) and OUT a
// regular file (a character device would get every prompt written at once).
// Prints to standard error one line "KIND,PHASE,SECONDS" per figure:
//   cpu,item_loop       app::ReadItems: the count, the announcement, the item
//                       lines (on several threads) and their prompts
//   cpu,writes          the same output bytes again, alone, through a
//                       TextOutput with the program's deferral to OUT
//   cpu,reading         item_loop - writes: reading and conversion
//   cpu,ordering        knapsack::RatioOrder, as far as the first kind: what
//                       is ordered before the fill takes anything
//   cpu,fill            knapsack::FillKnapsack, and the ordering of the
//                       kinds past the first that it asks for
//   wall,item_loop / wall,ordering / wall,fill
//   wall,rest           the capacity, the result line and the end of the run
//   wall,critical_path  the run from the first prompt to the last write: the
//                       phases follow one another, so this is their sum
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/dialogue.h"
#include "app/texts.h"
#include "faults/fault.h"
#include "arith/float80.h"
#include "arith/fpu.h"
#include "console/device.h"
#include "console/io_result.h"
#include "console/text_input.h"
#include "console/text_output.h"
#include "knapsack/fill.h"
#include "knapsack/ordering.h"
#include "platform/platform.h"
#include "workers/pool.h"

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Wall and CPU seconds from its construction to Stop().
class Span {
 public:
  Span() : wall_(std::chrono::steady_clock::now()), cpu_(CpuSeconds()) {}
  void Stop() {
    wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count();
    cpu_seconds = CpuSeconds() - cpu_;
  }
  double wall_seconds = 0;
  double cpu_seconds = 0;

 private:
  std::chrono::steady_clock::time_point wall_;
  double cpu_;
};

void Print(const char* kind, const char* phase, double seconds) {
  std::fprintf(stderr, "%s,%s,%.4f\n", kind, phase, seconds);
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "phases: %s\n", what);
  std::exit(2);
}

}  // namespace

int main() {
  struct stat out_stat {};
  if (fstat(STDOUT_FILENO, &out_stat) != 0 || !S_ISREG(out_stat.st_mode)) Fail("standard output must be a regular file");
  platform::PrepareProcess();
  arith::SetUpFloatingPoint();
  faults::ReserveMemoryForFaults();
  app::DialogueOptions dialogue;
  dialogue.threads = static_cast<unsigned>(std::max(1, platform::AvailableCores()));
  console::PlatformInput input_device({platform::StdHandle(platform::StdStream::kOutput),
                                       platform::StdHandle(platform::StdStream::kError)});
  console::PlatformOutput output_device;
  console::TextInput input(input_device);
  console::TextOutput output(output_device, console::TextOutput::kDeferralSize);
  app::Console console{input, output};

  app::Globals globals;
  // One pool for the run, as the program has.
  workers::Pool pool(static_cast<int>(dialogue.threads));
  try {
    Span run;
    Span item_loop;
    float least_weight = 0;
    app::ReadItems(console, globals.Items, globals.ItemCount, dialogue, &least_weight, pool);
    item_loop.Stop();

    Span rest_before;
    output.Write(app::kCapacityPrompt);
    output.Flush();
    globals.Capacity = arith::StoreSingle(input.ReadReal());
    input.DiscardLine();
    console::IoCheck();
    rest_before.Stop();

    Span ordering;
    knapsack::RatioOrder order(globals.Items, 1, globals.ItemCount, pool);
    if (globals.ItemCount >= 1) order.OrderThrough(1);
    ordering.Stop();

    Span fill;
    knapsack::FillKnapsack(globals.Items, globals.ItemCount, globals.TotalValue, globals.Capacity,
                           {.least_weight = least_weight, .order = &order});
    fill.Stop();

    Span rest_after;
    output.Write(app::kResultText);
    output.WriteTotal(globals.TotalValue);
    output.WriteLineEnd();
    console::IoCheck();
    input.DiscardLine();
    console::IoCheck();
    console.Finish();
    rest_after.Stop();
    run.Stop();

    // The output bytes of the item loop once more, alone: the prompts are
    // the most bytes the program writes and the most output statements.
    console::PlatformOutput writes_device;
    console::TextOutput writes_output(writes_device, console::TextOutput::kDeferralSize);
    Span writes;
    writes_output.Write(app::kCountPrompt);
    writes_output.Flush();
    writes_output.Write(app::kAnnouncementStart);
    writes_output.WriteInteger(globals.ItemCount);
    writes_output.Write(app::kAnnouncementEnd);
    writes_output.WriteLineEnd();
    // As the item loop writes the prompts of items read in bulk: those that
    // leave the block short of full go in together, the one that fills it
    // is a statement of its own.
    const auto count = static_cast<std::size_t>(globals.ItemCount);
    for (std::size_t i = 0; i < count;) {
      i += writes_output.AppendWithinBlock(app::kItemPrompt, count - i);
      if (i == count) break;
      writes_output.Write(app::kItemPrompt);
      writes_output.Flush();
      ++i;
    }
    if (writes_output.WritePending() != 0) Fail("a write of the output alone failed");
    writes.Stop();

    Print("cpu", "item_loop", item_loop.cpu_seconds);
    Print("cpu", "writes", writes.cpu_seconds);
    Print("cpu", "reading", item_loop.cpu_seconds - writes.cpu_seconds);
    Print("cpu", "ordering", ordering.cpu_seconds);
    Print("cpu", "fill", fill.cpu_seconds);
    Print("wall", "item_loop", item_loop.wall_seconds);
    Print("wall", "writes", writes.wall_seconds);
    Print("wall", "ordering", ordering.wall_seconds);
    Print("wall", "fill", fill.wall_seconds);
    Print("wall", "rest", rest_before.wall_seconds + rest_after.wall_seconds);
    Print("wall", "critical_path", run.wall_seconds);
  } catch (const faults::Fault&) {
    Fail("the run raised a fault (is the input one that knapsack completes?)");
  }
  return 0;
}

// The whole dialogue over a pipe that is looked into, shared with another
// reader: any input, held in the pipe or arriving in pieces, and at one of
// the run's takes the other reader takes bytes from the pipe's front, or a
// byte there is no longer the one looked at. The run is the one on exactly
// the bytes the program got, read 128 bytes at a time: the same output and
// the same fault. (The invariant checks,
// on in the fuzz build, stop the run at once where input is served past the
// bytes taken as they were seen.)
#include <cstdint>
#include <string>
#include <vector>

#include "app/dialogue.h"
#include "fuzz/fuzz_support.h"

namespace {

struct Run {
  std::string out;
  int fault = -1;  // the fault class, -1 for a completed run
};

Run RunOn(testing_support::FakePipe& pipe, std::size_t read_ahead_size) {
  testing_support::FakeOutput output_device;
  output_device.binding = console::OutputDevice::Binding::kOther;
  Run run;
  console::TextInput input(pipe, read_ahead_size);
  console::TextOutput output(output_device);
  run.fault = fuzz_support::DialogueOutcome(input, output);
  run.out = output_device.bytes;
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::Rng rng(data, size);
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t read_ahead_size = 128 * (1 + rng.Below(8));
  const bool steal = rng.Below(2) == 0;
  const int at_take = 1 + static_cast<int>(rng.Below(12));
  const std::size_t offset = rng.Below(size + 1);
  const char changed_to = static_cast<char>(rng.Below(256));
  // Part of the input in the pipe before the run, the rest written in
  // pieces, each arriving when a read finds the pipe empty.
  const std::size_t held = rng.Below(size + 1);
  std::vector<testing_support::FakePipe::Chunk> writes;
  for (std::size_t at = held; at < size;) {
    const std::size_t n = std::min(size - at, 1 + rng.Below(300));
    writes.push_back({input.substr(at, n), 0, false});
    at += n;
  }
  testing_support::FakePipe looked(input.substr(0, held), writes);
  if (steal) {
    looked.stolen_before_take = offset + 1;
    looked.steal_at_take = at_take;
  } else {
    looked.change_at_take = at_take;
    looked.change_offset = offset;
    looked.change = [changed_to](char) { return changed_to; };
  }
  const Run got = RunOn(looked, read_ahead_size);
  std::string taken = input;
  if (!looked.stolen.empty()) taken.erase(looked.stolen_at, looked.stolen.size());
  if (looked.changed_at != SIZE_MAX) taken[looked.changed_at] = changed_to;
  // The same pieces, less what the other reader took, as 128-byte reads.
  std::vector<testing_support::FakePipe::Chunk> reference_writes;
  const std::size_t reference_held = std::min(held, taken.size());
  if (reference_held < taken.size()) reference_writes.push_back({taken.substr(reference_held), 0, false});
  testing_support::FakePipe reference(taken.substr(0, reference_held), reference_writes);
  reference.can_look = false;
  const Run expected = RunOn(reference, read_ahead_size);
  if (got.out != expected.out || got.fault != expected.fault) {
    fuzz_support::Fail("pipe", "the run is not the one on the bytes taken");
  }
  return 0;
}

// The whole dialogue on in-memory streams: any input, cut into any refills,
// with output to a file, a pipe or a console that may fail. A run ends either
// normally or with a fault; it never crashes, and its output always begins
// with the count prompt. Neither the cutting of the input into refills nor
// the kind of output changes the bytes written or the fault.
#include <cstdint>
#include <string>
#include <vector>

#include "app/dialogue.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/expected_text.h"

namespace {

struct Run {
  std::string out;
  int fault = -1;  // the fault class, -1 for a completed run
};

Run RunOnce(const std::vector<testing_support::FakeInput::Chunk>& chunks,
            console::OutputDevice::Binding binding, int fail_from_write) {
  testing_support::FakeInput input_device(chunks);
  testing_support::FakeOutput output_device;
  output_device.binding = binding;
  output_device.fail_from_write = fail_from_write;
  console::TextInput input(input_device);
  console::TextOutput output(output_device);
  Run run;
  run.fault = fuzz_support::DialogueOutcome(input, output);
  run.out = output_device.bytes;
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::Rng rng(data, size);
  const auto binding = rng.Below(2) == 0 ? console::OutputDevice::Binding::kCharDevice
                                         : console::OutputDevice::Binding::kOther;
  const bool with_errors = rng.Below(4) == 0;
  const int fail_from_write = rng.Below(8) == 0 ? 1 + static_cast<int>(rng.Below(6)) : 0;
  const Run run = RunOnce(fuzz_support::Chunks(data, size, rng, with_errors), binding, fail_from_write);
  if (fail_from_write != 0) return 0;
  const std::string& prompt = testing_support::kCountPrompt;
  if (run.out.compare(0, prompt.size(), prompt) != 0) {
    fuzz_support::Fail("dialogue", "output does not begin with the count prompt");
  }
  if (run.fault < 0 && run.out.find(testing_support::kResultStart) == std::string::npos) {
    fuzz_support::Fail("dialogue", "a completed run without the result line");
  }
  if (with_errors) return 0;
  // The same bytes in one piece, written to the other kind of output.
  const auto other = binding == console::OutputDevice::Binding::kCharDevice
                         ? console::OutputDevice::Binding::kOther
                         : console::OutputDevice::Binding::kCharDevice;
  const std::vector<testing_support::FakeInput::Chunk> whole{
      {std::string(reinterpret_cast<const char*>(data), size), 0, false}};
  const Run again = RunOnce(whole, other, 0);
  if (again.out != run.out || again.fault != run.fault) {
    fuzz_support::Fail("dialogue", "refills or the kind of output changed the run");
  }
  return 0;
}

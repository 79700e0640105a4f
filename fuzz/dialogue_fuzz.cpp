// The whole dialogue on in-memory streams: any input, cut into any refills,
// with output to a file, a pipe or a console that may fail. A run ends either
// normally or with a fault; it never crashes, and its output always begins
// with the count prompt.
#include <cstdint>
#include <string_view>

#include "app/dialogue.h"
#include "app/texts.h"
#include "console/fault.h"
#include "console/io_result.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::Rng rng(data, size);
  testing_support::FakeInput input_device(fuzz_support::Chunks(data, size, rng, rng.Below(4) == 0));
  testing_support::FakeOutput output_device;
  output_device.binding = rng.Below(2) == 0 ? console::OutputDevice::Binding::kCharDevice
                                            : console::OutputDevice::Binding::kOther;
  if (rng.Below(8) == 0) output_device.fail_from_write = 1 + static_cast<int>(rng.Below(6));
  console::TextInput input(input_device);
  console::TextOutput output(output_device);
  app::Console console{input, output};
  app::Globals globals;
  console::SetIoResult(0);
  bool faulted = false;
  try {
    app::RunDialogue(console, globals);
  } catch (const console::Fault&) {
    faulted = true;
  }
  output.WritePending();
  console::SetIoResult(0);
  const std::string_view prompt = app::kCountPrompt;
  if (output_device.fail_from_write == 0 && output_device.bytes.compare(0, prompt.size(), prompt) != 0) {
    fuzz_support::Fail("dialogue", "output does not begin with the count prompt");
  }
  if (!faulted && output_device.fail_from_write == 0 &&
      output_device.bytes.find(app::kResultText) == std::string::npos) {
    fuzz_support::Fail("dialogue", "a completed run without the result line");
  }
  return 0;
}

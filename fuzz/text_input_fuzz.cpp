// The token reader on arbitrary bytes, cut into arbitrary refills: it must
// never read outside its buffers, always make progress to the end of input,
// and raise nothing but the overflow a real token can cause.
#include <cstdint>

#include "console/fault.h"
#include "console/io_result.h"
#include "console/text_input.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::Rng rng(data, size);
  testing_support::FakeInput device(fuzz_support::Chunks(data, size, rng, true));
  console::TextInput input(device);
  console::SetIoResult(0);
  // Every operation either consumes a byte or meets end of input, and a
  // failed refill is never final: a bounded number of operations must reach
  // the final end whatever the bytes.
  const std::size_t operations = 4 * size + 64;
  for (std::size_t i = 0; i < operations; ++i) {
    try {
      switch (rng.Below(3)) {
        case 0: input.ReadInteger(); break;
        case 1: input.ReadReal(); break;
        default: input.DiscardLine(); break;
      }
    } catch (const console::Fault& fault) {
      if (fault.cls != console::FaultClass::kOverflow) {
        fuzz_support::Fail("token reader", std::string(console::FaultClassName(fault.cls)));
      }
    }
  }
  const int reads = device.reads;
  input.DiscardLine();
  input.ReadReal();
  if (device.reads != reads) fuzz_support::Fail("end of input", "the device was asked again after the final end");
  console::SetIoResult(0);
  return 0;
}

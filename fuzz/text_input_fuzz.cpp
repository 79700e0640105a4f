// The token reader on arbitrary bytes, cut into arbitrary refills: it must
// never read outside its buffers, always make progress to the end of input,
// and raise nothing but the overflow a real token can cause. Cut into
// refills any way, the bytes must give exactly what the reference model of
// the reading rules gives.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "console/fault_names.h"
#include "faults/fault.h"
#include "console/io_result.h"
#include "console/text_input.h"
#include "fuzz/fuzz_support.h"
#include "tests/reference/reader_trace.h"

namespace {

enum class Op { kInteger, kReal, kDiscard };

// Runs the operations that `ops` picks over `device` and returns a trace of
// every result: values, I/O results and faults.
std::string Trace(testing_support::FakeInput& device, fuzz_support::Rng ops, std::size_t count) {
  console::TextInput input(device);
  console::SetIoResult(0);
  std::string trace;
  for (std::size_t i = 0; i < count; ++i) {
    const Op op = static_cast<Op>(ops.Below(3));
    trace += static_cast<char>('0' + static_cast<int>(op));
    try {
      switch (op) {
        case Op::kInteger: {
          const std::int32_t v = input.ReadInteger();
          trace.append(reinterpret_cast<const char*>(&v), sizeof v);
          break;
        }
        case Op::kReal: {
          const long double v = input.ReadReal();
          trace.append(reinterpret_cast<const char*>(&v), 10);
          break;
        }
        case Op::kDiscard: input.DiscardLine(); break;
      }
    } catch (const faults::Fault& fault) {
      if (fault.cls != faults::FaultClass::kOverflow) {
        fuzz_support::Fail("token reader", std::string(console::FaultClassName(fault.cls)));
      }
      trace += "!overflow";
    }
    trace += ':' + std::to_string(console::IoResult());
    console::SetIoResult(0);
  }
  // Every operation either consumes a byte or meets end of input, and a
  // failed refill is never final, so `count` operations have reached the
  // final end: from here on the device is never asked again.
  const int reads = device.reads;
  input.DiscardLine();
  input.ReadReal();
  input.ReadInteger();
  if (device.reads != reads) fuzz_support::Fail("end of input", "the device was asked again after the final end");
  console::SetIoResult(0);
  return trace;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::Rng rng(data, size);
  const fuzz_support::Rng ops = rng;
  rng.Next();
  const std::size_t count = 4 * size + 64;
  {
    testing_support::FakeInput with_errors(fuzz_support::Chunks(data, size, rng, true));
    Trace(with_errors, ops, count);
  }
  std::vector<reference::ReadOp> ops_list(count);
  fuzz_support::Rng pick = ops;
  for (reference::ReadOp& op : ops_list) op = static_cast<reference::ReadOp>(pick.Below(3));
  const std::string input(reinterpret_cast<const char*>(data), size);
  testing_support::FakeInput chunked(fuzz_support::Chunks(data, size, rng, false));
  if (reference::ProgramTrace(chunked, ops_list) != reference::ModelTrace(input, ops_list)) {
    fuzz_support::Fail("token reader", "the reader and the reference model disagree");
  }
  return 0;
}

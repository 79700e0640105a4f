// A whole run on in-memory streams: scripted input, recorded output and
// standard error, a made-up process, and the dialogue's globals.
#pragma once

#include <string_view>

#include "app/dialogue.h"
#include "app/run.h"
#include "console/io_result.h"
#include "tests/support/fake_console.h"

namespace testing_support {

/// One run's devices and streams, the console over them and the globals;
/// the I/O result cleared.
struct InMemoryRun {
  FakeInput input_device;
  FakeOutput output_device;
  FakeErrorSink error;
  FakeProcess process;
  console::TextInput input{input_device};
  console::TextOutput output{output_device};
  app::Console console{input, output};
  app::Globals globals;

  explicit InMemoryRun(std::string_view bytes, FakeOutput::Binding binding = FakeOutput::Binding::kOther)
      : input_device(bytes) {
    output_device.binding = binding;
    console::SetIoResult(0);
  }

  int RunProgram() { return app::RunProgram(console, error, process); }
};

}  // namespace testing_support

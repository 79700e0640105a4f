// Items as the item loop's own statement reads them, one after another from
// 128-byte refills: the reference that the bulk parser is held to, by the
// unit tests and the fuzz target alike.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/dialogue.h"
#include "console/io_result.h"
#include "console/text_input.h"
#include "console/text_output.h"
#include "faults/fault.h"
#include "knapsack/items.h"
#include "tests/support/fake_console.h"

namespace testing_support {

struct ItemsRead {
  std::vector<knapsack::TItem> items;
  bool fault = false;  // the statement faulted at the item after them
};

/// Up to `most` items of `input`, each prompted and read by app::ReadItem,
/// stopping at the first that faults.
inline ItemsRead ItemsOneByOne(const std::string& input, std::size_t most) {
  FakeInput device(input);
  FakeOutput output_device;
  console::TextInput in(device);
  console::TextOutput out(output_device);
  app::Console console{in, out};
  ItemsRead read;
  while (read.items.size() < most) {
    knapsack::TItem item{};
    try {
      app::ReadItem(console, item);
    } catch (const faults::Fault&) {
      console::SetIoResult(0);
      read.fault = true;
      break;
    }
    read.items.push_back(item);
  }
  return read;
}

}  // namespace testing_support

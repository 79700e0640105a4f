// The pipe's scan on any bytes: it takes exactly the lines of its shape up
// to the first line without it, each taken line is one item the bulk parser
// converts without a fault at the same line end, and it reads no byte past
// the span (the address sanitizer sees to that).
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "app/item_lines.h"
#include "app/item_scan.h"
#include "knapsack/items.h"
#include "tests/support/scan_shape.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Exactly the input's bytes on the heap, so that a read past them shows.
  std::vector<std::uint8_t> bytes(data, data + size);
  std::vector<std::uint32_t> ends(size / 4 + 1);
  const app::ScannedItems scanned = app::ScanCommonItems(bytes, ends.data(), ends.size());
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::size_t at = 0;
  std::size_t shaped = 0;
  while (at < text.size()) {
    const std::size_t lf = text.find('\n', at);
    if (lf == std::string_view::npos || !testing_support::OfTheScansShape(text.substr(at, lf + 1 - at))) break;
    ++shaped;
    at = lf + 1;
    if (ends[shaped - 1] != at) std::abort();
  }
  if (scanned.items != shaped || scanned.consumed != (shaped == 0 ? 0 : at)) std::abort();
  if (shaped == 0) return 0;
  std::vector<knapsack::TItem> items(shaped);
  std::vector<std::uint32_t> parsed_ends(shaped);
  const app::LinesResult parsed =
      app::ParseItemLines({bytes.data(), scanned.consumed}, items.data(), parsed_ends.data(), shaped);
  if (parsed.items != shaped) std::abort();
  for (std::size_t i = 0; i < shaped; ++i) {
    if (parsed_ends[i] != ends[i]) std::abort();
  }
  return 0;
}

// The bulk parser on any bytes, against the item statement made one item
// after another from 128-byte refills: every item it writes is the one the
// statement reads, it writes none after the first the statement faults at,
// and it reads no byte past its span (the address sanitizer sees to that:
// the bytes lie in a heap block of exactly their size). The fuzzer's bytes
// are tried alone and after lines of the common shape, so that the quick
// way meets them at every distance from the span's end.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/item_lines.h"
#include "knapsack/items.h"
#include "tests/support/items_one_by_one.h"

namespace {

bool Same(const knapsack::TItem& a, const knapsack::TItem& b) {
  // Bit for bit: a zero's sign and every last bit of the ratio count.
  const auto bits = [](auto x) {
    std::uint64_t u = 0;
    static_assert(sizeof x <= sizeof u);
    std::memcpy(&u, &x, sizeof x);
    return u;
  };
  return bits(a.Value) == bits(b.Value) && bits(a.Weight) == bits(b.Weight) && bits(a.Ratio) == bits(b.Ratio);
}

void Check(const std::string& text) {
  // The read-ahead hands the parser the bytes before the first 0x1A only.
  const std::string given = text.substr(0, text.find('\x1a'));
  const std::vector<std::uint8_t> block(given.begin(), given.end());
  constexpr std::size_t kMost = 256;
  std::vector<knapsack::TItem> items(kMost);
  std::vector<std::uint32_t> ends(kMost);
  const app::LinesResult parsed = app::ParseItemLines(block, items.data(), ends.data(), kMost);
  const testing_support::ItemsRead read = testing_support::ItemsOneByOne(text, parsed.items + 1);
  // As many as the statement read before any fault, each the same.
  if (read.items.size() < parsed.items) std::abort();
  for (std::size_t i = 0; i < parsed.items; ++i) {
    if (!Same(items[i], read.items[i])) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  Check(bytes);
  Check("1 2\n34.5 6\n78 9.25\n1234567 1\n" + bytes + "\n5 6\n");
  return 0;
}

// The plain programs that whole runs of knapsack are measured against: the same
// job done the ordinary way with the standard library, printing only the total.
// They read all of standard input at once, convert with std::from_chars, order
// by ratio (highest first) with the sort they are given and fill greedily.
// Their totals are not a reference for knapsack's: only their times are.
#pragma once

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

namespace plain {

struct Item {
  float value;
  float weight;
  double ratio;
};

/// Orders by ratio, highest first.
inline bool HigherRatio(const Item& a, const Item& b) { return a.ratio > b.ratio; }

class Scanner {
 public:
  explicit Scanner(const std::string& text) : p_(text.data()), end_(text.data() + text.size()) {}
  template <typename T>
  T Next() {
    while (p_ != end_ && static_cast<unsigned char>(*p_) <= ' ') ++p_;
    T value{};
    p_ = std::from_chars(p_, end_, value).ptr;
    return value;
  }

 private:
  const char* p_;
  const char* end_;
};

inline std::string ReadAll() {
  std::string text;
  std::vector<char> chunk(1 << 20);
  for (;;) {
    const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), stdin);
    if (n == 0) break;
    text.append(chunk.data(), n);
  }
  return text;
}

/// The whole run; `sort(first, last)` orders a range of items by HigherRatio.
/// Ex: input "2\n3 1\n1 1\n2\n" -> prints "total 6.00"
template <typename Sort>
int Run(Sort sort) {
  const std::string text = ReadAll();
  Scanner in(text);
  const long count = in.Next<long>();
  std::vector<Item> items(count > 0 ? static_cast<std::size_t>(count) : 0);
  for (Item& item : items) {
    item.value = static_cast<float>(in.Next<double>());
    item.weight = static_cast<float>(in.Next<double>());
    item.ratio = static_cast<double>(item.value) / item.weight;
  }
  const float capacity = static_cast<float>(in.Next<double>());
  sort(items.begin(), items.end());
  float load = 0;
  float total = 0;
  for (std::size_t i = 0; i < items.size() && load <= capacity;) {
    if (capacity - load >= items[i].weight) {
      // Like knapsack's fill, stop once a copy changes nothing any more.
      const float new_load = load + items[i].weight;
      const float new_total = total + items[i].value;
      if (new_load == load && new_total == total) break;
      load = new_load;
      total = new_total;
    } else {
      ++i;
    }
  }
  std::printf("total %.2f\n", static_cast<double>(total));
  return 0;
}

}  // namespace plain

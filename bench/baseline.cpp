// The yardstick for whole runs: the same job as knapsack done the plain way
// with the standard library. It reads all of standard input at once, converts
// with std::from_chars, orders with std::sort by ratio and fills greedily.
// Its results are not a reference for knapsack's: only its time is.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Item {
  float value;
  float weight;
  double ratio;
};

class Scanner {
 public:
  explicit Scanner(const std::string& text) : p_(text.data()), end_(text.data() + text.size()) {}
  template <typename T>
  T Next() {
    while (p_ != end_ && static_cast<unsigned char>(*p_) <= ' ') ++p_;
    T value{};
    const auto r = std::from_chars(p_, end_, value);
    p_ = r.ptr;
    return value;
  }

 private:
  const char* p_;
  const char* end_;
};

std::string ReadAll() {
  std::string text;
  std::vector<char> chunk(1 << 20);
  for (;;) {
    const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), stdin);
    if (n == 0) break;
    text.append(chunk.data(), n);
  }
  return text;
}

}  // namespace

int main() {
  std::fputs("count: ", stdout);
  const std::string text = ReadAll();
  Scanner in(text);
  const long count = in.Next<long>();
  std::vector<Item> items(count > 0 ? static_cast<std::size_t>(count) : 0);
  std::printf("%ld items\r\n", count);
  for (Item& item : items) {
    std::fputs(":> ", stdout);
    item.value = static_cast<float>(in.Next<double>());
    item.weight = static_cast<float>(in.Next<double>());
    item.ratio = static_cast<double>(item.value) / item.weight;
  }
  std::fputs("capacity: ", stdout);
  const float capacity = static_cast<float>(in.Next<double>());
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.ratio > b.ratio; });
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
  std::printf("total %.2f\r\n", static_cast<double>(total));
  return 0;
}

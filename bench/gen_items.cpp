// Writes a knapsack dialogue's input to standard output: the count, one line
// per kind ("value weight"), then the capacity.
//
//   gen_items <shape> <count> [seed]
//
// Shapes: random (integer values and weights), decimal (values and weights
// with up to four decimals), ascending and descending (ratio order, with an
// exact tie now and then), equal (every kind the same), few (five ratios).
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

namespace {

class Writer {
 public:
  Writer() : buffer_(new char[kSize]) {}
  ~Writer() {
    Flush();
    delete[] buffer_;
  }
  void Text(std::string_view s) {
    Room(s.size());
    std::memcpy(buffer_ + size_, s.data(), s.size());
    size_ += s.size();
  }
  void Number(std::uint64_t n) {
    Room(24);
    size_ = static_cast<std::size_t>(std::to_chars(buffer_ + size_, buffer_ + kSize, n).ptr - buffer_);
  }
  // n / 10^decimals, written with exactly `decimals` digits after the point.
  void Fixed(std::uint64_t n, int decimals) {
    if (decimals == 0) return Number(n);
    std::uint64_t scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    Number(n / scale);
    char digits[24];
    std::uint64_t fraction = n % scale;
    for (int i = decimals - 1; i >= 0; --i) {
      digits[i] = static_cast<char>('0' + fraction % 10);
      fraction /= 10;
    }
    Text(".");
    Text({digits, static_cast<std::size_t>(decimals)});
  }

 private:
  static constexpr std::size_t kSize = 1 << 20;
  void Room(std::size_t n) {
    if (size_ + n > kSize) Flush();
  }
  void Flush() {
    std::fwrite(buffer_, 1, size_, stdout);
    size_ = 0;
  }
  char* buffer_;
  std::size_t size_ = 0;
};

int Usage() {
  std::fputs("usage: gen_items random|decimal|ascending|descending|equal|few <count> [seed]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string_view shape = argv[1];
  const std::uint64_t count = std::strtoull(argv[2], nullptr, 10);
  const std::uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
  std::mt19937_64 rng(seed);
  const auto uniform = [&rng](std::uint64_t lo, std::uint64_t hi) {
    return std::uniform_int_distribution<std::uint64_t>(lo, hi)(rng);
  };
  Writer out;
  out.Number(count);
  out.Text("\n");
  std::uint64_t last = 0;
  for (std::uint64_t k = 0; k < count; ++k) {
    if (shape == "random") {
      out.Number(uniform(1, 999999));
      out.Text(" ");
      out.Number(uniform(1, 999999));
    } else if (shape == "decimal") {
      const int value_decimals = static_cast<int>(uniform(1, 4));
      const int weight_decimals = static_cast<int>(uniform(1, 4));
      out.Fixed(uniform(1, 999999999), value_decimals);
      out.Text(" ");
      out.Fixed(uniform(1, 9999999), weight_decimals);
    } else if (shape == "ascending" || shape == "descending") {
      // Value k+1 over weight 7: distinct ratios in order, except that one
      // kind in a hundred repeats the ratio of the one before it.
      const std::uint64_t step = (k != 0 && uniform(0, 99) == 0) ? last : k + 1;
      last = step;
      out.Number(shape == "ascending" ? step : count + 1 - step);
      out.Text(" 7");
    } else if (shape == "equal") {
      out.Text("5 5");
    } else if (shape == "few") {
      const std::uint64_t weight = uniform(1, 1000);
      out.Number(weight * uniform(1, 5));
      out.Text(" ");
      out.Number(weight);
    } else {
      return Usage();
    }
    out.Text("\n");
  }
  out.Text("1000000\n");
  return 0;
}

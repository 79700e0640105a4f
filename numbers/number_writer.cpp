// Writing integers and the total into a caller's buffer.
#include "numbers/number_writer.h"

#include <cmath>
#include <cstring>

#include "arith/float80.h"
#include "numbers/power_of_ten.h"

namespace numbers {

namespace {

constexpr std::uint64_t kTenTo18 = 1'000'000'000'000'000'000ull;
constexpr long double kTenTo17 = 1e17L;  // exact in extended precision
constexpr int kImageDigits = 19;         // positions 0 to 18
constexpr int kFixedLimit = 35;          // larger decimal exponents go scientific

// The digits of v * 10^17 (1 <= v < 16, or v < 10 unscaled): position 0 is the
// leading 0 or 1, positions 1 to 18 the digits of the rest.
struct DigitImage {
  std::array<std::uint8_t, kImageDigits> digit{};
  int At(int position) const { return position < kImageDigits ? digit[static_cast<std::size_t>(position)] : 0; }
};

DigitImage MakeImage(long double v) {
  // Rounds to nearest, ties to even: the unit runs in that mode throughout.
  std::uint64_t d = static_cast<std::uint64_t>(std::llrintl(v * kTenTo17));
  DigitImage image;
  if (d >= kTenTo18) {
    d -= kTenTo18;
    image.digit[0] = 1;
  }
  for (int p = kImageDigits - 1; p >= 1; --p) {
    image.digit[static_cast<std::size_t>(p)] = static_cast<std::uint8_t>(d % 10);
    d /= 10;
  }
  return image;
}

// Brings m >= 10 to 1 <= v < 16 with m = v * 10^E, dividing by 10^k for
// k = floor(e * log10(2)) (e the binary exponent) until k comes out 0.
long double ScaleDown(long double m, int& decimal_exponent) {
  decimal_exponent = 0;
  if (m < 10) return m;
  for (;;) {
    const int e = arith::Extended(m).Exponent();
    const int k = (e * 0x4D10) >> 16;
    if (k == 0) return m;
    decimal_exponent += k;
    m = ScaleByPowerOfTen(m, -k);
  }
}

class Writer {
 public:
  explicit Writer(NumberText& out) : out_(out) {}
  void Put(char c) { out_[size_++] = c; }
  void Put(std::string_view s) {
    for (char c : s) Put(c);
  }
  void PutDigit(int d) { Put(static_cast<char>('0' + d)); }
  std::string_view Text() const { return {out_.data(), size_}; }

 private:
  NumberText& out_;
  std::size_t size_ = 0;
};

void WriteFixed(const DigitImage& digits, int e, Writer& w) {
  DigitImage image = digits;
  const int n = e + 3;  // the position of the hundredths
  if (n < 18 && image.At(n + 1) >= 5) {
    for (int p = n; p >= 0; --p) {
      auto& d = image.digit[static_cast<std::size_t>(p)];
      if (d < 9) {
        ++d;
        break;
      }
      d = 0;
    }
  }
  if (image.At(0) != 0) w.PutDigit(image.At(0));
  for (int p = 1; p <= e + 1; ++p) w.PutDigit(image.At(p));
  w.Put('.');
  w.PutDigit(image.At(e + 2));
  w.PutDigit(image.At(e + 3));
}

void WriteScientific(const DigitImage& image, int e, bool negative, Writer& w) {
  const int first = image.At(0) != 0 ? 0 : 1;
  int exponent = first == 0 ? e + 1 : e;
  int d1 = image.At(first), d2 = image.At(first + 1);
  if (image.At(first + 2) >= 5 && ++d2 == 10) {
    d2 = 0;
    if (++d1 == 10) {
      d1 = 1;
      ++exponent;
    }
  }
  w.Put(negative ? '-' : ' ');
  w.PutDigit(d1);
  w.Put('.');
  w.PutDigit(d2);
  w.Put("E+");
  for (int divisor = 1000; divisor >= 1; divisor /= 10) w.PutDigit(exponent / divisor % 10);
}

}  // namespace

std::string_view FormatInteger(std::int32_t value, NumberText& out) {
  Writer w(out);
  std::uint32_t magnitude = static_cast<std::uint32_t>(value);
  if (value < 0) {
    w.Put('-');
    magnitude = 0u - magnitude;
  }
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (count > 0) w.Put(digits[--count]);
  return w.Text();
}

std::string_view FormatTotal(float value, NumberText& out) {
  Writer w(out);
  const long double x = value;
  if (std::isnan(x)) {
    w.Put("Nan");
    return w.Text();
  }
  const bool negative = std::signbit(x);
  if (arith::IsInf(x)) {
    w.Put(negative ? "-Inf" : "+Inf");
    return w.Text();
  }
  int e = 0;
  const long double v = ScaleDown(negative ? -x : x, e);
  const DigitImage image = MakeImage(v);
  if (e > kFixedLimit) {
    WriteScientific(image, e, negative, w);
  } else {
    if (negative) w.Put('-');
    WriteFixed(image, e, w);
  }
  return w.Text();
}

}  // namespace numbers

#include "tests/reference/conversions.h"

#include <algorithm>
#include <map>
#include <string_view>

namespace reference {

namespace {

constexpr std::int32_t kScaleLimit = 5120;

Binary TenTo(int p) { return {BigUint::PowerOfTen(p), 0}; }

// ---- Reading a real token -------------------------------------------------

// The token's grammar, one part after the other:
//   [sign] digits* ["." digits*] [("E"|"e") [sign] digit+], not a sign alone.
// Every digit before the exponent is accumulated (multiply by ten, add the
// digit, each rounded to an extended value). When the grammar breaks, the
// number accumulated up to that point is what the token yields.
struct Scan {
  std::span<const std::uint8_t> token;
  std::size_t at = 0;
  Binary number;  // the accumulated digits
  int digits_after_point = 0;
  bool negative = false;
  std::int64_t exponent = 0;
  bool exponent_negative = false;

  bool More() const { return at < token.size(); }
  std::uint8_t Here() const { return token[at]; }
  bool HereIsDigit() const { return More() && Here() >= '0' && Here() <= '9'; }
  bool HereIsSign() const { return More() && (Here() == '+' || Here() == '-'); }

  void Accumulate(int digit) {
    number = Round(ExactProduct(number, Binary::Integer(10)), kExtended).value;
    number = Round(ExactSum(number, Binary::Integer(static_cast<std::uint64_t>(digit))), kExtended).value;
  }

  // False when the token breaks the grammar.
  bool Run() {
    if (HereIsSign()) {
      negative = Here() == '-';
      ++at;
      if (!More()) return false;  // a sign alone
    }
    while (HereIsDigit()) Accumulate(token[at++] - '0');
    if (More() && Here() == '.') {
      ++at;
      while (HereIsDigit()) {
        Accumulate(token[at++] - '0');
        ++digits_after_point;
      }
    }
    if (More() && (Here() == 'E' || Here() == 'e')) {
      ++at;
      if (HereIsSign()) {
        exponent_negative = Here() == '-';
        ++at;
      }
      if (!HereIsDigit()) return false;
      while (HereIsDigit()) {
        // Any exponent this large is far past the scale limit; saturate.
        exponent = std::min<std::int64_t>(exponent * 10 + (token[at++] - '0'), 1'000'000'000);
      }
    }
    return !More();
  }
};

}  // namespace

const Binary& PowerOfTenEntry(int p) {
  static std::map<int, Binary> cache;
  auto it = cache.find(p);
  if (it == cache.end()) it = cache.emplace(p, Round(TenTo(p), kExtended).value).first;
  return it->second;
}

Scaled ScalePowerOfTen(const Binary& value, std::int32_t n) {
  Scaled s{value};
  if (n == 0) return s;
  if (n >= kScaleLimit) {
    s.infinite = true;
    return s;
  }
  if (n <= -kScaleLimit) return Scaled{};
  const int a = n < 0 ? -n : n;
  int factors[3] = {a % 32, 32 * ((a / 32) % 16), 512 * (a / 512)};
  for (int i = 0; i < 3; ++i) {
    if (i > 0 && factors[i] == 0) continue;
    const Binary& f = PowerOfTenEntry(factors[i]);
    const Rounded r = n > 0 ? Round(ExactProduct(s.value, f), kExtended) : RoundedQuotient(s.value, f, kExtended);
    if (r.overflow) {
      s.overflow = true;
      return s;
    }
    s.value = r.value;
  }
  return s;
}

RealOutcome ReadRealToken(std::span<const std::uint8_t> token) {
  RealOutcome out;
  Scan scan;
  scan.token = token;
  bool negative = false;
  Binary magnitude;
  bool infinite = false;
  if (!token.empty()) {
    out.well_formed = scan.Run();
    magnitude = scan.number;
    if (out.well_formed) {
      const std::int64_t e = scan.exponent_negative ? -scan.exponent : scan.exponent;
      const std::int64_t n = std::clamp<std::int64_t>(e - scan.digits_after_point, -kScaleLimit, kScaleLimit);
      const Scaled s = ScalePowerOfTen(magnitude, static_cast<std::int32_t>(n));
      if (s.overflow) {
        out.scale_overflow = true;
        return out;
      }
      magnitude = s.value;
      infinite = s.infinite;
      negative = scan.negative;
    }
  }
  if (infinite) {
    out.extended = ExtendedInfinityBytes(negative);
    out.single_bits = (negative ? 0x80000000u : 0u) | kSingleInfinityBits;
    return out;
  }
  out.extended = ExtendedBytes(negative, magnitude);
  const Rounded single = Round(magnitude, kSingle);
  out.store_overflow = single.overflow;
  if (!single.overflow) out.single_bits = SingleBits(negative, single.value);
  return out;
}

// ---- Writing the total ------------------------------------------------------

namespace {

constexpr int kImagePositions = 19;  // position 0, then the 18 digits of D

// The digit at each position of the image; positions past the image are 0.
struct Image {
  std::string digits;  // kImagePositions characters '0'..'9'
  int At(int p) const { return p >= 0 && p < kImagePositions ? digits[static_cast<std::size_t>(p)] - '0' : 0; }
};

// Decimal digits of a BigUint below 10^19, most significant first, padded to
// `width` with zeros.
std::string Decimal(const BigUint& n, int width) {
  std::string s(static_cast<std::size_t>(width), '0');
  const std::uint64_t v = n.Low64();
  std::uint64_t rest = v;
  for (int i = width - 1; i >= 0; --i) {
    s[static_cast<std::size_t>(i)] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  }
  return s;
}

std::string FixedText(Image image, int e) {
  const int n = e + 3;
  if (n < 18 && image.At(n + 1) >= 5) {
    int p = n;
    while (p >= 0) {
      char& d = image.digits[static_cast<std::size_t>(p)];
      if (d != '9') {
        ++d;
        break;
      }
      d = '0';
      --p;
    }
  }
  std::string text;
  if (image.At(0) != 0) text += static_cast<char>('0' + image.At(0));
  for (int p = 1; p <= e + 1; ++p) text += static_cast<char>('0' + image.At(p));
  text += '.';
  text += static_cast<char>('0' + image.At(e + 2));
  text += static_cast<char>('0' + image.At(e + 3));
  return text;
}

std::string ScientificText(const Image& image, int e, bool negative) {
  const int first = image.At(0) != 0 ? 0 : 1;
  int exponent = first == 0 ? e + 1 : e;
  int d1 = image.At(first), d2 = image.At(first + 1);
  if (image.At(first + 2) >= 5) {
    ++d2;
    if (d2 == 10) {
      d2 = 0;
      ++d1;
      if (d1 == 10) {
        d1 = 1;
        d2 = 0;
        ++exponent;
      }
    }
  }
  std::string text(1, negative ? '-' : ' ');
  text += static_cast<char>('0' + d1);
  text += '.';
  text += static_cast<char>('0' + d2);
  text += "E+";
  text += Decimal(BigUint(static_cast<std::uint64_t>(exponent)), 4);
  return text;
}

}  // namespace

std::string FormatTotal(std::uint32_t single_bits) {
  const bool negative = (single_bits & 0x80000000u) != 0;
  if ((single_bits & 0x7F800000u) == 0x7F800000u) {
    if ((single_bits & 0x7FFFFFu) != 0) return "Nan";
    return negative ? "-Inf" : "+Inf";
  }
  Binary v = SingleMagnitude(single_bits);
  int e = 0;
  if (Compare(v, Binary::Integer(10)) >= 0) {
    for (;;) {
      const std::int64_t binary_exponent = v.TopExponent();
      // floor(binary_exponent * 19728 / 65536); binary_exponent > 0 here.
      const int k = static_cast<int>(binary_exponent * 19728 / 65536);
      if (k == 0) break;
      e += k;
      v = ScalePowerOfTen(v, -k).value;
    }
  }
  // The multiplication by 10^17 rounds like every other one, then D is the
  // nearest integer to that product.
  const Binary product = Round(ExactProduct(v, PowerOfTenEntry(17)), kExtended).value;
  BigUint d = RoundToInteger(product);
  Image image;
  const BigUint ten_to_18 = BigUint::PowerOfTen(18);
  char lead = '0';
  if (BigUint::Compare(d, ten_to_18) >= 0) {
    d.Subtract(ten_to_18);
    lead = '1';
  }
  image.digits = std::string(1, lead) + Decimal(d, 18);
  if (e > 35) return ScientificText(image, e, negative);
  std::string text = negative ? "-" : "";
  text += FixedText(image, e);
  return text;
}

}  // namespace reference

// Times the conversion of real tokens alone: every blank-separated token of
// the file named on the command line, converted with ParseRealToken.
//
//   parse_tokens FILE
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "numbers/number_reader.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: parse_tokens FILE\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  // The tokens are spans into this string, so it must stay alive and unchanged until the timed
  // loop ends.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::vector<std::span<const std::uint8_t>> tokens;
  // Any byte up to the space counts as blank, control characters included. "12 3.5" gives tokens
  // at offsets 0 and 3; trailing blanks leave i equal to start and add nothing.
  for (std::size_t i = 0; i < text.size();) {
    while (i < text.size() && bytes[i] <= ' ') ++i;
    const std::size_t start = i;
    while (i < text.size() && bytes[i] > ' ') ++i;
    if (i > start) tokens.emplace_back(bytes + start, i - start);
  }
  long double sum = 0;
  const auto t0 = std::chrono::steady_clock::now();
  // Splitting is already done, so only conversion and the addition are timed. Printing the sum
  // keeps the conversions from being optimized away.
  for (const auto& token : tokens) sum += numbers::ParseRealToken(token).value;
  const auto t1 = std::chrono::steady_clock::now();
  const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
  std::printf("%zu tokens, %.1f ns per token (checksum %Lg)\n", tokens.size(), ns / tokens.size(), sum);
  return 0;
}

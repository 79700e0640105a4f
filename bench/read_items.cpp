// Times the reading alone, as the dialogue does it: the count, then for each
// kind two real tokens and the rest of the line, from standard input.
//
//   read_items < FILE
#include <chrono>
#include <cstdio>

#include "console/device.h"
#include "console/text_input.h"

int main() {
  console::PlatformInput device({platform::StdHandle(platform::StdStream::kOutput),
                                 platform::StdHandle(platform::StdStream::kError)});
  console::TextInput input(device);
  const auto t0 = std::chrono::steady_clock::now();
  const std::int32_t count = input.ReadInteger();
  input.DiscardLine();
  long double sum = 0;
  for (std::int32_t k = 0; k < count; ++k) {
    sum += input.ReadReal();
    sum += input.ReadReal();
    input.DiscardLine();
  }
  input.ReleaseReadAhead();
  const auto t1 = std::chrono::steady_clock::now();
  std::printf("%d kinds read in %.3f s (checksum %Lg)\n", count, std::chrono::duration<double>(t1 - t0).count(), sum);
  return 0;
}

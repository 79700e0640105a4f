// A floor for reading: the plainest single-threaded tokenizer over the same
// bytes, blank-separated tokens counted and their lengths summed, nothing
// converted. No reader of the file can be faster than reading it; this is
// reading it and looking at every byte once.
//
//   tokenize_floor < FILE
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

int main() {
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<unsigned char> buffer(std::size_t{1} << 20);
  std::uint64_t tokens = 0;
  std::uint64_t token_bytes = 0;
  bool in_token = false;
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, buffer.data(), buffer.size());
    if (got < 0) {
      std::perror("read");
      return 2;
    }
    if (got == 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      const bool blank = buffer[i] <= ' ';
      tokens += !blank && !in_token;
      token_bytes += !blank;
      in_token = !blank;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%llu tokens, %llu token bytes in %.4f s\n", static_cast<unsigned long long>(tokens),
              static_cast<unsigned long long>(token_bytes), seconds);
  return 0;
}

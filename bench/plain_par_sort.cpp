// The plain program with the standard library's parallel sort, which GCC's
// library runs on TBB threads (see plain_run.h).
#include <algorithm>
#include <execution>

#include "bench/plain_run.h"

int main() {
  return plain::Run([](auto first, auto last) { std::sort(std::execution::par, first, last, plain::HigherRatio); });
}

// The plain program with std::sort on one thread (see plain_run.h).
#include <algorithm>

#include "bench/plain_run.h"

int main() {
  return plain::Run([](auto first, auto last) { std::sort(first, last, plain::HigherRatio); });
}

// The load line of Linux, as /proc/loadavg gives it: the three load
// averages, then the threads on every core's run queue now (running ones
// included) over all the system's threads, then the last process id.
#pragma once

#include <climits>
#include <string_view>

namespace platform {

/// The threads running or ready to run that `line` counts; -1 when it does
/// not have the form above, or the count does not fit an int.
/// Ex: "0.52 0.48 0.41 3/412 9021\n" -> 3
/// Ex: "0.52 0.48 0.41 412 9021\n" -> -1
inline int ReadyInLoadLine(std::string_view line) {
  std::size_t at = 0;
  for (int field = 0; field < 3; ++field) {
    at = line.find(' ', at);
    if (at == std::string_view::npos) return -1;
    ++at;
  }
  long long ready = 0;
  std::size_t digits = 0;
  for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at, ++digits) {
    ready = ready * 10 + (line[at] - '0');
    if (ready > INT_MAX) return -1;
  }
  if (digits == 0 || at == line.size() || line[at] != '/') return -1;
  return static_cast<int>(ready);
}

}  // namespace platform

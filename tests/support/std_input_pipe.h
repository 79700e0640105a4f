// A pipe in place of the process's standard input, so that the input
// device's own calls can be held to what its header says on a real pipe.
// Each system makes and swaps it its own way: std_input_pipe_posix.cpp and
// std_input_pipe_win32.cpp, one of which CMake builds into the test.
#pragma once

#include <cstdint>
#include <string_view>

namespace testing_support {

/// For its lifetime, standard input is the reading end of a new pipe whose
/// writing end the test holds open; afterwards standard input is what it
/// was and both ends are closed.
class StdInputPipe {
 public:
  StdInputPipe();
  ~StdInputPipe();
  StdInputPipe(const StdInputPipe&) = delete;
  StdInputPipe& operator=(const StdInputPipe&) = delete;

  /// False when the pipe could not be made or put in place.
  bool made() const { return made_; }
  /// Writes `bytes` into the pipe, all of them (a test's few bytes fit in
  /// it without a reader); false when that fails.
  bool Put(std::string_view bytes);

 private:
  bool made_ = false;
  std::intptr_t read_ = -1;
  std::intptr_t write_ = -1;
  std::intptr_t saved_ = -1;  // standard input as it was
};

}  // namespace testing_support

// A pipe as standard input, on descriptor 0.
#include "tests/support/std_input_pipe.h"

#include <fcntl.h>
#include <unistd.h>

namespace testing_support {

StdInputPipe::StdInputPipe() {
  int ends[2];
  if (pipe(ends) != 0) return;
  read_ = ends[0];
  write_ = ends[1];
  // Numbered 3 or higher, the copy stays clear of descriptors 0 to 2; on failure saved_ is -1.
  saved_ = fcntl(0, F_DUPFD_CLOEXEC, 3);
  made_ = dup2(ends[0], 0) == 0;
}

StdInputPipe::~StdInputPipe() {
  if (saved_ >= 0) {
    // Replacing descriptor 0 also closes its reference to the pipe.
    dup2(static_cast<int>(saved_), 0);
    close(static_cast<int>(saved_));
  } else if (made_) {
    // With no saved copy, descriptor 0 would otherwise keep the pipe's reading end open.
    close(0);
  }
  if (read_ >= 0) close(static_cast<int>(read_));
  if (write_ >= 0) close(static_cast<int>(write_));
}

bool StdInputPipe::Put(std::string_view bytes) {
  return write(static_cast<int>(write_), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

}  // namespace testing_support

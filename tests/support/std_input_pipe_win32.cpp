// A pipe as standard input, as the process's standard input handle.
#include "tests/support/std_input_pipe.h"

#include <windows.h>

namespace testing_support {

namespace {
// The class keeps handles as integers, so its header needs no Windows types.
HANDLE ToWin(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
}  // namespace

StdInputPipe::StdInputPipe() {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!CreatePipe(&read, &write, nullptr, 0)) return;
  read_ = reinterpret_cast<std::intptr_t>(read);
  write_ = reinterpret_cast<std::intptr_t>(write);
  // Borrowed, not duplicated: the destructor puts this handle back but never closes it.
  saved_ = reinterpret_cast<std::intptr_t>(GetStdHandle(STD_INPUT_HANDLE));
  made_ = SetStdHandle(STD_INPUT_HANDLE, read) != 0;
}

StdInputPipe::~StdInputPipe() {
  // Restoring comes before closing: the standard handle is read_ itself, not a copy, and would
  // otherwise name a closed handle.
  if (made_) SetStdHandle(STD_INPUT_HANDLE, ToWin(saved_));
  if (read_ != -1) CloseHandle(ToWin(read_));
  if (write_ != -1) CloseHandle(ToWin(write_));
}

bool StdInputPipe::Put(std::string_view bytes) {
  DWORD written = 0;
  return WriteFile(ToWin(write_), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != 0 &&
         written == bytes.size();
}

}  // namespace testing_support

// An anonymous Windows pipe for the platform tests, both ends closed at the
// end unless a test closed one first. Include after <windows.h>.
#pragma once

#include <string>

#include "platform/platform.h"

inline platform::Handle ToHandle(HANDLE h) { return reinterpret_cast<platform::Handle>(h); }

struct Win32Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  Win32Pipe() { CreatePipe(&read, &write, nullptr, 0); }
  ~Win32Pipe() {
    if (read != nullptr) CloseHandle(read);
    if (write != nullptr) CloseHandle(write);
  }
  Win32Pipe(const Win32Pipe&) = delete;
  Win32Pipe& operator=(const Win32Pipe&) = delete;

  void Put(const std::string& bytes) {
    DWORD n = 0;
    WriteFile(write, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
  }
  void CloseRead() {
    CloseHandle(read);
    read = nullptr;
  }
  void CloseWrite() {
    CloseHandle(write);
    write = nullptr;
  }
};

// The Windows platform layer on real handles: what each kind of handle is
// taken for, how reads end, how a write without reader fails, and the
// process's own name, image and fault filter.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// winuser.h maps the old name AnsiToOem to CharToOemA; platform.h has its own.
#undef AnsiToOem

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "tests/support/win32_pipe.h"

namespace {

using platform::FileKind;
using platform::ReadStatus;

using Pipe = Win32Pipe;

/// A new, empty temporary file, deleted when closed.
HANDLE TemporaryFile() {
  char dir[MAX_PATH];
  char path[MAX_PATH];
  GetTempPathA(MAX_PATH, dir);
  GetTempFileNameA(dir, "kns", 0, path);
  return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

TEST(Win32Platform, KindOfTellsFilesPipesAndBadHandles) {
  Pipe pipe;
  const HANDLE file = TemporaryFile();
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const struct {
    const char* name;
    HANDLE handle;
    FileKind kind;
  } cases[] = {
      {"disk_file", file, FileKind::kRegularFile},
      {"pipe", pipe.write, FileKind::kOther},
      // Handle values are multiples of 4; one this high is not open here.
      {"not_open", reinterpret_cast<HANDLE>(0x7ff0), FileKind::kUnknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::KindOf(ToHandle(c.handle)), c.kind);
  }
  CloseHandle(file);
}

TEST(Win32Platform, ReadsEndAtAClosedWriterAndAtTheEndOfAFile) {
  std::uint8_t buffer[128];
  Pipe pipe;
  DWORD written = 0;
  WriteFile(pipe.write, "12", 2, &written, nullptr);
  pipe.CloseWrite();
  const platform::ReadResult data = platform::Read(ToHandle(pipe.read), buffer);
  EXPECT_EQ(data.status, ReadStatus::kData);
  EXPECT_EQ(data.count, 2u);
  EXPECT_EQ(platform::Read(ToHandle(pipe.read), buffer).status, ReadStatus::kEnd);

  const HANDLE file = TemporaryFile();
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(platform::Read(ToHandle(file), buffer).status, ReadStatus::kEnd);
  CloseHandle(file);

  const platform::ReadResult bad = platform::Read(ToHandle(reinterpret_cast<HANDLE>(0x7ff0)), buffer);
  EXPECT_EQ(bad.status, ReadStatus::kError);
  EXPECT_EQ(bad.error, ERROR_INVALID_HANDLE);
}

TEST(Win32Platform, WritesReachTheFileAndFailWithoutAReader) {
  const HANDLE file = TemporaryFile();
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const std::string text(300, 'x');
  EXPECT_EQ(platform::Write(ToHandle(file), {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}), 0);
  EXPECT_EQ(platform::Tell(ToHandle(file)), 300);
  EXPECT_TRUE(platform::Seek(ToHandle(file), 0));
  EXPECT_EQ(platform::Tell(ToHandle(file)), 0);
  CloseHandle(file);

  Pipe pipe;
  pipe.CloseRead();
  const std::uint8_t byte = 'x';
  // ERROR_NO_DATA on Windows; Wine says ERROR_PIPE_NOT_CONNECTED.
  const int error = platform::Write(ToHandle(pipe.write), {&byte, 1});
  EXPECT_TRUE(error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_BROKEN_PIPE)
      << error;
}

TEST(Win32Platform, NamesAndPlacesTheRunningImage) {
  EXPECT_EQ(platform::ExecutableFileName(), "win32_platform_test.exe");
  EXPECT_EQ(platform::ImageStart(), reinterpret_cast<std::uintptr_t>(GetModuleHandleA(nullptr)));
}

TEST(Win32Platform, AsciiReportTextPassesTheOemConversionUnchanged) {
  std::string text = "Exception EInOutError in module knapsack.exe at 0000268F.\r\nI/O error 104.\r\n";
  const std::string before = text;
  platform::AnsiToOem(text);
  EXPECT_EQ(text, before);
}

TEST(Win32Platform, FilterLetsAPreparedProcessReport) {
  // The tests' main has prepared the process as the program's main does.
  EXPECT_TRUE(platform::FilterAllowsReport(reinterpret_cast<const void*>(&platform::ImageStart)));
}

TEST(Win32Platform, AvailableCoresFollowsTheProcessAffinityMask) {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
  // The highest core alone, then the lowest and the highest, then all again.
  DWORD_PTR highest = process;
  while ((highest & (highest - 1)) != 0) highest &= highest - 1;
  const DWORD_PTR lowest = process & (~process + 1);
  const struct {
    const char* name;
    DWORD_PTR mask;
    int cores;
  } cases[] = {
      {"the highest core alone", highest, 1},
      {"the lowest and the highest", lowest | highest, lowest == highest ? 1 : 2},
      {"the whole mask", process, static_cast<int>(std::popcount(process))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), c.mask));
    EXPECT_EQ(platform::AvailableCores(), c.cores);
  }
}

// Windows has no count of the threads ready to run to read at a batch's
// pace: the load is unknown, and every hand-off takes all the run's threads.
TEST(Win32Platform, LoadNowIsUnknownButForTheCores) {
  const platform::MachineLoad load = platform::LoadNow();
  EXPECT_EQ(load.ready, -1);
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  EXPECT_EQ(load.cores, static_cast<int>(info.dwNumberOfProcessors));
}

}  // namespace

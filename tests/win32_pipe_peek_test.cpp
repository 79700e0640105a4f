// Looking into a Windows pipe without consuming it: what PeekPipe sees stays
// in the pipe, ReadPipeNow takes only what is there, and neither waits; and
// what a write to a pipe or a disk file may expect.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// winuser.h maps the old name AnsiToOem to CharToOemA; platform.h has its own.
#undef AnsiToOem

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "tests/support/win32_pipe.h"

namespace {

using platform::PeekStatus;

using Pipe = Win32Pipe;

std::string Copied(const std::array<std::uint8_t, 64>& buffer, std::size_t n) {
  return {reinterpret_cast<const char*>(buffer.data()), n};
}

TEST(Win32PipePeek, LookedAtBytesStayUntilRead) {
  Pipe pipe;
  ASSERT_TRUE(platform::CanPeek(ToHandle(pipe.read)));
  std::array<std::uint8_t, 64> buffer{};
  // Empty, the writer open: nothing to see, and no waiting for it.
  EXPECT_EQ(platform::PeekPipe(ToHandle(pipe.read), buffer).status, PeekStatus::kNone);
  EXPECT_EQ(platform::ReadPipeNow(ToHandle(pipe.read), buffer), 0u);
  pipe.Put("12 34\n");
  for (int look = 0; look < 2; ++look) {
    const platform::PeekResult r = platform::PeekPipe(ToHandle(pipe.read), buffer);
    ASSERT_EQ(r.status, PeekStatus::kBytes);
    EXPECT_EQ(Copied(buffer, r.count), "12 34\n");
  }
  EXPECT_EQ(platform::ReadPipeNow(ToHandle(pipe.read), std::span(buffer).first(3)), 3u);
  EXPECT_EQ(Copied(buffer, 3), "12 ");
  const platform::PeekResult rest = platform::PeekPipe(ToHandle(pipe.read), buffer);
  ASSERT_EQ(rest.status, PeekStatus::kBytes);
  EXPECT_EQ(Copied(buffer, rest.count), "34\n");
}

// A disk file in the temporary folder (named in `dir`), gone when closed.
HANDLE TemporaryFile(char (&dir)[MAX_PATH]) {
  char path[MAX_PATH];
  GetTempPathA(MAX_PATH, dir);
  GetTempFileNameA(dir, "kps", 0, path);
  return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

TEST(Win32PipePeek, OnlyAPipeCanBeLookedInto) {
  char dir[MAX_PATH];
  const HANDLE file = TemporaryFile(dir);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(platform::CanPeek(ToHandle(file)));
  EXPECT_FALSE(platform::IsPipe(ToHandle(file)));
  EXPECT_FALSE(platform::ReaderGone(ToHandle(file)));
  CloseHandle(file);
}

// What a held-back write may expect: a pipe foresees nothing, a disk file
// the space its volume has left for this user; a pipe whose reader left
// before the first write fails that write with ERROR_NO_DATA.
TEST(Win32PipePeek, WritableBytesAndAGoneReader) {
  Pipe pipe;
  EXPECT_EQ(platform::WritableBytes(ToHandle(pipe.write)), UINT64_MAX);
  EXPECT_TRUE(platform::IsPipe(ToHandle(pipe.write)));
  EXPECT_FALSE(platform::ReaderGone(ToHandle(pipe.write)));
  pipe.CloseRead();
  // Seen before the write that fails, which is what it is asked for.
  EXPECT_TRUE(platform::ReaderGone(ToHandle(pipe.write)));
  const std::uint8_t block[128] = {};
  EXPECT_EQ(platform::Write(ToHandle(pipe.write), block), ERROR_NO_DATA);

  char dir[MAX_PATH];
  const HANDLE file = TemporaryFile(dir);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ULARGE_INTEGER available;
  ASSERT_TRUE(GetDiskFreeSpaceExA(dir, &available, nullptr, nullptr));
  const std::uint64_t room = platform::WritableBytes(ToHandle(file));
  EXPECT_GT(room, 0u);
  EXPECT_LE(room, available.QuadPart + (std::uint64_t{1} << 30));
  CloseHandle(file);
}

}  // namespace

// The input device's read-ahead answer on real descriptors: standard input is
// read ahead only when it is a regular file that none of the handles the
// program writes to is.
#include "console/device.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using platform::Handle;
using platform::kNoHandle;

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Descriptor 0 replaced for the length of a test, and the files it made.
class DeviceReadAhead : public testing::Test {
 protected:
  DeviceReadAhead() : saved_stdin_(dup(0)) { Check(saved_stdin_ >= 0, "dup"); }

  ~DeviceReadAhead() override {
    dup2(saved_stdin_, 0);
    close(saved_stdin_);
    for (const int fd : opened_) close(fd);
    for (const std::string& path : paths_) unlink(path.c_str());
  }

  // A new file holding "0123456789", its path.
  std::string NewFile() {
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir != nullptr ? dir : "/tmp") + "/knapsack-device-XXXXXX";
    const int fd = mkstemp(path.data());
    Check(fd >= 0, "mkstemp");
    Check(write(fd, "0123456789", 10) == 10, "write");
    close(fd);
    paths_.push_back(path);
    return path;
  }

  int Open(const std::string& path, int flags) {
    const int fd = open(path.c_str(), flags | O_CLOEXEC);
    Check(fd >= 0, "open");
    opened_.push_back(fd);
    return fd;
  }

  // A second name for the file at `path`.
  std::string LinkTo(const std::string& path) {
    const std::string link = path + "-link";
    Check(::link(path.c_str(), link.c_str()) == 0, "link");
    paths_.push_back(link);
    return link;
  }

  // `fd` as standard input, then the device's answer.
  static std::int64_t Answer(int fd, std::array<Handle, 2> written) {
    Check(dup2(fd, 0) == 0, "dup2");
    console::PlatformInput input(written);
    EXPECT_TRUE(input.Bind());
    return input.ReadAheadOffset();
  }

  int saved_stdin_;
  std::vector<int> opened_;
  std::vector<std::string> paths_;
};

TEST_F(DeviceReadAhead, OnlyAFileTheOutputDoesNotGoTo) {
  const std::string input = NewFile();
  const std::string other = NewFile();
  const struct Case {
    const char* name;
    // Opens what standard input will be (at offset 4) and the two written
    // handles (standard output, standard error).
    std::function<std::array<Handle, 2>(int in)> written;
    std::int64_t offset;
  } cases[] = {
      {"no output handles", [](int) { return std::array<Handle, 2>{kNoHandle, kNoHandle}; }, 4},
      {"output to another file",
       [&](int) { return std::array<Handle, 2>{Open(other, O_WRONLY), Open(other, O_WRONLY)}; }, 4},
      {"output to a pipe", [&](int) {
         int p[2];
         Check(pipe(p) == 0, "pipe");
         opened_.push_back(p[0]);
         opened_.push_back(p[1]);
         return std::array<Handle, 2>{p[1], kNoHandle};
       }, 4},
      // The same open file: `knapsack <>f >&0`.
      {"standard output the same descriptor", [](int in) { return std::array<Handle, 2>{in, kNoHandle}; }, -1},
      // The same file opened again: `knapsack <f >>f`.
      {"standard output the file opened again",
       [&](int) { return std::array<Handle, 2>{Open(input, O_WRONLY | O_APPEND), kNoHandle}; }, -1},
      {"standard error the file opened again",
       [&](int) { return std::array<Handle, 2>{Open(other, O_WRONLY), Open(input, O_WRONLY)}; }, -1},
      // The file, not its name: `knapsack <f 2>g` where g is a hard link to f.
      {"standard error the file under another name",
       [&](int) { return std::array<Handle, 2>{kNoHandle, Open(LinkTo(input), O_WRONLY)}; }, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int in = Open(input, O_RDONLY);
    Check(lseek(in, 4, SEEK_SET) == 4, "lseek");
    EXPECT_EQ(Answer(in, c.written(in)), c.offset);
  }
}

// Only a regular file has an offset that can be set back.
TEST_F(DeviceReadAhead, NotFromAPipeOrADevice) {
  int p[2];
  Check(pipe(p) == 0, "pipe");
  opened_.push_back(p[0]);
  opened_.push_back(p[1]);
  EXPECT_EQ(Answer(p[0], {kNoHandle, kNoHandle}), -1);
  EXPECT_EQ(Answer(Open("/dev/null", O_RDONLY), {kNoHandle, kNoHandle}), -1);
}

// An input read ahead is set back to where the refills stand.
TEST_F(DeviceReadAhead, OffsetIsSetBack) {
  const int in = Open(NewFile(), O_RDONLY);
  Check(dup2(in, 0) == 0, "dup2");
  console::PlatformInput input({kNoHandle, kNoHandle});
  ASSERT_TRUE(input.Bind());
  ASSERT_EQ(input.ReadAheadOffset(), 0);
  std::array<std::uint8_t, 10> bytes;
  ASSERT_EQ(input.Read(bytes).count, 10u);
  EXPECT_TRUE(input.SetOffset(3));
  EXPECT_EQ(lseek(in, 0, SEEK_CUR), 3);
  ASSERT_EQ(input.Read({bytes.data(), 2}).count, 2u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 2), "34");
}

}  // namespace

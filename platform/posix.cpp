// The platform layer on POSIX systems (Linux).
#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>

#include "platform/load_line.h"
#include "platform/platform.h"

// The linker's symbol for the first byte of the executable's image.
extern "C" const char __executable_start;

namespace platform {

Handle StdHandle(StdStream stream) {
  const int fd = stream == StdStream::kInput ? STDIN_FILENO
                 : stream == StdStream::kOutput ? STDOUT_FILENO
                                                : STDERR_FILENO;
  return fcntl(fd, F_GETFD) == -1 ? kNoHandle : fd;
}

FileKind KindOf(Handle handle) {
  struct stat st;
  if (fstat(static_cast<int>(handle), &st) != 0) return FileKind::kUnknown;
  if (S_ISCHR(st.st_mode)) return FileKind::kCharDevice;
  if (S_ISREG(st.st_mode)) return FileKind::kRegularFile;
  return FileKind::kOther;
}

namespace {

// A descriptor left in non-blocking mode by the parent has no data or room
// yet: wait for it as a blocking one would, instead of failing.
bool WaitUntilReady(int fd, short events) {
  if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
  pollfd p{fd, events, 0};
  while (poll(&p, 1, -1) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

ReadResult Read(Handle handle, std::span<std::uint8_t> buffer) {
  for (;;) {
    const ssize_t n = read(static_cast<int>(handle), buffer.data(), buffer.size());
    if (n > 0) return {ReadStatus::kData, static_cast<std::size_t>(n), 0};
    if (n == 0) return {ReadStatus::kEnd, 0, 0};
    if (errno == EINTR || WaitUntilReady(static_cast<int>(handle), POLLIN)) continue;
    return {ReadStatus::kError, 0, errno};
  }
}

int Write(Handle handle, std::span<const std::uint8_t> bytes) {
  std::size_t written = 0;
  return Write(handle, bytes, written);
}

int Write(Handle handle, std::span<const std::uint8_t> bytes, std::size_t& written) {
  written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(static_cast<int>(handle), bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR || WaitUntilReady(static_cast<int>(handle), POLLOUT)) continue;
      return errno;
    }
    written += static_cast<std::size_t>(n);
  }
  return 0;
}

namespace {

// The room below the largest file the file system holds, as far as `reach`
// beyond `position`: the system accepts no offset beyond that size, which
// is the only place it tells it. The offset is set back after the probe.
std::uint64_t RoomBelowLargestFile(int fd, std::uint64_t position, std::uint64_t reach) {
  const off_t was = lseek(fd, 0, SEEK_CUR);
  if (was < 0) return UINT64_MAX;
  const auto accepted = [fd](std::uint64_t offset) {
    return offset <= static_cast<std::uint64_t>(INT64_MAX) && lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
  };
  std::uint64_t room = UINT64_MAX;
  if (!accepted(position + reach)) {
    std::uint64_t lo = 0;  // accepted(position + lo)
    std::uint64_t hi = reach;
    while (hi - lo > 1) {
      const std::uint64_t mid = lo + (hi - lo) / 2;
      (accepted(position + mid) ? lo : hi) = mid;
    }
    room = lo;
  }
  lseek(fd, was, SEEK_SET);
  return room;
}

}  // namespace

std::uint64_t WritableBytes(Handle handle) {
  const int fd = static_cast<int>(handle);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return UINT64_MAX;
  // An appending write starts at the end, whatever the offset says.
  const int flags = fcntl(fd, F_GETFL);
  const off_t at = flags != -1 && (flags & O_APPEND) != 0 ? st.st_size : lseek(fd, 0, SEEK_CUR);
  if (at < 0) return UINT64_MAX;
  const auto position = static_cast<std::uint64_t>(at);
  const auto room_below = [position](std::uint64_t limit) { return limit > position ? limit - position : 0; };
  std::uint64_t room = UINT64_MAX;
  rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    room = std::min<std::uint64_t>(room, room_below(limit.rlim_cur));
  }
  room = std::min(room, RoomBelowLargestFile(fd, position, std::uint64_t{1} << 20));
  struct statvfs fs;
  if (fstatvfs(fd, &fs) == 0) {
    // Blocks the file system spends on its own records come out of the
    // same free space.
    constexpr std::uint64_t kMargin = std::uint64_t{1} << 20;
    const std::uint64_t free = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
    room = std::min(room, free > kMargin ? free - kMargin : 0);
  }
  return room;
}

bool DiscardsWrites(Handle handle) {
  const int fd = static_cast<int>(handle);
  struct stat st;
  // Linux gives the null device a fixed number, whatever its path: a
  // /dev/null that is missing, a file or another device bound there is not
  // it. Other systems number it otherwise, and write to it as to a device.
#if defined(__linux__)
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || st.st_rdev != makedev(1, 3)) return false;
#else
  (void)st;
  return false;
#endif
  // Opened only for reading, every write fails at once, as it must go on to.
  const int flags = fcntl(fd, F_GETFL);
  return flags != -1 && ((flags & O_ACCMODE) == O_WRONLY || (flags & O_ACCMODE) == O_RDWR);
}

bool IsPipe(Handle handle) {
  struct stat st;
  return fstat(static_cast<int>(handle), &st) == 0 && S_ISFIFO(st.st_mode);
}

bool ReaderGone(Handle handle) {
  // A pipe's writing end polls POLLERR exactly once no reader is left, which
  // is when writes start failing with EPIPE. Sockets tell a closed peer
  // otherwise, and only pipes are asked.
  pollfd p{static_cast<int>(handle), POLLOUT, 0};
  for (;;) {
    const int n = poll(&p, 1, 0);
    if (n >= 0) return n > 0 && (p.revents & POLLERR) != 0;
    if (errno != EINTR) return false;
  }
}

std::int64_t Tell(Handle handle) {
  return lseek(static_cast<int>(handle), 0, SEEK_CUR);
}

bool Seek(Handle handle, std::int64_t offset) {
  return lseek(static_cast<int>(handle), static_cast<off_t>(offset), SEEK_SET) == offset;
}

bool MayBeSameFile(Handle a, Handle b) {
  struct stat sa;
  struct stat sb;
  if (fstat(static_cast<int>(a), &sa) != 0 || fstat(static_cast<int>(b), &sb) != 0) return true;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {

// The pipe that PeekPipe looks through: tee(2) copies the caller's bytes into
// it without consuming them, a read takes them out again. It is the program's
// own, made once, non-blocking and not inherited, so the caller's pipe is
// never resized or switched to another mode.
struct PrivatePipe {
  int read_end = -1;
  int write_end = -1;
};

PrivatePipe& ThePrivatePipe() {
  static PrivatePipe ends = [] {
    PrivatePipe made;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
      made = {fds[0], fds[1]};
      // Room for a whole read-ahead block lets one look see as much as the
      // caller's pipe holds; the default size only means more looks.
      (void)fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    }
    return made;
  }();
  return ends;
}

// Takes `count` bytes, all of them already there, out of the private pipe.
// Should that fail, bytes left behind would show in a later look: the pipe
// is given up instead.
bool DrainPrivatePipe(PrivatePipe& ends, std::uint8_t* to, std::size_t count) {
  while (count != 0) {
    const ssize_t n = read(ends.read_end, to, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(ends.read_end);
      close(ends.write_end);
      ends = {};
      return false;
    }
    to += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool CanPeek(Handle handle) {
  struct stat st;
  if (fstat(static_cast<int>(handle), &st) != 0 || !S_ISFIFO(st.st_mode)) return false;
  return ThePrivatePipe().read_end >= 0;
}

namespace {

// A writer copying a large write into the pipe fills it within microseconds:
// a look while it is under way would see a part and make a short batch. So a
// look that finds the pipe in bulk use (a page or more, short of full) waits
// a few microseconds, at most, while what it holds still grows.
void LetABulkWriteLand(int fd) {
  int held = 0;
  if (ioctl(fd, FIONREAD, &held) != 0 || held < 4096) return;
  // Only standard input is looked into; its writer may resize the pipe, but
  // then a look only waits less or more than it might.
  static const int capacity = fcntl(fd, F_GETPIPE_SZ);
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(30);
  while (held < capacity && std::chrono::steady_clock::now() < until) {
    sched_yield();
    int now = 0;
    if (ioctl(fd, FIONREAD, &now) != 0 || now == held) return;
    held = now;
  }
}

}  // namespace

PeekResult PeekPipe(Handle handle, std::span<std::uint8_t> buffer) {
  PrivatePipe& ends = ThePrivatePipe();
  if (ends.read_end < 0) return {PeekStatus::kUnsupported, 0};
  LetABulkWriteLand(static_cast<int>(handle));
  for (;;) {
    // Non-blocking: an empty pipe is no reason to wait here.
    const ssize_t n = tee(static_cast<int>(handle), ends.write_end, buffer.size(), SPLICE_F_NONBLOCK);
    if (n > 0) {
      if (!DrainPrivatePipe(ends, buffer.data(), static_cast<std::size_t>(n))) {
        return {PeekStatus::kUnsupported, 0};
      }
      return {PeekStatus::kBytes, static_cast<std::size_t>(n)};
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EINVAL) return {PeekStatus::kUnsupported, 0};
    return {PeekStatus::kNone, 0};
  }
}

std::size_t ReadPipeNow(Handle handle, std::span<std::uint8_t> buffer) {
  PrivatePipe& ends = ThePrivatePipe();
  if (ends.read_end < 0) return 0;
  for (;;) {
    // Moved through the private pipe because a plain read of a blocking pipe
    // would wait when another reader has emptied it.
    const ssize_t n = splice(static_cast<int>(handle), nullptr, ends.write_end, nullptr, buffer.size(),
                             SPLICE_F_NONBLOCK);
    if (n > 0) {
      return DrainPrivatePipe(ends, buffer.data(), static_cast<std::size_t>(n)) ? static_cast<std::size_t>(n)
                                                                                 : 0;
    }
    if (n < 0 && errno == EINTR) continue;
    return 0;
  }
}

bool PrepareForWriting(void* start, std::size_t size) {
  static const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // Whole pages: the partial ones at the ends lie in the range's own mapping.
  const std::size_t into_page = reinterpret_cast<std::uintptr_t>(start) & (page - 1);
  const std::size_t length = (into_page + size + page - 1) / page * page;
  if (madvise(static_cast<char*>(start) - into_page, length, MADV_POPULATE_WRITE) == 0) return true;
  // EINVAL: a kernel without the service. Any other failure leaves the pages
  // to the first writes, as without the call.
  return errno != EINVAL;
}

bool PreferLargePages(void* start, std::size_t size) {
  // The huge page of the x86 and most 64-bit systems; madvise wants a range
  // of whole pages, and only whole huge pages inside it can be backed so.
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(start);
  if (size < kLargePage || begin > UINTPTR_MAX - size) return false;
  // Offsets from `start`, so that the range stays a pointer into the block.
  const std::uintptr_t first = ((begin + kLargePage - 1) & ~(kLargePage - 1)) - begin;
  const std::uintptr_t last = ((begin + size) & ~(kLargePage - 1)) - begin;
  if (first >= last) return false;
  return madvise(static_cast<char*>(start) + first, last - first, MADV_HUGEPAGE) == 0;
}

void PrepareProcess() {
  // A closed reader must surface as EPIPE from write, and a write past the
  // file-size limit as EFBIG, to be reported like any other failed write.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  // The heap grows by what is asked for, not by a further 128 KiB: near an
  // address-space limit the memory set aside for faults can still be had.
  mallopt(M_TOP_PAD, 0);
}

void SetConsoleInputCodePage(unsigned) {}

void SetConsoleOutputCodePage(unsigned) {}

void AnsiToOem(std::span<char>) {}

bool FilterAllowsReport(const void*) { return true; }

std::string ExecutableFileName() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
  if (n <= 0) return {};
  std::string name(path, static_cast<std::size_t>(n));
  const std::string::size_type slash = name.rfind('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  // The kernel marks a file removed after the start this way.
  constexpr std::string_view kDeleted = " (deleted)";
  if (name.size() > kDeleted.size() && name.ends_with(kDeleted)) name.resize(name.size() - kDeleted.size());
  return name;
}

std::uintptr_t ImageStart() { return reinterpret_cast<std::uintptr_t>(&__executable_start); }

namespace {

// Every core the machine has online, at least 1.
int OnlineCores() {
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 && online < INT_MAX ? static_cast<int>(online) : 1;
}

}  // namespace

int AvailableCores() {
  // The mask's size is not fixed: a machine with more CPUs than the default
  // set holds makes the call fail with EINVAL, and a larger set is tried.
  for (int cpus = CPU_SETSIZE; cpus <= (1 << 20); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    const int result = sched_getaffinity(0, size, set);
    const int count = result == 0 ? CPU_COUNT_S(size, set) : 0;
    const int error = errno;
    CPU_FREE(set);
    if (result == 0) return count > 0 ? count : 1;
    if (error != EINVAL) break;
  }
  return OnlineCores();
}

// The file stays open: a batch from a pipe may look every tenth of a
// millisecond, and a read from the start of the open file costs about 2 us
// where opening it again costs twice that and more.
MachineLoad LoadNow() {
  static const int fd = open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  static const int cores = OnlineCores();
  char line[128];
  const ssize_t got = fd < 0 ? -1 : pread(fd, line, sizeof line, 0);
  if (got <= 0) return {-1, cores};
  return {ReadyInLoadLine(std::string_view(line, static_cast<std::size_t>(got))), cores};
}

namespace {

void* RunThread(void* start) {
  const ThreadStart& s = *static_cast<const ThreadStart*>(start);
  s.entry(s.argument);
  return nullptr;
}

}  // namespace

bool StartThread(ThreadStart& start) {
  static_assert(sizeof(pthread_t) <= sizeof(start.handle));
  pthread_t thread;
  if (pthread_create(&thread, nullptr, RunThread, &start) != 0) return false;
  start.handle = static_cast<std::uintptr_t>(thread);
  return true;
}

void JoinThread(ThreadStart& start) { pthread_join(static_cast<pthread_t>(start.handle), nullptr); }

void ExitProcess(int code) { _exit(code); }

}  // namespace platform

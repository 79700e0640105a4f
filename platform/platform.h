// The operating-system services the program needs, and nothing else.
//
// The core (console/, knapsack/, app/) sees only these declarations, which use
// standard C++ types; each platform file (posix.cpp, win32.cpp) implements all of
// them, and the build picks one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace platform {

/// An open OS handle (a file descriptor, or a HANDLE's bits).
using Handle = std::intptr_t;

/// What StdHandle returns when the stream has no usable handle.
inline constexpr Handle kNoHandle = -1;

enum class StdStream { kInput, kOutput, kError };

/// The process's standard handle for `stream`, or kNoHandle when the process
/// has none (the descriptor is not open, the handle is null or invalid).
Handle StdHandle(StdStream stream);

enum class FileKind {
  kCharDevice,   // a console or terminal: output is written at every flush
  kRegularFile,  // a disk file: its position can be read and set
  kOther,        // a pipe, socket or anything else
  kUnknown,      // the type cannot be told
};

/// What `handle` refers to.
FileKind KindOf(Handle handle);

enum class ReadStatus {
  kData,   // `count` bytes (at least one) were read
  kEnd,    // end of file, or a pipe whose writing end is closed
  kError,  // the read failed with the OS code `error`
};

struct ReadResult {
  ReadStatus status;
  std::size_t count;  // bytes read, for kData
  int error;          // the OS code, for kError
};

/// Reads up to `buffer.size()` bytes. Interrupted calls are retried here, so
/// callers never see them.
ReadResult Read(Handle handle, std::span<std::uint8_t> buffer);

/// Writes all of `bytes`, continuing after partial writes and interruptions.
/// Returns 0, or the OS code of the write that failed.
int Write(Handle handle, std::span<const std::uint8_t> bytes);
/// The same, telling in `written` how many bytes went out before a failure
/// (all of them after success): a large write that meets a file-size limit
/// leaves the file where a run of smaller writes would have stopped.
int Write(Handle handle, std::span<const std::uint8_t> bytes, std::size_t& written);

/// The most bytes a write to `handle` now is expected to take before it
/// fails, where that can be foreseen: for a regular file, the room below the
/// file-size limit and below the largest file its file system holds, and
/// the space its disk has left for this user less a margin for the file
/// system's own blocks; UINT64_MAX for anything else, or when nothing limits.
/// Ex: a file at offset 1000 under a 4096-byte file-size limit -> 3096
std::uint64_t WritableBytes(Handle handle);

/// True when `handle` is the system's null device open for writing: every
/// write succeeds and nothing is kept, so no reader ever sees when it was
/// made. False for every other device (a terminal, a device that fails
/// writes), for a null device opened only for reading, and when that
/// cannot be told.
bool DiscardsWrites(Handle handle);

/// True when `handle` is the writing end of a pipe whose last reader has
/// gone, so that the next write to it fails; false when a reader is there,
/// for anything else (a socket, a file), and when that cannot be told.
/// Never waits.
bool ReaderGone(Handle handle);

/// True when `handle` is a pipe (a FIFO), whichever end.
bool IsPipe(Handle handle);

/// The current position of a regular file, or -1 when it cannot be had.
std::int64_t Tell(Handle handle);

/// Sets the position of a regular file; returns false when that fails.
bool Seek(Handle handle, std::int64_t offset);

/// False only when both handles are known to refer to different files (not
/// merely by different names); true when they refer to the same file, or
/// when that cannot be told.
bool MayBeSameFile(Handle a, Handle b);

/// Looking into a pipe without consuming its bytes, so that they can be
/// consumed later in one go, exactly as many as were used. The caller's pipe
/// itself is never changed (its size, its mode).
enum class PeekStatus {
  kBytes,        // `count` bytes (at least one) were copied and are still in the pipe
  kNone,         // nothing to see right now: no bytes yet, end of input, or a failure
  kUnsupported,  // this handle cannot be looked into (not a pipe, no means to)
};

struct PeekResult {
  PeekStatus status;
  std::size_t count;  // bytes copied, for kBytes
};

/// True when `handle` is a pipe that PeekPipe can look into.
bool CanPeek(Handle handle);

/// Copies up to `buffer.size()` of the bytes the pipe holds right now, from
/// its front, without consuming them and without waiting for any.
PeekResult PeekPipe(Handle handle, std::span<std::uint8_t> buffer);

/// Reads up to `buffer.size()` of the bytes the pipe holds right now; never
/// waits. 0 when none are there or the read fails.
std::size_t ReadPipeNow(Handle handle, std::span<std::uint8_t> buffer);

/// Asks the system to back [start, start + size) with writable memory now,
/// so that the first write to each page there does not stop its thread; the
/// contents stay as they are, and other threads may write there meanwhile.
/// False where the system has no such service (the first writes back it).
bool PrepareForWriting(void* start, std::size_t size);

/// Asks the system to back the large pages that lie wholly in
/// [start, start + size) with large pages when they are first written: fewer
/// page faults to back them, and far fewer pages to free at the end. The
/// contents and what may be written stay as they are. False where the system
/// has no such service for an ordinary process.
bool PreferLargePages(void* start, std::size_t size);

/// Process set-up before anything else runs: the run is a console run (no
/// dialog windows), and a write to a pipe without reader fails with an error
/// code instead of ending the process.
void PrepareProcess();

/// Sets the code page in which the console reads typed text; a no-op where
/// there are none.
void SetConsoleInputCodePage(unsigned code_page);

/// Sets the code page in which the console shows written bytes; a no-op where
/// there are none.
void SetConsoleOutputCodePage(unsigned code_page);

/// Converts text in place from the ANSI to the OEM character set; a no-op where
/// there are no such sets.
void AnsiToOem(std::span<char> text);

/// Asks the system's unhandled-fault filter whether a fault at `where` may be
/// reported here; false means the search for a handler goes on and nothing is
/// reported. Always true where there is no such filter.
bool FilterAllowsReport(const void* where);

/// The running executable's file name, without its directory.
std::string ExecutableFileName();

/// The address at which the executable's image starts in memory.
std::uintptr_t ImageStart();

/// How many cores the process may run on: those in its affinity mask (what
/// `taskset -c 0,1` or `start /affinity 3` leave it), not those the machine
/// has. At least 1, also when the mask cannot be read.
/// Ex: under `taskset -c 0,1` on a 16-core machine -> 2
int AvailableCores();

/// What the whole machine is doing right now: the threads running or ready
/// to run (the calling thread among them), and the cores they share (every
/// core the machine has online, not only those of the affinity mask, since
/// the count is the machine's). `ready` is -1 where the system cannot tell.
struct MachineLoad {
  int ready;
  int cores;
};
MachineLoad LoadNow();

/// A thread of the program's own, started by StartThread: it runs
/// `entry(argument)`. The caller keeps it alive until JoinThread returns.
struct ThreadStart {
  void (*entry)(void* argument);
  void* argument;
  std::uintptr_t handle;  // the system's, set by StartThread
};

/// Starts a thread that runs `start.entry(start.argument)`, at the system's
/// default stack size. False, with nothing started, when the system refuses
/// (a limit on threads or processes, no memory for a stack): no exception.
bool StartThread(ThreadStart& start);

/// Waits for a thread StartThread started to end, and releases it.
void JoinThread(ThreadStart& start);

/// Ends the process at once with `code`.
[[noreturn]] void ExitProcess(int code);

}  // namespace platform

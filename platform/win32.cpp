// The platform layer on 32-bit Windows: the console services the program was
// made for.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// winuser.h maps the old name AnsiToOem to CharToOemA; here it is ours.
#undef AnsiToOem

#include <algorithm>
#include <bit>

#include "platform/platform.h"

namespace platform {

namespace {

HANDLE ToWin(Handle handle) { return reinterpret_cast<HANDLE>(handle); }

// The code of the exception record that stands for a fault of this program
// when the system's filter is asked about it: bit 29 marks it as an
// application's own code, the top bits as an error.
constexpr DWORD kFaultExceptionCode = 0xE04B4E50;

// WriteFile takes a DWORD count; larger spans go in pieces.
constexpr std::size_t kMaxWriteChunk = 1u << 30;

}  // namespace

Handle StdHandle(StdStream stream) {
  const DWORD which = stream == StdStream::kInput    ? STD_INPUT_HANDLE
                      : stream == StdStream::kOutput ? STD_OUTPUT_HANDLE
                                                     : STD_ERROR_HANDLE;
  const HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return kNoHandle;
  return reinterpret_cast<Handle>(handle);
}

FileKind KindOf(Handle handle) {
  // FILE_TYPE_UNKNOWN is also the answer for a handle of an unknown kind that
  // is perfectly usable; only a set error code says the call itself failed.
  SetLastError(NO_ERROR);
  switch (GetFileType(ToWin(handle))) {
    case FILE_TYPE_CHAR: return FileKind::kCharDevice;
    case FILE_TYPE_DISK: return FileKind::kRegularFile;
    case FILE_TYPE_UNKNOWN:
      return GetLastError() != NO_ERROR ? FileKind::kUnknown : FileKind::kOther;
    default: return FileKind::kOther;
  }
}

// The null device (NUL) reports the same device type as other character
// devices that fail or answer writes (Wine's /dev/full among them), so it is
// written to as any character device is.
bool DiscardsWrites(Handle) { return false; }

bool IsPipe(Handle handle) { return GetFileType(ToWin(handle)) == FILE_TYPE_PIPE; }

namespace {

// The pipe's own record, as the native system service fills it: the state
// says whether the other end has closed, where PeekNamedPipe on a writing
// end tells nothing.
struct PipeLocalInformation {
  ULONG type;
  ULONG configuration;
  ULONG maximum_instances;
  ULONG current_instances;
  ULONG inbound_quota;
  ULONG read_data_available;
  ULONG outbound_quota;
  ULONG write_quota_available;
  ULONG state;
  ULONG end;
};
struct IoStatusBlock {
  union {
    LONG status;
    PVOID pointer;
  };
  ULONG_PTR information;
};
constexpr ULONG kPipeClosingState = 4;
constexpr int kPipeLocalInformationClass = 24;
using QueryInformationFile = LONG(WINAPI*)(HANDLE, IoStatusBlock*, PVOID, ULONG, int);

QueryInformationFile TheQueryInformationFile() {
  static const auto query = [] {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll == nullptr ? nullptr
                            : reinterpret_cast<QueryInformationFile>(
                                  reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryInformationFile")));
  }();
  return query;
}

}  // namespace

bool ReaderGone(Handle handle) {
  const QueryInformationFile query = TheQueryInformationFile();
  if (query == nullptr) return false;
  PipeLocalInformation info{};
  IoStatusBlock io{};
  // A negative status is a failure: then nothing is known.
  if (query(ToWin(handle), &io, &info, sizeof info, kPipeLocalInformationClass) < 0) return false;
  return info.state == kPipeClosingState;
}

ReadResult Read(Handle handle, std::span<std::uint8_t> buffer) {
  DWORD count = 0;
  const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), MAXDWORD));
  if (!ReadFile(ToWin(handle), buffer.data(), wanted, &count, nullptr)) {
    const DWORD error = GetLastError();
    // The writer of a pipe has closed its end: that is the end of the input.
    if (error == ERROR_BROKEN_PIPE) return {ReadStatus::kEnd, 0, 0};
    return {ReadStatus::kError, 0, static_cast<int>(error)};
  }
  if (count == 0) return {ReadStatus::kEnd, 0, 0};
  return {ReadStatus::kData, count, 0};
}

int Write(Handle handle, std::span<const std::uint8_t> bytes) {
  std::size_t written = 0;
  return Write(handle, bytes, written);
}

int Write(Handle handle, std::span<const std::uint8_t> bytes, std::size_t& written) {
  written = 0;
  while (written < bytes.size()) {
    const DWORD wanted = static_cast<DWORD>(std::min(bytes.size() - written, kMaxWriteChunk));
    DWORD count = 0;
    if (!WriteFile(ToWin(handle), bytes.data() + written, wanted, &count, nullptr)) {
      return static_cast<int>(GetLastError());
    }
    // A write that succeeds without taking anything would be retried forever.
    if (count == 0) return ERROR_WRITE_FAULT;
    written += count;
  }
  return 0;
}

std::uint64_t WritableBytes(Handle handle) {
  // There is no file-size limit; a write that cannot get its space fails
  // whole, so the space left to this user (quota included) is the bound.
  if (GetFileType(ToWin(handle)) != FILE_TYPE_DISK) return UINT64_MAX;
  wchar_t path[MAX_PATH + 1];
  const DWORD length = GetFinalPathNameByHandleW(ToWin(handle), path, MAX_PATH, FILE_NAME_NORMALIZED);
  if (length == 0 || length > MAX_PATH) return UINT64_MAX;
  wchar_t volume[MAX_PATH + 1];
  if (!GetVolumePathNameW(path, volume, MAX_PATH)) return UINT64_MAX;
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExW(volume, &available, nullptr, nullptr)) return UINT64_MAX;
  return available.QuadPart;
}

std::int64_t Tell(Handle handle) {
  LARGE_INTEGER position;
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  if (!SetFilePointerEx(ToWin(handle), zero, &position, FILE_CURRENT)) return -1;
  return position.QuadPart;
}

bool Seek(Handle handle, std::int64_t offset) {
  LARGE_INTEGER target;
  target.QuadPart = offset;
  return SetFilePointerEx(ToWin(handle), target, nullptr, FILE_BEGIN) != 0;
}

bool MayBeSameFile(Handle a, Handle b) {
  // A volume and a file index name one file, whatever the path it was opened by.
  BY_HANDLE_FILE_INFORMATION ia;
  BY_HANDLE_FILE_INFORMATION ib;
  // Wine cannot answer this for the standard handles: then they may be one.
  if (!GetFileInformationByHandle(ToWin(a), &ia) || !GetFileInformationByHandle(ToWin(b), &ib)) return true;
  return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
         ia.nFileIndexLow == ib.nFileIndexLow;
}

bool CanPeek(Handle handle) {
  // A socket is a pipe to GetFileType too; only a real pipe answers a peek.
  if (GetFileType(ToWin(handle)) != FILE_TYPE_PIPE) return false;
  DWORD available = 0;
  return PeekNamedPipe(ToWin(handle), nullptr, 0, nullptr, &available, nullptr) != 0;
}

PeekResult PeekPipe(Handle handle, std::span<std::uint8_t> buffer) {
  DWORD copied = 0;
  const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), MAXDWORD));
  // PeekNamedPipe never waits: with nothing there it copies nothing.
  if (!PeekNamedPipe(ToWin(handle), buffer.data(), wanted, &copied, nullptr, nullptr) || copied == 0) {
    return {PeekStatus::kNone, 0};
  }
  return {PeekStatus::kBytes, copied};
}

std::size_t ReadPipeNow(Handle handle, std::span<std::uint8_t> buffer) {
  // ReadFile waits on an empty pipe, so it asks only for what is there.
  DWORD available = 0;
  if (!PeekNamedPipe(ToWin(handle), nullptr, 0, nullptr, &available, nullptr) || available == 0) return 0;
  DWORD count = 0;
  const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), available));
  if (!ReadFile(ToWin(handle), buffer.data(), wanted, &count, nullptr)) return 0;
  return count;
}

// The first writes back the pages, as they would anyway.
bool PrepareForWriting(void*, std::size_t) { return false; }

// Large pages need a privilege that an ordinary user's process lacks, and
// must be asked for when the memory is reserved.
bool PreferLargePages(void*, std::size_t) { return false; }

namespace {

// The process reports its own faults: no error dialog, no debugger started on
// its behalf. The system consults this filter only when no debugger is
// attached; with one, its answer is to go on searching, so the debugger gets
// the fault and no report is written.
LONG WINAPI ReportFaultsHere(EXCEPTION_POINTERS*) { return EXCEPTION_EXECUTE_HANDLER; }

}  // namespace

void PrepareProcess() {
  // A console run: failures are reported on the standard streams, never in a
  // dialog box. Some systems' filters start a debugger without looking at the
  // error mode; the top-level filter keeps them from it.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(&ReportFaultsHere);
}

// Without a console (a redirected run) these calls fail, which changes
// nothing: the bytes are read and written as they are.
void SetConsoleInputCodePage(unsigned code_page) { (void)SetConsoleCP(code_page); }

void SetConsoleOutputCodePage(unsigned code_page) { (void)SetConsoleOutputCP(code_page); }

void AnsiToOem(std::span<char> text) {
  // In place: the OEM text is never longer than the ANSI one.
  std::size_t done = 0;
  while (done < text.size()) {
    const DWORD n = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, MAXDWORD));
    CharToOemBuffA(text.data() + done, text.data() + done, n);
    done += n;
  }
}

bool FilterAllowsReport(const void* where) {
  EXCEPTION_RECORD record{};
  record.ExceptionCode = kFaultExceptionCode;
  record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
  record.ExceptionAddress = const_cast<void*>(where);
  CONTEXT context{};
  RtlCaptureContext(&context);
  context.Eip = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(where));
  EXCEPTION_POINTERS pointers{&record, &context};
  // Without a debugger the answer is the one of the filter that
  // PrepareProcess installed.
  return UnhandledExceptionFilter(&pointers) != EXCEPTION_CONTINUE_SEARCH;
}

std::string ExecutableFileName() {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    const DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    // Cut off: try again with room for a longer path.
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
  const std::string::size_type separator = path.find_last_of("\\/");
  if (separator != std::string::npos) path.erase(0, separator + 1);
  return path;
}

std::uintptr_t ImageStart() {
  // Any address inside the executable lies in the allocation of its image.
  MEMORY_BASIC_INFORMATION info;
  if (VirtualQuery(reinterpret_cast<const void*>(&ImageStart), &info, sizeof info) == 0) return 0;
  return reinterpret_cast<std::uintptr_t>(info.AllocationBase);
}

int AvailableCores() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 1;
  return std::max(1, std::popcount(process));
}

// Windows keeps no count of the threads ready to run that a program can
// read at this pace (its performance counters sample the queue, and
// per-processor idle times move at the clock tick, about 16 ms): every
// hand-off takes all the run's threads, as it did before the load was looked at.
MachineLoad LoadNow() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return {-1, static_cast<int>(std::max<DWORD>(1, info.dwNumberOfProcessors))};
}

namespace {

DWORD WINAPI RunThread(LPVOID start) {
  const ThreadStart& s = *static_cast<const ThreadStart*>(start);
  s.entry(s.argument);
  return 0;
}

}  // namespace

bool StartThread(ThreadStart& start) {
  HANDLE thread = CreateThread(nullptr, 0, RunThread, &start, 0, nullptr);
  if (thread == nullptr) return false;
  start.handle = reinterpret_cast<std::uintptr_t>(thread);
  return true;
}

void JoinThread(ThreadStart& start) {
  const auto thread = reinterpret_cast<HANDLE>(start.handle);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

void ExitProcess(int code) { ::ExitProcess(static_cast<UINT>(code)); }

}  // namespace platform

// knapsack.exe started by a Windows parent with some of its standard handles
// missing (null), the way a Windows process can be started: standard input
// that cannot be bound is I/O error 104, standard output 105, and without a
// standard error the report is lost but the run still fails.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/expected_text.h"

namespace {

using testing_support::Announcement;
using testing_support::kCountPrompt;
using testing_support::kItemPrompt;

enum class Slot { kPipe, kMissing };

struct Outcome {
  std::string out;
  std::string err;
  DWORD exit_code = 0;
};

/// The program under test sits in the build directory, one level above the
/// tests' own executables.
std::string ProgramPath() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string dir(path, n);
  dir.erase(dir.find_last_of('\\'));
  return dir.substr(0, dir.find_last_of('\\')) + "\\knapsack.exe";
}

/// One pipe, the end given to the child inheritable and the parent's not.
struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  bool Open(bool child_reads) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    if (!CreatePipe(&read, &write, &sa, 0)) return false;
    return SetHandleInformation(child_reads ? write : read, HANDLE_FLAG_INHERIT, 0) != 0;
  }
};

std::string ReadAll(HANDLE handle) {
  std::string text;
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(handle, buf, sizeof buf, &n, nullptr) && n > 0) text.append(buf, n);
  return text;
}

std::string MaskAddress(std::string err) {
  const std::string::size_type at = err.find(" at ");
  if (at != std::string::npos && at + 12 <= err.size()) err.replace(at + 4, 8, "########");
  return err;
}

Outcome RunProgram(const std::string& input, Slot in, Slot out, Slot err) {
  Pipe in_pipe, out_pipe, err_pipe;
  Outcome outcome;
  if (!in_pipe.Open(true) || !out_pipe.Open(false) || !err_pipe.Open(false)) {
    ADD_FAILURE() << "pipes: " << GetLastError();
    return outcome;
  }
  // The input fits in the pipe's buffer, so it is all written before the start.
  DWORD written = 0;
  WriteFile(in_pipe.write, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
  CloseHandle(in_pipe.write);

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in == Slot::kPipe ? in_pipe.read : nullptr;
  startup.hStdOutput = out == Slot::kPipe ? out_pipe.write : nullptr;
  startup.hStdError = err == Slot::kPipe ? err_pipe.write : nullptr;
  std::string program = ProgramPath();
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessA(program.c_str(), program.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &process);
  CloseHandle(in_pipe.read);
  CloseHandle(out_pipe.write);
  CloseHandle(err_pipe.write);
  if (!started) {
    ADD_FAILURE() << "CreateProcess " << program << ": " << GetLastError();
  } else {
    outcome.out = ReadAll(out_pipe.read);
    outcome.err = ReadAll(err_pipe.read);
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &outcome.exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(out_pipe.read);
  CloseHandle(err_pipe.read);
  return outcome;
}

std::string Report(const std::string& message) {
  return testing_support::Report("EInOutError", message, "knapsack.exe");
}

TEST(StdHandles, MissingHandlesFailTheStatementThatNeedsThem) {
  const struct {
    const char* name;
    std::string input;
    Slot in, out, err;
    std::string expected_out;
    std::string expected_err;
  } cases[] = {
      {"no_input", "1\n", Slot::kMissing, Slot::kPipe, Slot::kPipe, kCountPrompt, Report("I/O error 104")},
      {"no_output", "1\n", Slot::kPipe, Slot::kMissing, Slot::kPipe, "", Report("I/O error 105")},
      // The report has nowhere to go; the exit code still tells.
      {"no_error", "1\n1 0\n", Slot::kPipe, Slot::kPipe, Slot::kMissing,
       kCountPrompt + Announcement("1") + kItemPrompt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome r = RunProgram(c.input, c.in, c.out, c.err);
    EXPECT_EQ(r.out, c.expected_out);
    EXPECT_EQ(MaskAddress(r.err), c.expected_err);
    EXPECT_EQ(r.exit_code, 1u);
  }
}

}  // namespace

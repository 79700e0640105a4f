// The failure report: the single place where a fault becomes text on standard
// error and the run's exit code.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "faults/fault.h"
#include "console/device.h"
#include "console/text_output.h"

namespace console {

/// The report's own buffer, terminating zero byte included.
inline constexpr std::size_t kReportBufferSize = 1024;

/// Fills the report template "Exception %s in module %s at %p.\r\n%s%s\r\n"
/// with the class name, the module's file name, the offset as eight upper-case
/// hex digits, the message and a final "." unless the message is empty or
/// already ends with one. Text beyond 1,023 bytes is cut off.
/// Ex: ("EOverflow", "knapsack", 0x1A2B, "Floating point overflow") ->
///     "Exception EOverflow in module knapsack at 00001A2B.\r\nFloating point overflow.\r\n"
std::string_view FormatReport(std::string_view class_name, std::string_view module,
                              std::uint32_t offset, std::string_view message,
                              std::array<char, kReportBufferSize>& buffer);

/// The message of a fault, without the final "." that the report adds.
/// Writes into `buffer` when the text must be built (an unknown I/O code).
/// Ex: {kInOutError, 106} -> "Invalid numeric input"
/// Ex: {kInOutError, 104} -> "I/O error 104"
/// Ex: {kOverflow} -> "Floating point overflow"
std::string_view FaultMessage(const faults::Fault& fault, std::span<char, 32> buffer);

/// Writes out pending standard output, then the report of `fault` (or, when
/// that write fails, of its own EInOutError with the OS code; a deferred
/// block that failed earlier counts as that write failing) to `error`,
/// converted to the OEM character set and followed by one more CR LF. The
/// offset is the fault's address less the image start. Nothing is written
/// when the system's unhandled-fault filter wants the search to go on. Raises
/// nothing; returns the exit code of a failed run.
/// Ex: {kOverflow, 0, start + 0x1A2B}, module "knapsack.exe" -> error gets
///     "Exception EOverflow in module knapsack.exe at 00001A2B.\r\nFloating point overflow.\r\n\r\n"
int ReportFault(const faults::Fault& fault, TextOutput& output, ErrorSink& error, ProcessFacts& process);

}  // namespace console

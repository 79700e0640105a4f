// The failure report: its text, and its way out through the seam.
#include "console/report.h"

#include <cstdio>
#include <string>

#include "console/fault_names.h"
#include "console/io_result.h"

namespace console {

namespace {

// Turns a fault into report text and the exit code of a failed run. ReportFault drains standard
// output first, since a failure there replaces the fault, then asks the filter, and only then
// formats. FaultMessage picks the wording and FormatReport lays it out; the views they return may
// lie in the caller's buffers, which must outlive them.
constexpr int kFailedRunExitCode = 1;

std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::string_view FormatReport(std::string_view class_name, std::string_view module,
                              std::uint32_t offset, std::string_view message,
                              std::array<char, kReportBufferSize>& buffer) {
  // The empty test comes first because back() needs at least one character.
  const bool add_point = !message.empty() && message.back() != '.';
  const int n = std::snprintf(buffer.data(), buffer.size(),
                              "Exception %.*s in module %.*s at %08X.\r\n%.*s%s\r\n",
                              static_cast<int>(class_name.size()), class_name.data(),
                              static_cast<int>(module.size()), module.data(),
                              static_cast<unsigned>(offset),
                              static_cast<int>(message.size()), message.data(),
                              add_point ? "." : "");
  // snprintf returns the untruncated length, so 1500 becomes 1023, the bytes really stored before
  // the zero; a negative result gives an empty view.
  const std::size_t size =
      n < 0 ? 0 : std::min(static_cast<std::size_t>(n), buffer.size() - 1);
  return {buffer.data(), size};
}

std::string_view FaultMessage(const faults::Fault& fault, std::span<char, 32> buffer) {
  if (fault.cls == faults::FaultClass::kInOutError) return IoResultText(fault.io_code, buffer);
  return console::FaultClassMessage(fault.cls);
}

int ReportFault(const faults::Fault& raised, TextOutput& output, ErrorSink& error, ProcessFacts& process) {
  faults::Fault fault = raised;
  if (const int code = output.WritePending(); code != 0) {
    fault = InOutFault(code, reinterpret_cast<const void*>(&ReportFault));
  }
  // Asked with the address of the fault that stands now, which is ReportFault's own after a failed
  // write.
  if (!process.FilterAllowsReport(fault.where)) return kFailedRunExitCode;

  const std::string module = process.ModuleName();
  const auto offset = static_cast<std::uint32_t>(
      reinterpret_cast<std::uintptr_t>(fault.where) - process.ImageStart());
  std::array<char, 32> message_buffer;
  std::array<char, kReportBufferSize> buffer;
  const std::string_view text = FormatReport(console::FaultClassName(fault.cls), module, offset,
                                             FaultMessage(fault, message_buffer), buffer);
  // Converts the bytes in place: `text` views this same buffer, so the write below sends the
  // converted ones.
  process.AnsiToOem({buffer.data(), text.size()});
  error.Write(Bytes(text));
  // Written separately, so it follows even a report cut at the buffer's end.
  error.Write(Bytes("\r\n"));
  return kFailedRunExitCode;
}

}  // namespace console

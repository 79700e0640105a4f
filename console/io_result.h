// The I/O result: the status of the console streams, 0 meaning no error.
//
// Reads and writes set it and carry on; only IoCheck, run after each whole
// input or output statement, tests it. A later code overwrites an earlier one.
#pragma once

#include <span>
#include <string_view>

#include "faults/fault.h"

namespace console {

/// I/O result codes of the streams themselves (others are OS codes).
inline constexpr int kInputNotBound = 104;
inline constexpr int kOutputNotBound = 105;
inline constexpr int kInvalidNumber = 106;

void SetIoResult(int code);
int IoResult();

/// The message of an EInOutError with I/O result `code`, without the final
/// "." that the report adds. Writes into `buffer` when the text must be built.
/// Ex: 106 -> "Invalid numeric input";  2 -> "File not found"
/// Ex: 104 -> "I/O error 104";  -7 -> "I/O error -7"
std::string_view IoResultText(int code, std::span<char, 32> buffer);

/// The EInOutError fault of I/O result `code` (one of the codes above or an
/// OS code), detected at the code address `where`. The one place where an
/// I/O failure becomes a fault: for a fault handler that must not raise.
/// Ex: (32, p) -> {kInOutError, 32, p}
faults::Fault InOutFault(int code, const void* where);

/// Raises InOutFault(code) at the caller's return address.
[[noreturn]] void RaiseInOutFault(int code);

/// When the I/O result is non-zero, clears it and raises its EInOutError.
void IoCheck();

}  // namespace console

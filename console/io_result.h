// The I/O result: the status of the console streams, 0 meaning no error.
//
// Reads and writes set it and carry on; only IoCheck, run after each whole
// input or output statement, tests it. A later code overwrites an earlier one.
#pragma once

#include <span>
#include <string_view>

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

/// When the I/O result is non-zero, clears it and raises EInOutError with it.
void IoCheck();

}  // namespace console

// The I/O result: the status of the console streams, 0 meaning no error.
//
// Reads and writes set it and carry on; only IoCheck, run after each whole
// input or output statement, tests it. A later code overwrites an earlier one.
#pragma once

namespace console {

/// I/O result codes of the streams themselves (others are OS codes).
inline constexpr int kInputNotBound = 104;
inline constexpr int kOutputNotBound = 105;
inline constexpr int kInvalidNumber = 106;

void SetIoResult(int code);
int IoResult();

/// When the I/O result is non-zero, clears it and raises EInOutError with it.
void IoCheck();

}  // namespace console

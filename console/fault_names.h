// The names and fixed messages of the fault classes, as the failure report
// writes them.
#pragma once

#include <string_view>

#include "faults/fault.h"

namespace console {

/// The class name written in the report, e.g. "EZeroDivide".
std::string_view FaultClassName(faults::FaultClass cls);

/// The fixed message of a class, without the final "." that the report adds;
/// empty for kInOutError, whose message is the I/O result's text.
/// Ex: kOverflow -> "Floating point overflow"
/// Ex: kRangeError -> "Range check error"
std::string_view FaultClassMessage(faults::FaultClass cls);

}  // namespace console

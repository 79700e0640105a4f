// Loading the x87 control word: the one place that touches the FPU's modes.
#include "arith/fpu.h"

namespace arith {

void SetUpFloatingPoint() {
  const std::uint16_t control = kControlWord;
  // A C runtime may leave 53-bit precision behind; every long double result
  // must be rounded to 64 bits.
  __asm__ volatile("fninit\n\tfldcw %0" : : "m"(control));
}

}  // namespace arith

// The pool of threads the unit tests order and parse on.
#pragma once

#include <algorithm>

#include "platform/platform.h"
#include "workers/pool.h"

namespace testing_support {

/// One pool of as many threads as the program's own run takes, kept for the
/// whole test program: its helpers serve every test that asks for it, as a
/// run's serve every hand-off of the run.
inline workers::Pool& AllCoresPool() {
  static workers::Pool pool(std::max(1, platform::AvailableCores()));
  return pool;
}

}  // namespace testing_support

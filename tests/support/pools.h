// The threads the unit tests order and parse on: a pool, and the dialogue's
// options asking for as many.
#pragma once

#include <algorithm>

#include "app/dialogue.h"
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

/// The dialogue on as many threads as the program's own run takes.
inline app::DialogueOptions AllCoresDialogue() {
  app::DialogueOptions options;
  options.threads = static_cast<unsigned>(std::max(1, platform::AvailableCores()));
  return options;
}

}  // namespace testing_support

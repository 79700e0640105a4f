// The helpers a hand-off wakes, from the machine's load.
#include "workers/policy.h"

#include <algorithm>

namespace workers {

std::size_t FreeHelpers(std::size_t helpers, platform::MachineLoad load, std::size_t own_awake) {
  if (load.ready < 0) return helpers;
  // The caller is running as it looks: it is among the ready ones, on a
  // core of its own.
  const long long others = static_cast<long long>(load.ready) - 1 - static_cast<long long>(own_awake);
  const long long spare = static_cast<long long>(load.cores) - 1 - std::max(0LL, others);
  return static_cast<std::size_t>(std::clamp(spare, 0LL, static_cast<long long>(helpers)));
}

std::size_t LoadLook::Helpers(std::size_t helpers, std::size_t own_awake) {
  if (probe_ == nullptr || helpers == 0) return helpers;
  const Clock::time_point now = Clock::now();
  if (!looked_ || now - looked_at_ >= look_every_) {
    load_ = probe_();
    own_awake_ = own_awake;
    looked_at_ = now;
    looked_ = true;
  }
  return FreeHelpers(helpers, load_, own_awake_);
}

}  // namespace workers

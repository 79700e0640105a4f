// The one policy for how many helpers a hand-off wakes: the cores of the
// machine that no other thread is ready to run on, looked at as the run
// goes. The run's ceiling is decided once (its affinity mask); this decides
// how many helpers under it each hand-off wakes, so that runs sharing a full
// machine do not take each other's cores.
#pragma once

#include <chrono>
#include <cstddef>

#include "platform/platform.h"

namespace workers {

/// What the machine is doing now (platform::LoadNow, or a test's fake).
using LoadProbe = platform::MachineLoad (*)();

/// Of `helpers`, those that find a core no other thread is ready for: the
/// machine's cores less the threads ready to run there, where the caller
/// and its `own_awake` helpers (awake, so perhaps ready too) do not count
/// against it. All of them when the load is unknown.
/// Ex: 14 helpers, {ready 1, cores 15}, 0 awake -> 14 (a quiet machine)
/// Ex: 14 helpers, {ready 15, cores 15}, 0 awake -> 0 (fourteen other runs at work)
/// Ex: 14 helpers, {ready 8, cores 15}, 3 awake -> 10
std::size_t FreeHelpers(std::size_t helpers, platform::MachineLoad load, std::size_t own_awake);

/// FreeHelpers with the load that `probe` reports, looked at again once
/// `look_every` has passed since the last look (batches from a pipe come ten
/// times a millisecond, and the load of a machine does not change at that
/// pace); without a probe, every helper. Not shared between threads by
/// itself: the pool asks it under its lock.
class LoadLook {
 public:
  static constexpr std::chrono::microseconds kLookEvery{1000};

  explicit LoadLook(LoadProbe probe, std::chrono::microseconds look_every = kLookEvery)
      : probe_(probe), look_every_(look_every) {}

  std::size_t Helpers(std::size_t helpers, std::size_t own_awake);

 private:
  using Clock = std::chrono::steady_clock;
  LoadProbe probe_;
  std::chrono::microseconds look_every_;
  bool looked_ = false;
  Clock::time_point looked_at_{};
  platform::MachineLoad load_{-1, 1};
  std::size_t own_awake_ = 0;  // at that look
};

}  // namespace workers

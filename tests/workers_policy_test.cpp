// How many helpers a hand-off takes from the machine's load: the cores no
// other thread is ready for, the caller and its own awake helpers not
// counted against it; and how often the load is looked at.
#include "workers/policy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TEST(FreeHelpers, AreTheCoresNoOtherThreadIsReadyFor) {
  const struct {
    const char* name;
    std::size_t helpers;
    platform::MachineLoad load;
    std::size_t own_awake;
    std::size_t free;
  } cases[] = {
      {"a quiet machine", 14, {1, 15}, 0, 14},
      {"a quiet machine, more cores than helpers", 3, {1, 64}, 0, 3},
      {"fourteen other runs at work", 14, {15, 15}, 0, 0},
      {"more ready than cores", 14, {40, 15}, 0, 0},
      {"some other work", 14, {6, 15}, 0, 9},
      {"our own awake helpers are not others", 14, {15, 15}, 14, 14},
      {"some awake helpers, some other work", 14, {8, 15}, 3, 10},
      // Helpers that fell asleep since the count was taken: never more
      // than the helpers there are.
      {"more of ours counted awake than were ready", 14, {1, 15}, 5, 14},
      {"one core", 7, {1, 1}, 0, 0},
      {"unknown load", 14, {-1, 15}, 0, 14},
      {"unknown load, no helpers", 0, {-1, 15}, 0, 0},
      {"no helpers", 0, {1, 15}, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(workers::FreeHelpers(c.helpers, c.load, c.own_awake), c.free) << c.name;
  }
}

// A probe whose load the test sets, counting its looks.
platform::MachineLoad g_load{1, 15};
int g_looks = 0;
platform::MachineLoad TestLoad() {
  ++g_looks;
  return g_load;
}

TEST(LoadLook, WithoutAProbeEveryHelperAndNoLook) {
  workers::LoadLook cores(nullptr);
  EXPECT_EQ(cores.Helpers(14, 0), 14u);
  EXPECT_EQ(cores.Helpers(0, 0), 0u);
}

TEST(LoadLook, LooksAgainOnceTheIntervalHasPassed) {
  g_looks = 0;
  g_load = {15, 15};
  workers::LoadLook cores(TestLoad, std::chrono::microseconds(2000));
  EXPECT_EQ(cores.Helpers(14, 0), 0u);
  EXPECT_EQ(g_looks, 1);
  // Asking for no helpers needs no look.
  EXPECT_EQ(cores.Helpers(0, 0), 0u);
  EXPECT_EQ(g_looks, 1);
  g_load = {1, 15};
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  EXPECT_EQ(cores.Helpers(14, 0), 14u);
  EXPECT_EQ(g_looks, 2);
}

TEST(LoadLook, WithoutAnIntervalLooksEachTime) {
  g_looks = 0;
  g_load = {1, 15};
  workers::LoadLook cores(TestLoad, std::chrono::microseconds(0));
  EXPECT_EQ(cores.Helpers(14, 0), 14u);
  g_load = {8, 15};
  EXPECT_EQ(cores.Helpers(14, 0), 7u);
  EXPECT_EQ(cores.Helpers(14, 2), 9u);
  EXPECT_EQ(g_looks, 3);
}

}  // namespace

// The item table's sizing where no run shows it: the elements a table is
// given are zeroed even in reused memory, and a block that cannot be had
// leaves the table as it was. (The size rule's boundaries, -1 and 0 and
// 134,217,727 elements, are held through the count by tests/dialogue_test.cpp
// and end to end.)
#include "knapsack/items.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cstdint>

#include "faults/fault.h"

namespace {

using knapsack::TList;

// Set by the build: a sanitizer's shadow memory exceeds any address-space limit.
constexpr bool kSanitized = KNAPSACK_SANITIZED != 0;

TEST(TList, ElementsAreZeroedInMemoryThatHeldATable) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    TList used;
    used.SetLength(64);
    for (std::int32_t i = 0; i < 64; ++i) used[i] = {-1.5f, 3.0f, 0.125};
    used.SetLength(0);  // its block goes back to the heap, to be had again
    EXPECT_EQ(used.Length(), 0);
    EXPECT_EQ(used.Data(), nullptr);
    TList fresh;
    fresh.SetLength(64);
    ASSERT_EQ(fresh.Length(), 64);
    for (std::int32_t i = 0; i < 64; ++i) {
      EXPECT_EQ(fresh[i].Value, 0.0f);
      EXPECT_EQ(fresh[i].Weight, 0.0f);
      EXPECT_EQ(fresh[i].Ratio, 0.0);
    }
  }
}

// The address space limited to 256 MiB: the largest table (2 GiB) cannot be
// had, and the fault leaves the table that was there.
TEST(TList, OutOfMemoryLeavesTheTableAsItWas) {
  if (kSanitized) GTEST_SKIP() << "no address-space limit under a sanitizer";
  TList items;
  items.SetLength(3);
  items[2] = {7.0f, 2.0f, 3.5};
  const knapsack::TItem* const before = items.Data();
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
  rlimit limited = saved;
  limited.rlim_cur = std::uint64_t{256} << 20;
  ASSERT_EQ(setrlimit(RLIMIT_AS, &limited), 0);
  bool raised = false;
  try {
    items.SetLength(134217727);
  } catch (const faults::Fault& f) {
    raised = f.cls == faults::FaultClass::kOutOfMemory;
  }
  ASSERT_EQ(setrlimit(RLIMIT_AS, &saved), 0);
  EXPECT_TRUE(raised);
  EXPECT_EQ(items.Length(), 3);
  EXPECT_EQ(items.Data(), before);
  EXPECT_EQ(items[2].Ratio, 3.5);
}

}  // namespace

// The ordering's crew: every range pushed is ordered exactly once, by some
// thread, before WorkUntilDone returns, however many helpers there are and
// however the cores are taken.
#include "knapsack/crew.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

using knapsack::Crew;

// Splits every range longer than `leaf` in two and pushes the right half,
// as the ordering does, ordering the left on the same thread; counts each
// item at a leaf.
class Splitter final : public Crew::Worker {
 public:
  Splitter(std::int32_t n, std::int32_t leaf) : seen_(static_cast<std::size_t>(n)), leaf_(leaf) {}
  void Order(const Crew::Task& task) override {
    Crew::Task t = task;
    while (t.r - t.l + 1 > leaf_) {
      const std::int32_t mid = t.l + (t.r - t.l) / 2;
      const Crew::Task right{mid + 1, t.r, 0, 0};
      if (!crew_->Push(right)) Order(right);
      t.r = mid;
    }
    for (std::int32_t k = t.l; k <= t.r; ++k) seen_[static_cast<std::size_t>(k)].fetch_add(1);
    if (std::this_thread::get_id() != caller_) by_helpers_.fetch_add(1);
  }
  void Run(Crew& crew, std::int32_t n) {
    crew_ = &crew;
    caller_ = std::this_thread::get_id();
    Order({0, n - 1, 0, 0});
    crew.WorkUntilDone();
  }
  bool EachSeenOnce() const {
    for (const auto& s : seen_) {
      if (s.load() != 1) return false;
    }
    return true;
  }
  int by_helpers() const { return by_helpers_.load(); }

 private:
  std::vector<std::atomic<int>> seen_;
  std::int32_t leaf_;
  Crew* crew_ = nullptr;
  std::thread::id caller_;
  std::atomic<int> by_helpers_{0};
};

TEST(Crew, OrdersEveryRangeOnceWhateverTheHelpersAndCores) {
  constexpr std::int32_t n = 1 << 16;
  struct Case {
    int helpers, spare_cores;
    std::size_t most_waiting;
    bool threads_fail;
  };
  const Case cases[] = {
      {0, 0, 64, false},   // the caller alone
      {3, 3, 64, false},   // a helper per core
      {7, 2, 64, false},   // more helpers than cores: some always wait
      {3, 0, 64, false},   // no spare core: the caller takes every range
      {3, 3, 1, false},    // a list of one: pushes refused, ordered in place
      {3, 3, 64, true},    // no thread starts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.helpers) + " helpers, " + std::to_string(c.spare_cores) + " spare cores, " +
                 std::to_string(c.most_waiting) + " waiting at most" + (c.threads_fail ? ", threads fail" : ""));
    for (int round = 0; round < 20; ++round) {
      Splitter splitter(n, 64);
      Crew crew(splitter, c.helpers, c.spare_cores, c.most_waiting, c.threads_fail);
      if (c.threads_fail) {
        EXPECT_EQ(crew.Helpers(), 0);
      }
      splitter.Run(crew, n);
      ASSERT_TRUE(splitter.EachSeenOnce());
      if (crew.Helpers() == 0) {
        EXPECT_EQ(splitter.by_helpers(), 0);
      }
    }
  }
}

// Every spare core taken for a team while ranges wait: the caller's own core
// still orders them, and the cores come back whole.
TEST(Crew, RangesAreDoneWhileTeamsHoldTheCores) {
  constexpr std::int32_t n = 1 << 14;
  Splitter splitter(n, 1 << 10);
  Crew crew(splitter, 2, 2, 64, false);
  EXPECT_EQ(crew.TakeCores(5), 2);
  EXPECT_EQ(crew.TakeCores(1), 0);
  std::thread giver([&crew] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    crew.GiveCores(2);
  });
  splitter.Run(crew, n);
  giver.join();
  EXPECT_TRUE(splitter.EachSeenOnce());
  EXPECT_EQ(crew.TakeCores(5), 2);
  crew.GiveCores(2);
}

}  // namespace

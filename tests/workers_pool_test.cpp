// The run's pool: every loop task claimed exactly once and in ascending
// order, every queued range ordered once, loops inside tasks and pushes from
// them, refused threads, the load's say in a hand-off, no wake-up lost, and
// the helpers' own control word.
#include "workers/pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "arith/fpu.h"

namespace {

using workers::Pool;
using workers::PoolOptions;

// Fails the test program instead of letting it hang when `Stop` is not
// called within `limit`: a lost wake-up shows as a loop that never returns.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : thread_([this, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "watchdog: a hand-off did not return within %lld s\n",
                         static_cast<long long>(limit.count()));
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread thread_;
};

struct Range {
  std::int32_t l, r;
};
using RangeQueue = workers::Queue<Range>;

// Waits for `flag`, as a batch's chunk waits for the chunks before it: a
// task claimed out of order, or a claimed task no running thread holds,
// leaves it waiting for good (and the watchdog ends the test).
void AwaitSet(const std::atomic<bool>& flag) {
  while (!flag.load(std::memory_order_acquire)) std::this_thread::yield();
}

TEST(PoolLoop, ClaimsEveryTaskOnceInAscendingOrder) {
  const Watchdog watchdog(std::chrono::seconds(120));
  for (const int threads : {1, 2, 4, 8}) {
    Pool pool(threads);
    const int helpers = threads - 1;
    std::atomic<long> on_helpers{0};
    for (const int count : {0, 1, helpers, helpers + 1, 7, 1000, 20000}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(count) + " tasks");
      for (int round = 0; round < 20; ++round) {
        std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
        std::vector<std::atomic<bool>> started(static_cast<std::size_t>(count));
        const std::thread::id caller = std::this_thread::get_id();
        pool.Loop(count, helpers, [&](std::int32_t k) {
          const auto at = static_cast<std::size_t>(k);
          started[at].store(true, std::memory_order_release);
          if (k > 0) AwaitSet(started[at - 1]);
          // Tasks long enough, once, that the helpers woken take some.
          if (round == 0 && count == helpers + 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
          runs[at].fetch_add(1);
          if (std::this_thread::get_id() != caller) on_helpers.fetch_add(1);
        });
        for (int k = 0; k < count; ++k) ASSERT_EQ(runs[static_cast<std::size_t>(k)].load(), 1) << "task " << k;
      }
    }
    // On a loaded machine the helpers woken may not run before the caller
    // has claimed every task of every round: tasks that wait give them the
    // time, as long as it takes.
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         helpers != 0 && on_helpers.load() == 0 && std::chrono::steady_clock::now() < until;) {
      const std::thread::id caller = std::this_thread::get_id();
      pool.Loop(helpers + 1, helpers, [&](std::int32_t) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (std::this_thread::get_id() != caller) on_helpers.fetch_add(1);
      });
    }
    if (helpers == 0) {
      EXPECT_EQ(on_helpers.load(), 0);
      EXPECT_EQ(pool.Started(), 0);
    } else {
      EXPECT_GT(on_helpers.load(), 0);
      EXPECT_EQ(pool.Started(), helpers);
    }
  }
}

// The refused threads (the failure injection, as under a limit on threads):
// the caller runs every task, and nothing is started.
TEST(PoolLoop, RefusedThreadsLeaveEveryTaskToTheCaller) {
  PoolOptions refused;
  refused.refuse_threads = true;
  Pool pool(8, refused);
  EXPECT_EQ(pool.HelpersFor(7), 0);
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<int> runs(5000);
  bool elsewhere = false;
  pool.Loop(5000, 7, [&](std::int32_t k) {
    ++runs[static_cast<std::size_t>(k)];
    elsewhere = elsewhere || std::this_thread::get_id() != caller;
  });
  EXPECT_FALSE(elsewhere);
  for (const int r : runs) ASSERT_EQ(r, 1);
  EXPECT_EQ(pool.Started(), 0);
}

// A machine whose every core is taken by other threads: a hand-off wakes
// none, and none is started for it; once cores come free, they are.
platform::MachineLoad g_load{8, 8};
platform::MachineLoad TestLoad() { return g_load; }

TEST(PoolLoop, TheMachinesLoadSaysHowManyHelpersAHandOffWakes) {
  PoolOptions options;
  options.load = TestLoad;
  options.look_every = std::chrono::microseconds(0);
  Pool pool(8, options);
  g_load = {9, 8};
  EXPECT_EQ(pool.HelpersFor(7), 0);
  std::atomic<int> runs{0};
  pool.Loop(100, 7, [&](std::int32_t) { runs.fetch_add(1); });
  EXPECT_EQ(runs.load(), 100);
  EXPECT_EQ(pool.Started(), 0);
  g_load = {5, 8};  // the caller and four others: three cores free
  EXPECT_EQ(pool.HelpersFor(7), 3);
  g_load = {1, 8};
  EXPECT_EQ(pool.HelpersFor(7), 7);
  EXPECT_EQ(pool.HelpersFor(2), 2);
  pool.Loop(100, 7, [&](std::int32_t) { runs.fetch_add(1); });
  EXPECT_EQ(runs.load(), 200);
  EXPECT_EQ(pool.Started(), 7);
}

// Hand-offs of one tiny task for a helper, as many as fit in a few
// seconds, now back to back (a helper still spinning), now after a pause (a
// helper asleep), loops and queued ranges in turn. A wake-up lost by a
// caller (the last task's, or a queued range's end) hangs the hand-off, and
// the watchdog fails the test; one lost by a helper leaves it off the idle
// list for good, which the end finds.
TEST(PoolLoop, NoWakeUpIsLost) {
  const Watchdog watchdog(std::chrono::seconds(60));
  for (const int threads : {2, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    Pool pool(threads);
    std::mt19937 rng(static_cast<unsigned>(threads));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    long handoffs = 0;
    std::atomic<long> on_helpers{0};
    class Tiny final : public RangeQueue::Worker {
     public:
      void Order(const Range&) override { orders.fetch_add(1); }
      std::atomic<long> orders{0};
    } tiny;
    long pushed = 0;
    while (std::chrono::steady_clock::now() < until) {
      const std::thread::id caller = std::this_thread::get_id();
      if (handoffs % 2 == 0) {
        pool.Loop(2, threads - 1, [&](std::int32_t) {
          if (std::this_thread::get_id() != caller) on_helpers.fetch_add(1);
        });
      } else {
        RangeQueue queue(pool, 4, tiny);
        pushed += queue.Push({0, 0}) ? 1 : 0;
        queue.WorkUntilDone();
      }
      ++handoffs;
      if (rng() % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(rng() % 2000));
    }
    EXPECT_GT(handoffs, 100);
    EXPECT_GT(on_helpers.load(), 0);
    EXPECT_EQ(tiny.orders.load(), pushed);
    // Every helper back on the idle list, soon.
    const auto back_by = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (pool.HelpersFor(threads - 1) != threads - 1 && std::chrono::steady_clock::now() < back_by) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(pool.HelpersFor(threads - 1), threads - 1);
  }
}

// Splits every range longer than `leaf` in two and pushes the right half,
// as the ordering does, ordering the left on the same thread; counts each
// item at a leaf. A range from `loop_from` items on is first looked at by
// a loop of its own (as a shared partition is), whose tasks push too.

class Splitter final : public RangeQueue::Worker {
 public:
  Splitter(Pool& pool, std::int32_t n, std::int32_t leaf, std::int32_t loop_from)
      : pool_(pool), seen_(static_cast<std::size_t>(n)), looked_(static_cast<std::size_t>(n)), leaf_(leaf),
        loop_from_(loop_from) {}
  void Order(const Range& range) override {
    Range t = range;
    if (t.r - t.l + 1 >= loop_from_) LookInALoop(t);
    while (t.r - t.l + 1 > leaf_) {
      const std::int32_t mid = t.l + (t.r - t.l) / 2;
      Hand({mid + 1, t.r});
      t.r = mid;
    }
    for (std::int32_t k = t.l; k <= t.r; ++k) seen_[static_cast<std::size_t>(k)].fetch_add(1);
    if (std::this_thread::get_id() != caller_) by_others_.fetch_add(1);
  }
  void Run(RangeQueue& queue, std::int32_t n) {
    queue_ = &queue;
    caller_ = std::this_thread::get_id();
    Order({0, n - 1});
    queue.WorkUntilDone();
  }
  bool EachSeenOnce() const {
    for (const auto& s : seen_) {
      if (s.load() != 1) return false;
    }
    return true;
  }
  // Each item counted once by every loop whose range covers it.
  bool EachLookedAtOncePerLoop() const {
    std::vector<int> covered(looked_.size());
    for (const Range& loop : loops_) {
      for (std::int32_t k = loop.l; k <= loop.r; ++k) ++covered[static_cast<std::size_t>(k)];
    }
    for (std::size_t k = 0; k < looked_.size(); ++k) {
      if (looked_[k].load() != covered[k]) return false;
    }
    return true;
  }
  int by_others() const { return by_others_.load(); }
  std::size_t loops() const { return loops_.size(); }

 private:
  void Hand(const Range& range) {
    if (!queue_->Push(range)) Order(range);
  }
  // Counts every item of the range once, a loop's task per 64 items; each
  // task of the loop's second half pushes an empty range and opens a loop
  // of one task more, nested.
  void LookInALoop(const Range& t) {
    {
      const std::lock_guard<std::mutex> lock(loops_mutex_);
      loops_.push_back(t);
    }
    const std::int32_t tasks = (t.r - t.l) / 64 + 1;
    pool_.Loop(tasks, pool_.Threads() - 1, [&](std::int32_t c) {
      const std::int32_t first = t.l + 64 * c;
      const std::int32_t last = std::min(t.r, first + 63);
      pool_.Loop(2, 1, [&](std::int32_t half) {
        const std::int32_t mid = first + (last - first) / 2;
        for (std::int32_t k = half == 0 ? first : mid + 1; k <= (half == 0 ? mid : last); ++k) {
          looked_[static_cast<std::size_t>(k)].fetch_add(1);
        }
      });
      if (2 * c >= tasks) Hand({first, first - 1});
    });
  }

  Pool& pool_;
  std::vector<std::atomic<int>> seen_;
  std::vector<std::atomic<int>> looked_;
  std::int32_t leaf_;
  std::int32_t loop_from_;
  RangeQueue* queue_ = nullptr;
  std::thread::id caller_;
  std::atomic<int> by_others_{0};
  std::mutex loops_mutex_;
  std::vector<Range> loops_;
};

TEST(PoolQueue, OrdersEveryRangeOnceWhateverTheHelpersAndRoom) {
  const Watchdog watchdog(std::chrono::seconds(120));
  constexpr std::int32_t n = 1 << 16;
  struct Case {
    int threads;
    std::size_t most_waiting;
    bool refused;
  };
  const Case cases[] = {
      {1, 64, false},  // the caller alone
      {4, 64, false},  // a helper per core
      {8, 64, false},  // perhaps more threads than cores
      {4, 1, false},   // room for one: most pushes refused, ordered in place
      {4, 0, false},   // no room at all
      {4, 64, true},   // no thread starts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.threads) + " threads, " + std::to_string(c.most_waiting) + " waiting at most" +
                 (c.refused ? ", threads refused" : ""));
    PoolOptions options;
    options.refuse_threads = c.refused;
    Pool pool(c.threads, options);
    for (int round = 0; round < 20; ++round) {
      Splitter splitter(pool, n, 64, n + 1);
      {
        RangeQueue queue(pool, c.most_waiting, splitter);
        splitter.Run(queue, n);
      }
      ASSERT_TRUE(splitter.EachSeenOnce());
      if (pool.Started() == 0) {
        EXPECT_EQ(splitter.by_others(), 0);
      }
    }
    if (c.refused || c.threads == 1) {
      EXPECT_EQ(pool.Started(), 0);
    }
  }
}

// Ranges whose ordering opens loops, whose tasks open loops of their own
// and push to the queue, all on the same helpers: every item is seen once
// at a leaf and once by each loop that covered it.
TEST(PoolQueue, LoopsInsideRangesAndPushesFromTasks) {
  const Watchdog watchdog(std::chrono::seconds(120));
  constexpr std::int32_t n = 1 << 15;
  for (const int threads : {2, 4, 8}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    Pool pool(threads);
    for (int round = 0; round < 10; ++round) {
      // Ranges handed over from n/4 items on open a loop: the whole, the
      // right half, its right half and the second quarter.
      Splitter splitter(pool, n, 256, n / 4);
      {
        RangeQueue queue(pool, 256, splitter);
        splitter.Run(queue, n);
      }
      ASSERT_TRUE(splitter.EachSeenOnce());
      ASSERT_TRUE(splitter.EachLookedAtOncePerLoop());
      EXPECT_EQ(splitter.loops(), 4u);
    }
  }
}

void LoadControlWord(std::uint16_t control) { __asm__ volatile("fldcw %0" : : "m"(control)); }

// The helpers load the control word themselves, whatever precision the
// thread that starts them has (Linux threads inherit it; a new Windows thread
// starts at 53 bits, a new thread under Wine at 64): here the caller runs at
// 53 bits, and every task a helper claims must see the program's own control
// word (the caller, which claims what the helpers leave, keeps its own).
TEST(PoolLoop, HelpersDoNotInheritTheCallersPrecision) {
  struct Seen {
    bool on_helper;
    std::uint16_t control;
  };
  class Record final : public Pool::Job {
   public:
    explicit Record(std::vector<Seen>& seen) : seen_(seen) {}
    void Run(std::int32_t task, Pool::TaskEnd& end) noexcept override {
      std::uint16_t control = 0;
      __asm__ volatile("fnstcw %0" : "=m"(control));
      // Long enough that the helpers woken claim some of the tasks.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      seen_[static_cast<std::size_t>(task)] = {end.OnHelper(), control};
    }

   private:
    std::vector<Seen>& seen_;
  };
  for (const int helpers : {1, 3}) {
    SCOPED_TRACE(std::to_string(helpers) + " helpers");
    std::vector<Seen> seen(8 * static_cast<std::size_t>(helpers));
    std::size_t on_helpers = 0;
    std::thread caller([&] {
      LoadControlWord(arith::kControlWord & ~std::uint16_t{0x0100});  // 53-bit precision
      Pool pool(helpers + 1);
      for (int batch = 0; batch < 5; ++batch) {
        std::fill(seen.begin(), seen.end(), Seen{false, 0});
        Record job(seen);
        pool.LoopJob(static_cast<std::int32_t>(seen.size()), helpers, job);
        for (const Seen& s : seen) {
          if (!s.on_helper) continue;
          ++on_helpers;
          // Bit 6 is reserved and reads as set.
          EXPECT_EQ(s.control | 0x40, arith::kControlWord | 0x40);
        }
      }
      EXPECT_EQ(pool.Started(), helpers);
    });
    caller.join();
    EXPECT_GT(on_helpers, 0u);
  }
}

}  // namespace

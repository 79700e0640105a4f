// Waiting for a word another thread changes: a short spin, then a sleep on
// a condition variable.
//
// A waiter raises its sleeping count and then loads the word; a changer
// stores the word and then loads the count. Both pairs are sequentially
// consistent operations (the atomics' default order): with any weaker order
// each side could miss the other's store, and a waiter would sleep through
// the change.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace workers {

class WordWatch {
 public:
  /// Waits until `word` no longer holds `old`; returns what it holds then.
  std::uint32_t AwaitChange(const std::atomic<std::uint32_t>& word, std::uint32_t old) {
    return Await(word, old, true).value;
  }
  struct Awaited {
    std::uint32_t value;  // what the word holds
    bool long_wait;       // the change came only after the spin would have ended
  };
  /// AwaitChange; with `spin` false it sleeps at once.
  Awaited Await(const std::atomic<std::uint32_t>& word, std::uint32_t old, bool spin);
  /// To be called after every change of a word that may be awaited here
  /// (with the word's store sequentially consistent).
  void Changed();
  /// Threads asleep in Await now (as they stood a moment ago).
  int Sleeping() const { return sleeping_.load(std::memory_order_relaxed); }

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  std::atomic<int> sleeping_{0};
};

}  // namespace workers

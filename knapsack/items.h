// The item kinds and their table.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace knapsack {

/// One item kind.
struct TItem {
  float Value;
  float Weight;
  double Ratio;  // Value / Weight, divided with a 64-bit significand
};
static_assert(sizeof(TItem) == 16, "the table's size rules assume 16-byte items");

/// Exchanges two whole items.
inline void SwapItems(TItem& a, TItem& b) {
  const TItem t = a;
  a = b;
  b = t;
}

/// The item table: one contiguous block, sized once per run, used from
/// index 1 (element 0 is never read or written).
class TList {
 public:
  /// Largest table, in bytes: its size must fit in a signed 32-bit integer.
  static constexpr std::int64_t kMaxBytes = INT32_MAX;

  /// Gives the table `length` zeroed elements (none for 0).
  /// ERangeError for a negative length or one of more than kMaxBytes bytes;
  /// EOutOfMemory when the block cannot be had (the table is then unchanged).
  void SetLength(std::int32_t length);

  std::int32_t Length() const { return length_; }
  TItem& operator[](std::int32_t i) { return items_.get()[i]; }
  const TItem& operator[](std::int32_t i) const { return items_.get()[i]; }
  TItem* Data() { return items_.get(); }

 private:
  struct Free {
    void operator()(TItem* p) const { std::free(p); }
  };
  std::unique_ptr<TItem, Free> items_;
  std::int32_t length_ = 0;
};

}  // namespace knapsack

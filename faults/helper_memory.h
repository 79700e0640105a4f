// Helper memory that can be refused without an exception.
//
// A refused `new (std::nothrow)` still throws and catches inside the C++
// runtime, and throwing needs memory of its own: when the heap is exhausted
// before the runtime could set its emergency memory aside, that ends the
// process. Helper buffers (read-ahead blocks, trees, scratch) come from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <type_traits>

namespace faults {

struct FreeBlock {
  void operator()(void* p) const { std::free(p); }
};

/// An array of trivial elements on the heap, or none.
template <typename T>
using HeapArray = std::unique_ptr<T[], FreeBlock>;

/// `count` elements with unspecified contents, or null when the heap refuses.
/// Ex: TryAllocate<std::uint8_t>(1 << 20) -> a 1 MiB block (null only when the heap refuses)
/// Ex: TryAllocate<std::uint32_t>(SIZE_MAX / 2) -> null: its size in bytes does not fit a size_t
template <typename T>
HeapArray<T> TryAllocate(std::size_t count) {
  static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>,
                "only plain data lives in helper memory");
  if (count > SIZE_MAX / sizeof(T)) return HeapArray<T>();
  return HeapArray<T>(static_cast<T*>(std::malloc(count * sizeof(T))));
}

/// Helper bytes that start at a multiple of kAlignment: the kernel copies
/// into a page-aligned buffer faster than into one a few bytes off (a pipe's
/// pages to the read-ahead block; see docs/performance.md).
class AlignedBytes {
 public:
  static constexpr std::size_t kAlignment = 4096;

  AlignedBytes() = default;
  /// `count` bytes, or an empty block when the heap refuses.
  static AlignedBytes TryAllocate(std::size_t count) {
    AlignedBytes block;
    if (count > SIZE_MAX - kAlignment) return block;
    block.storage_ = faults::TryAllocate<std::uint8_t>(count + kAlignment - 1);
    if (block.storage_) {
      const auto at = reinterpret_cast<std::uintptr_t>(block.storage_.get());
      block.data_ = block.storage_.get() + (kAlignment - at % kAlignment) % kAlignment;
    }
    return block;
  }

  std::uint8_t* get() const { return data_; }
  explicit operator bool() const { return data_ != nullptr; }
  void reset() {
    storage_.reset();
    data_ = nullptr;
  }

 private:
  HeapArray<std::uint8_t> storage_;
  std::uint8_t* data_ = nullptr;
};

}  // namespace faults

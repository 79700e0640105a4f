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
#include <new>
#include <type_traits>
#include <utility>

#include "faults/invariant.h"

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

/// Destroys the `count` objects of a HeapObjects array, then frees it.
template <typename T>
struct DestroyEach {
  std::size_t count = 0;
  void operator()(T* p) const {
    for (std::size_t i = count; i != 0; --i) p[i - 1].~T();
    std::free(p);
  }
};

/// Objects of any type in helper memory, destroyed with it: an array, or
/// one object.
template <typename T>
using HeapObjects = std::unique_ptr<T[], DestroyEach<T>>;
template <typename T>
using HeapObject = std::unique_ptr<T, DestroyEach<T>>;

/// `count` default-constructed objects, or null when the heap refuses; for
/// types that are not plain data (locks, atomics, the ordering's state).
/// Constructing them must not throw, so that a refusal is the only way this
/// can fail and no caller needs to catch anything.
/// Ex: TryMakeEach<std::atomic<int>>(4) -> four atomics of 0 (null only when the heap refuses)
template <typename T>
HeapObjects<T> TryMakeEach(std::size_t count) {
  static_assert(std::is_nothrow_default_constructible_v<T>, "helper objects are made without exceptions");
  if (count > SIZE_MAX / sizeof(T)) return HeapObjects<T>(nullptr, DestroyEach<T>{0});
  void* block = std::malloc(count * sizeof(T));
  if (block == nullptr) return HeapObjects<T>(nullptr, DestroyEach<T>{0});
  T* objects = static_cast<T*>(block);
  for (std::size_t i = 0; i < count; ++i) ::new (static_cast<void*>(objects + i)) T();
  return HeapObjects<T>(objects, DestroyEach<T>{count});
}

/// One object made from `args` in helper memory, or null when the heap
/// refuses; the constructor must not throw (see TryMakeEach).
template <typename T, typename... Args>
HeapObject<T> TryMake(Args&&... args) {
  static_assert(std::is_nothrow_constructible_v<T, Args...>, "helper objects are made without exceptions");
  void* block = std::malloc(sizeof(T));
  if (block == nullptr) return HeapObject<T>(nullptr, DestroyEach<T>{0});
  return HeapObject<T>(::new (block) T(std::forward<Args>(args)...), DestroyEach<T>{1});
}

/// A list of plain data with room for a fixed number of elements, had at
/// once from helper memory, so that nothing is refused once it is in use;
/// appending past the room is a caller's error.
template <typename T>
class FixedList {
 public:
  FixedList() = default;
  /// Room for `room` elements, or an empty list without room (Usable()
  /// false) when the heap refuses.
  static FixedList TryMake(std::size_t room) {
    FixedList list;
    list.elements_ = faults::TryAllocate<T>(room);
    list.room_ = list.elements_ ? room : 0;
    return list;
  }
  bool Usable() const { return elements_ != nullptr; }
  void push_back(const T& value) {
    KNAPSACK_INVARIANT(size_ < room_, "a fixed list appended past its room");
    elements_[size_++] = value;
  }
  void clear() { size_ = 0; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t i) { return elements_[i]; }
  const T& operator[](std::size_t i) const { return elements_[i]; }
  T& front() { return elements_[0]; }
  T* begin() { return elements_.get(); }
  T* end() { return elements_.get() + size_; }
  const T* begin() const { return elements_.get(); }
  const T* end() const { return elements_.get() + size_; }
  void swap(FixedList& other) noexcept {
    std::swap(elements_, other.elements_);
    std::swap(room_, other.room_);
    std::swap(size_, other.size_);
  }

 private:
  HeapArray<T> elements_;
  std::size_t room_ = 0;
  std::size_t size_ = 0;
};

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

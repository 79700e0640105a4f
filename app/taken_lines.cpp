// Lines taken before their conversion: kept in buffers, each converted on
// whichever helper is free, the caller looking on meanwhile.
//
// Who writes what: the caller fills a buffer and marks it busy before it
// pushes it; the one thread that takes it converts its lines into their
// items, which no other thread touches before Finish, then marks it free
// (sequentially consistent). The caller refills a buffer only after it saw
// it free, converting the one it holds itself rather than waiting, and
// Finish returns only after the queue has every pushed buffer done.
#include "app/taken_lines.h"

#include <algorithm>
#include <cstring>

#include "app/item_lines.h"
#include "app/item_scan.h"
#include "faults/invariant.h"

namespace app {

namespace {

// Lines are kept and converted this many bytes at a time: one buffer takes
// a helper about half a millisecond, in which the pipe brings about four
// times as many bytes; the buffers are enough for helpers that start late
// (docs/performance.md).
constexpr std::size_t kBufferBytes = std::size_t{256} << 10;
constexpr std::uint32_t kBuffers = 8;
// The fewest bytes a scanned line takes: a digit, the space, a digit, its LF.
constexpr std::size_t kFewestLineBytes = 4;
constexpr std::size_t kMostLines = kBufferBytes / kFewestLineBytes;

}  // namespace

struct TakenLines::Buffer {
  faults::HeapArray<std::uint8_t> bytes;
  faults::HeapArray<std::uint32_t> ends;  // the conversion's own
  std::size_t size = 0;
  std::size_t items = 0;
  knapsack::TItem* first = nullptr;
  float least_weight = std::numeric_limits<float>::infinity();
  std::atomic<std::uint32_t> busy{0};  // 1 from its push until converted
};

TakenLines::TakenLines(workers::Pool& pool, ItemBatchReader& batches)
    : batches_(batches), queue_(pool, kBuffers, *this) {}

TakenLines::~TakenLines() { queue_.WorkUntilDone(); }

std::size_t TakenLines::Scan(std::span<const std::uint8_t> bytes, std::size_t limit) {
  if (!buffers_attempted_) {
    buffers_attempted_ = true;
    buffers_ = faults::TryMakeEach<Buffer>(kBuffers);
    for (std::uint32_t b = 0; buffers_ && b < kBuffers; ++b) {
      buffers_[b].bytes = faults::TryAllocate<std::uint8_t>(kBufferBytes);
      buffers_[b].ends = faults::TryAllocate<std::uint32_t>(kMostLines);
      if (!buffers_[b].bytes || !buffers_[b].ends) buffers_.reset();
    }
  }
  if (!buffers_) return 0;
  const std::size_t capacity = bytes.size() / kFewestLineBytes + 1;
  if (capacity > ends_capacity_) {
    ends_ = faults::TryAllocate<std::uint32_t>(capacity);
    ends_capacity_ = ends_ ? capacity : 0;
    if (!ends_) return 0;
  }
  return ScanCommonItems(bytes, ends_.get(), std::min(limit, capacity)).items;
}

void TakenLines::Keep(std::span<const std::uint8_t> bytes, std::size_t items, knapsack::TItem* first) {
  if (items == 0) return;
  const std::size_t size = ends_[items - 1];
  Buffer* buffer = &buffers_[current_];
  if (buffer->items != 0 && (buffer->size + size > kBufferBytes || buffer->first + buffer->items != first)) {
    const std::uint32_t next = (current_ + 1) % kBuffers;
    if (buffers_[next].busy.load() != 0) {
      // The helpers are behind (on two cores, say, with the pipe's writer on
      // one): this buffer is converted here rather than waited for.
      Order(current_);
    } else {
      Dispatch(current_);
      current_ = next;
      buffer = &buffers_[current_];
    }
  }
  if (size > kBufferBytes) {
    // A look larger than a buffer (a pipe its writer made larger): its
    // lines are converted now, while the bytes are still there.
    ConvertNow(bytes.first(size), items, first);
    return;
  }
  if (buffer->items == 0) buffer->first = first;
  std::memcpy(buffer->bytes.get() + buffer->size, bytes.data(), size);
  buffer->size += size;
  buffer->items += items;
}

void TakenLines::Finish() {
  if (buffers_ && buffers_[current_].items != 0) Dispatch(current_);
  queue_.WorkUntilDone();
}

float TakenLines::LeastWeight() const {
  float least = least_weight_;
  for (std::uint32_t b = 0; buffers_ && b < kBuffers; ++b) least = std::min(least, buffers_[b].least_weight);
  return least;
}

void TakenLines::Dispatch(std::uint32_t b) {
  buffers_[b].busy.store(1);
  if (!queue_.Push(b)) Order(b);
}

// On whichever thread takes the buffer.
void TakenLines::Order(const std::uint32_t& b) {
  Buffer& buffer = buffers_[b];
  const LinesResult done =
      ParseItemLines({buffer.bytes.get(), buffer.size}, buffer.first, buffer.ends.get(), buffer.items);
  KNAPSACK_INVARIANT(done.items == buffer.items, "a scanned line that the conversion does not take");
  buffer.least_weight = std::min(buffer.least_weight, done.least_weight);
  buffer.size = 0;
  buffer.items = 0;
  buffer.busy.store(0);
}

void TakenLines::ConvertNow(std::span<const std::uint8_t> lines, std::size_t items, knapsack::TItem* first) {
  std::size_t done = batches_.Read(lines, first, items);
  // Only without memory for its offsets does the batch reader leave lines:
  // the rest are converted here, a buffer's worth at a time.
  std::size_t at = done == 0 ? 0 : batches_.Ends()[done - 1];
  Buffer& scratch = buffers_[current_];
  while (done < items) {
    const LinesResult part =
        ParseItemLines(lines.subspan(at), first + done, scratch.ends.get(), std::min(items - done, kMostLines));
    KNAPSACK_INVARIANT(part.items != 0, "a scanned line that the conversion does not take");
    least_weight_ = std::min(least_weight_, part.least_weight);
    if (part.items == 0) break;
    done += part.items;
    at += part.consumed;
  }
}

}  // namespace app

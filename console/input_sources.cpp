// The sources of standard input's window: binding, 128-byte reads, the
// blocks read ahead from a file and those looked at in a pipe.
#include "console/input_sources.h"

#include <cstring>

#include "console/io_result.h"
#include "faults/invariant.h"
#include "numbers/number_reader.h"

namespace console {

namespace {
std::size_t FindMark(const std::uint8_t* bytes, std::size_t size) { return numbers::FindEndOfFileMark({bytes, size}); }
using End = InputWindow::End;
constexpr int kEnd = InputWindow::kEnd;

// The length of the common start of a[0..n) and b[0..n). Every take of a
// pipe compares all it takes, and almost always finds it the same: memcmp
// over pieces settles that at memory speed, where a byte loop took a fifth
// of the pipe's whole cycle (docs/performance.md); only a piece that differs
// is looked at byte by byte.
std::size_t CommonStart(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  constexpr std::size_t kPiece = 4096;
  std::size_t at = 0;
  while (at < n) {
    const std::size_t piece = std::min(kPiece, n - at);
    if (std::memcmp(a + at, b + at, piece) != 0) {
      return static_cast<std::size_t>(std::mismatch(a + at, a + at + piece, b + at).first - a);
    }
    at += piece;
  }
  return n;
}

}  // namespace

int InputWindow::Open(std::size_t start, std::size_t limit, std::size_t mark) {
  next = start;
  end = limit;
  if (mark < limit) {
    end = mark;
    end_state = End::kMark;
    if (end == next) {
      end_state = End::kFinal;
      return kEnd;
    }
  }
  return data[next];
}

void InputSource::Consume(std::size_t count) {
  KNAPSACK_INVARIANT(count == 0, "bytes consumed that were never read ahead");
  (void)count;
}

std::size_t InputSource::ServableAhead() const {
  const std::size_t end = ServableEnd();
  return end > window_.next ? end - window_.next : 0;
}

int UnboundInput::Refill() {
  if (!device_.Bind()) {
    // Every later read tries again.
    SetIoResult(kInputNotBound);
    return kEnd;
  }
  window_.source = &refills_;
  const std::int64_t offset = device_.ReadAheadOffset();
  if (offset >= 0) {
    if (file_.Start(offset)) window_.source = &file_;
  } else if (device_.CanLook() && pipe_.Start()) {
    window_.source = &pipe_;
  }
  return window_.source->Refill();
}

int SmallRefills::Refill() {
  if (waits_ != nullptr) waits_->BeforeRefillMayWait();
  const platform::ReadResult r = device_.Read(buffer_);
  if (r.status == platform::ReadStatus::kError) {
    // Counts as end of input for this read only; the next read asks again.
    SetIoResult(r.error);
    return kEnd;
  }
  if (r.status == platform::ReadStatus::kEnd || r.count == 0) {
    window_.end_state = End::kFinal;
    return kEnd;
  }
  bytes_read_ += static_cast<std::int64_t>(r.count);
  window_.data = buffer_.data();
  return window_.Open(0, r.count, FindMark(window_.data, r.count));
}

void SmallRefills::TakeOver() {
  // A pipe's window may already lie here (a refill by a 128-byte read).
  if (window_.data != buffer_.data()) {
    const std::size_t rest = window_.end - window_.next;
    if (rest != 0) std::memmove(buffer_.data(), window_.data + window_.next, rest);
    window_.data = buffer_.data();
    window_.next = 0;
    window_.end = rest;
  }
  window_.source = this;
}

bool BlockSource::Allocate() {
  block_ = faults::AlignedBytes::TryAllocate(block_size_);
  return static_cast<bool>(block_);
}

int BlockSource::OpenPortion(std::size_t start) {
  served_ = std::min(start + kRefillSize, size_);
  window_.data = block_.get();
  return window_.Open(start, served_, mark_);
}

std::span<const std::uint8_t> BlockSource::Rest() const {
  KNAPSACK_INVARIANT(window_.next <= mark_, "the bytes read ahead start past their end");
  return {block_.get() + window_.next, mark_ - window_.next};
}

void BlockSource::Consume(std::size_t count) {
  const std::size_t at = window_.next + count;
  KNAPSACK_INVARIANT(at <= mark_ && at <= ServableInBlock(),
                     "bytes read ahead consumed before they were taken as they were seen");
  if (at > served_) {
    // The portions 128-byte refills would have read to get there.
    const std::size_t portions = (at + kRefillSize - 1) / kRefillSize;
    served_ = std::min(portions * kRefillSize, size_);
    window_.end = std::min(served_, mark_);
    if (mark_ < served_) window_.end_state = End::kMark;
  }
  window_.next = at;
}

// As Consume(count) would leave it, without consuming.
std::int64_t BlockSource::RefillOffsetAfter(std::size_t count) const {
  const std::size_t at = window_.next + count;
  const std::size_t served = at > served_ ? std::min((at + kRefillSize - 1) / kRefillSize * kRefillSize, size_) : served_;
  return offset_ + static_cast<std::int64_t>(served);
}

void BlockSource::HandOverToRefills() {
  refills_.TakeOver();
  block_.reset();
  size_ = 0;
  served_ = 0;
}

bool FileReadAhead::Start(std::int64_t offset) {
  offset_ = offset;
  return Allocate();
}

int FileReadAhead::Refill() {
  if (served_ == size_) {
    const bool more = !failed_ && ReadBlock();
    if (!more && !failed_) {
      // The 128-byte refill here would have read no bytes.
      window_.end_state = End::kFinal;
      return kEnd;
    }
    if (!more) {
      // A read failed at or before this point: from here on the refills are
      // the 128-byte ones, so the failure shows where they meet it.
      HandOver();
      return refills_.Refill();
    }
  }
  return OpenPortion(served_);
}

std::span<const std::uint8_t> FileReadAhead::AheadBytes() {
  if (!WindowInBlock()) return {};
  if (window_.next == size_) {
    // Only an item ending exactly at the block's end gets here: the portion
    // it ended in was the last one, so the next refill reads the next block.
    if (window_.end_state == End::kMark || failed_ || !ReadBlock()) return {};
    window_.next = 0;
    window_.end = 0;
  }
  return Rest();
}

// Only with the block used up to its very end is the next one needed: a
// block cut short by the file's end or a failed read, or holding a 0x1A,
// ends the input or the read-ahead there.
bool FileReadAhead::PrepareNext() {
  if (next_state_ != Next::kNone) return next_state_ == Next::kPrepared;
  if (failed_ || size_ != block_size_ || mark_ != size_) return false;
  const std::size_t capacity = std::max(NextBlockSize(), block_size_);
  if (!next_ || next_capacity_ != capacity) {
    next_ = faults::AlignedBytes::TryAllocate(capacity);
    next_capacity_ = next_ ? capacity : 0;
    if (!next_) return false;
  }
  next_state_ = Next::kPrepared;
  return true;
}

// On whichever thread the caller gives it, while nothing else reads the
// device or this source.
void FileReadAhead::ReadNext() {
  if (next_state_ != Next::kPrepared) return;
  next_size_ = 0;
  next_failed_ = ReadUpTo(next_.get(), next_size_, next_capacity_);
  next_state_ = Next::kRead;
}

// Reads into to[size..capacity) until it is full, the file ends or a read
// fails; true when one failed.
bool FileReadAhead::ReadUpTo(std::uint8_t* to, std::size_t& size, std::size_t capacity) {
  while (size < capacity) {
    const platform::ReadResult r = device_.Read({to + size, capacity - size});
    if (r.status != platform::ReadStatus::kData || r.count == 0) return r.status == platform::ReadStatus::kError;
    size += r.count;
  }
  return false;
}

bool FileReadAhead::ReadBlock() {
  offset_ += static_cast<std::int64_t>(size_);
  size_ = 0;
  served_ = 0;
  if (next_state_ == Next::kRead) {
    // Read while the last batch was parsed: it becomes the block, and the
    // old block waits to be the next. A read that found the file's end is
    // tried again below, as it would have been now.
    const bool window_in_block = WindowInBlock();
    std::swap(block_, next_);
    std::swap(block_size_, next_capacity_);
    if (window_in_block) window_.data = block_.get();
    size_ = next_size_;
    failed_ = next_failed_;
  } else if (block_size_ < most_) {
    Grow();
  }
  next_state_ = Next::kNone;
  std::uint8_t* block = block_.get();
  if (!failed_) failed_ = ReadUpTo(block, size_, block_size_);
  // After a failed read only whole 128-byte portions are kept: the refill
  // after them is the first one that may meet the failure.
  if (failed_) size_ -= size_ % kRefillSize;
  mark_ = FindMark(block, size_);
  return size_ != 0;
}

// Each block is a batch of the item loop, which wakes and awaits every
// helper: fewer, larger blocks cost the helpers fewer waits. The block is
// used up here, so nothing in it is kept; without memory for a larger one
// it stays as it is.
void FileReadAhead::Grow() {
  const std::size_t size = NextBlockSize();
  faults::AlignedBytes larger = faults::AlignedBytes::TryAllocate(size);
  if (!larger) {
    most_ = block_size_;
    return;
  }
  // The window, used up too, may still lie in the old block.
  if (WindowInBlock()) window_.data = larger.get();
  block_ = std::move(larger);
  block_size_ = size;
}

void FileReadAhead::HandOver() {
  // The refills read on from the offset set here (should it not take, from
  // wherever the file is).
  (void)device_.SetOffset(given_back_ >= 0 ? given_back_ : RefillOffsetNow());
  next_.reset();
  next_state_ = Next::kNone;
  HandOverToRefills();
}

int PipeLookAhead::Refill() {
  if (served_ == size_) {
    if (!look_again_) {
      HandOverToRefills();
      return refills_.Refill();
    }
    if (Look() != LookOutcome::kBlock) return ReadSmall();
  }
  const std::size_t start = served_;
  if (taken_ < start + kRefillSize) {
    // The portion is taken before any token reads it; what another reader
    // left of it is what a 128-byte read would have got.
    (void)TakeUpTo(std::min(start + kRefillSize, size_));
    if (size_ == start) {
      HandOverToRefills();
      return refills_.Refill();
    }
  }
  // The token readers read the window as it now is: the bytes taken.
  servable_end_ = std::min(start + kRefillSize, size_);
  KNAPSACK_INVARIANT(servable_end_ <= taken_, "a portion of the pipe handed out before it was taken");
  return OpenPortion(start);
}

int PipeLookAhead::ReadSmall() {
  const std::int64_t before = refills_.BytesRead();
  const int c = refills_.Refill();
  offset_ += refills_.BytesRead() - before;
  return c;
}

PipeLookAhead::LookOutcome PipeLookAhead::Look() {
  // Every byte of the block has been taken by now.
  offset_ += static_cast<std::int64_t>(size_);
  size_ = 0;
  served_ = 0;
  taken_ = 0;
  mark_ = 0;
  servable_end_ = 0;
  window_.data = block_.get();
  window_.next = 0;
  window_.end = 0;
  std::uint8_t* block = block_.get();
  const platform::PeekResult r = device_.Look({block, block_size_});
  if (r.status == platform::PeekStatus::kUnsupported) {
    HandOverToRefills();
    return LookOutcome::kMayWait;
  }
  if (r.status != platform::PeekStatus::kBytes) return LookOutcome::kMayWait;
  // With 128 bytes or more there, each 128-byte refill would have had a
  // whole portion; the bytes after the last whole one are looked at again.
  size_ = std::min(r.count, block_size_);
  size_ -= size_ % kRefillSize;
  if (size_ == 0) return LookOutcome::kBytesThere;
  mark_ = FindMark(block, size_);
  return LookOutcome::kBlock;
}

std::size_t PipeLookAhead::TakeUpTo(std::size_t end) {
  std::array<std::uint8_t, std::size_t{1} << 16> piece;
  while (taken_ < end) {
    const std::size_t wanted = std::min(end - taken_, piece.size());
    const std::size_t n = device_.Take({piece.data(), wanted});
    std::uint8_t* seen = block_.get() + taken_;
    const std::size_t same = CommonStart(piece.data(), seen, n);
    if (same == wanted) {
      taken_ += n;
      continue;
    }
    // Another reader took bytes since the look: the bytes taken are the
    // input from here on, and looking is over.
    std::memcpy(seen + same, piece.data() + same, n - same);
    const std::size_t agreed = taken_ + same;
    taken_ += n;
    size_ = taken_;
    mark_ = FindMark(block_.get(), size_);
    look_again_ = false;
    // Whatever the reader of the block was shown past `agreed` is not the
    // input: it stands up to there, and never beyond, however often it asks.
    servable_end_ = std::min(servable_end_, agreed);
    return agreed;
  }
  return end;
}

std::size_t PipeLookAhead::Take(std::size_t count) {
  if (count == 0) return count;
  const std::size_t at = window_.next + count;
  const std::size_t end = std::min((at + kRefillSize - 1) / kRefillSize * kRefillSize, size_);
  if (end > taken_) (void)TakeUpTo(end);
  // After another reader took bytes, the block is cut to the bytes taken
  // and the span stands only up to the first that differs: an earlier take
  // may have found that, past its own last item.
  const std::size_t stands = std::min(at, ServableInBlock());
  return stands > window_.next ? stands - window_.next : 0;
}

void PipeLookAhead::Extend() {
  // Only for the few bytes a batch leaves at the block's end (an item that
  // runs on past it): more of the item may be in the pipe by now, and the
  // bulk reader can take it with the next batch's bytes instead of a
  // one-by-one read of its own.
  constexpr std::size_t kRestWorthALook = 4096;
  if (window_.next + kRestWorthALook < size_ || mark_ < size_) return;
  std::uint8_t* block = block_.get();
  if (block_size_ - taken_ < block_size_ / 4) {
    // Room at the end for a pipe's worth: the portions before the one being
    // read go.
    const std::size_t shift = window_.next / kRefillSize * kRefillSize;
    std::memmove(block, block + shift, size_ - shift);
    offset_ += static_cast<std::int64_t>(shift);
    size_ -= shift;
    mark_ -= shift;
    served_ -= shift;
    taken_ -= shift;
    window_.next -= shift;
    window_.end -= shift;
  }
  // The pipe's front is the block's first byte not yet taken.
  const platform::PeekResult r = device_.Look({block + taken_, block_size_ - taken_});
  if (r.status != platform::PeekStatus::kBytes) return;
  const std::size_t seen = taken_ + std::min(r.count, block_size_ - taken_);
  // What the look copied over stands, whether more or less than before
  // (another reader); whole portions only, and never below what is taken.
  size_ = std::max(taken_, seen - seen % kRefillSize);
  mark_ = taken_ + FindMark(block + taken_, size_ - taken_);
}

std::span<const std::uint8_t> PipeLookAhead::AheadBytes() {
  if (!WindowInBlock()) return {};
  if (look_again_ && window_.end_state == End::kOpen) Extend();
  if (window_.next == size_) {
    // As from a file, but only bytes already in the pipe: a bulk reader
    // must never wait.
    if (window_.end_state == End::kMark || !look_again_ || Look() != LookOutcome::kBlock) return {};
  }
  servable_end_ = mark_;
  return Rest();
}

}  // namespace console

// Standard input's reading rules over its refills: the 128-byte window, the
// blocks read ahead from a file or looked at in a pipe, and the tokens.
#include "console/text_input.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "console/io_result.h"
#include "faults/fault.h"
#include "faults/invariant.h"
#include "numbers/number_reader.h"

namespace console {

namespace {
std::size_t FindMark(const std::uint8_t* bytes, std::size_t size) { return numbers::FindEndOfFileMark({bytes, size}); }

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

int TextInput::Refill() {
  if (end_state_ == End::kFinal) return kEnd;
  if (end_state_ == End::kMark) {
    end_state_ = End::kFinal;
    return kEnd;
  }
  if (!EnsureBound()) return kEnd;
  return ReadingAhead() ? RefillFromReadAhead() : RefillSmall();
}

bool TextInput::EnsureBound() {
  if (source_ != Source::kUnbound) return true;
  if (!device_.Bind()) {
    SetIoResult(kInputNotBound);
    return false;
  }
  source_ = Source::kRefills;
  const std::int64_t offset = device_.ReadAheadOffset();
  if (offset < 0 && !device_.CanLook()) return true;
  // Without the block, 128-byte refills do the same job, only slower.
  ahead_ = faults::AlignedBytes::TryAllocate(read_ahead_size_);
  if (!ahead_) return true;
  source_ = offset >= 0 ? Source::kFileAhead : Source::kPipeAhead;
  ahead_offset_ = std::max<std::int64_t>(offset, 0);
  return true;
}

int TextInput::RefillSmall() {
  if (waits_ != nullptr) waits_->BeforeRefillMayWait();
  const platform::ReadResult r = device_.Read(small_);
  if (r.status == platform::ReadStatus::kError) {
    // Counts as end of input for this read only; the next read asks again.
    SetIoResult(r.error);
    return kEnd;
  }
  if (r.status == platform::ReadStatus::kEnd || r.count == 0) {
    end_state_ = End::kFinal;
    return kEnd;
  }
  if (source_ == Source::kPipeAhead) ahead_offset_ += static_cast<std::int64_t>(r.count);
  data_ = small_.data();
  return OpenWindow(0, r.count, FindMark(data_, r.count));
}

int TextInput::RefillFromReadAhead() {
  if (ahead_served_ == ahead_size_ && source_ == Source::kPipeAhead) {
    if (!look_again_) {
      SwitchToSmallRefills();
      return RefillSmall();
    }
    if (LookIntoPipe() != LookOutcome::kBlock) return RefillSmall();
  } else if (ahead_served_ == ahead_size_) {
    const bool more = !ahead_failed_ && ReadAhead();
    if (!more && !ahead_failed_) {
      // The 128-byte refill here would have read no bytes.
      end_state_ = End::kFinal;
      return kEnd;
    }
    if (!more) {
      // A read failed at or before this point: from here on the refills are
      // the 128-byte ones, so the failure shows where they meet it.
      SwitchToSmallRefills();
      return RefillSmall();
    }
  }
  const std::size_t start = ahead_served_;
  if (source_ == Source::kPipeAhead && ahead_taken_ < start + kBufferSize) {
    // The portion is taken before any token reads it; what another reader
    // left of it is what a 128-byte read would have got.
    (void)TakeFromPipe(std::min(start + kBufferSize, ahead_size_));
    if (ahead_size_ == start) {
      SwitchToSmallRefills();
      return RefillSmall();
    }
  }
  ahead_served_ = std::min(start + kBufferSize, ahead_size_);
  data_ = ahead_.get();
  // The token readers read the window as it now is: the bytes taken.
  servable_end_ = ahead_served_;
  KNAPSACK_INVARIANT(source_ != Source::kPipeAhead || ahead_served_ <= ahead_taken_,
                     "a portion of the pipe handed out before it was taken");
  return OpenWindow(start, ahead_served_, ahead_mark_);
}

bool TextInput::ReadAhead() {
  ahead_offset_ += static_cast<std::int64_t>(ahead_size_);
  ahead_size_ = 0;
  ahead_served_ = 0;
  if (read_ahead_size_ < read_ahead_most_) GrowReadAhead();
  std::uint8_t* block = ahead_.get();
  while (ahead_size_ < read_ahead_size_) {
    const platform::ReadResult r = device_.Read({block + ahead_size_, read_ahead_size_ - ahead_size_});
    if (r.status == platform::ReadStatus::kData && r.count != 0) {
      ahead_size_ += r.count;
      continue;
    }
    if (r.status == platform::ReadStatus::kError) {
      // Keep only whole 128-byte portions: the refill after them is the first
      // one that may meet the failure.
      ahead_failed_ = true;
      ahead_size_ -= ahead_size_ % kBufferSize;
    }
    break;
  }
  ahead_mark_ = FindMark(block, ahead_size_);
  return ahead_size_ != 0;
}

// Each block is a batch of the item loop, which wakes and awaits every
// helper: fewer, larger blocks cost the helpers fewer waits. The block is
// used up here, so nothing in it is kept; without memory for a larger one
// it stays as it is.
void TextInput::GrowReadAhead() {
  const std::size_t size = std::min(2 * read_ahead_size_, read_ahead_most_);
  faults::AlignedBytes larger = faults::AlignedBytes::TryAllocate(size);
  if (!larger) {
    read_ahead_most_ = read_ahead_size_;
    return;
  }
  // The window, used up too, may still lie in the old block.
  if (data_ == ahead_.get()) data_ = larger.get();
  ahead_ = std::move(larger);
  read_ahead_size_ = size;
}

TextInput::LookOutcome TextInput::LookIntoPipe() {
  // Every byte of the block has been taken by now.
  ahead_offset_ += static_cast<std::int64_t>(ahead_size_);
  ahead_size_ = 0;
  ahead_served_ = 0;
  ahead_taken_ = 0;
  ahead_mark_ = 0;
  servable_end_ = 0;
  data_ = ahead_.get();
  next_ = 0;
  end_ = 0;
  std::uint8_t* block = ahead_.get();
  const platform::PeekResult r = device_.Look({block, read_ahead_size_});
  if (r.status == platform::PeekStatus::kUnsupported) {
    SwitchToSmallRefills();
    return LookOutcome::kMayWait;
  }
  if (r.status != platform::PeekStatus::kBytes) return LookOutcome::kMayWait;
  // With 128 bytes or more there, each 128-byte refill would have had a
  // whole portion; the bytes after the last whole one are looked at again.
  ahead_size_ = std::min(r.count, read_ahead_size_);
  ahead_size_ -= ahead_size_ % kBufferSize;
  if (ahead_size_ == 0) return LookOutcome::kBytesThere;
  ahead_mark_ = FindMark(block, ahead_size_);
  return LookOutcome::kBlock;
}

std::size_t TextInput::TakeFromPipe(std::size_t end) {
  std::array<std::uint8_t, std::size_t{1} << 16> piece;
  while (ahead_taken_ < end) {
    const std::size_t wanted = std::min(end - ahead_taken_, piece.size());
    const std::size_t n = device_.Take({piece.data(), wanted});
    std::uint8_t* seen = ahead_.get() + ahead_taken_;
    const std::size_t same = CommonStart(piece.data(), seen, n);
    if (same == wanted) {
      ahead_taken_ += n;
      continue;
    }
    // Another reader took bytes since the look: the bytes taken are the
    // input from here on, and looking is over.
    std::memcpy(seen + same, piece.data() + same, n - same);
    const std::size_t agreed = ahead_taken_ + same;
    ahead_taken_ += n;
    ahead_size_ = ahead_taken_;
    ahead_mark_ = FindMark(ahead_.get(), ahead_size_);
    look_again_ = false;
    // Whatever the reader of the block was shown past `agreed` is not the
    // input: it stands up to there, and never beyond, however often it asks.
    servable_end_ = std::min(servable_end_, agreed);
    return agreed;
  }
  return end;
}

std::size_t TextInput::TakeReadAhead(std::size_t count) {
  if (source_ != Source::kPipeAhead || count == 0) return count;
  const std::size_t at = next_ + count;
  const std::size_t end = std::min((at + kBufferSize - 1) / kBufferSize * kBufferSize, ahead_size_);
  if (end > ahead_taken_) (void)TakeFromPipe(end);
  // After another reader took bytes, the block is cut to the bytes taken
  // and the span stands only up to the first that differs: an earlier take
  // may have found that, past its own last item.
  const std::size_t stands = std::min(at, ServableEnd());
  return stands > next_ ? stands - next_ : 0;
}

std::size_t TextInput::ServableEnd() const {
  return source_ == Source::kPipeAhead ? std::min(servable_end_, ahead_taken_) : ahead_mark_;
}

std::size_t TextInput::ServableAhead() const {
  if (!ReadingAhead() || data_ != ahead_.get()) return end_ - next_;
  const std::size_t end = ServableEnd();
  return end > next_ ? end - next_ : 0;
}

void TextInput::CheckServed(std::size_t ahead) const {
  KNAPSACK_INVARIANT(next_ <= end_, "the input's position past the bytes it has");
  KNAPSACK_INVARIANT(ahead <= ServableAhead(), "input served past the bytes taken from the pipe as they were seen");
  (void)ahead;
}

int TextInput::OpenWindow(std::size_t start, std::size_t limit, std::size_t mark) {
  next_ = start;
  end_ = limit;
  if (mark < limit) {
    end_ = mark;
    end_state_ = End::kMark;
    if (end_ == next_) {
      end_state_ = End::kFinal;
      return kEnd;
    }
  }
  return data_[next_];
}

void TextInput::SwitchToSmallRefills() {
  // A pipe's window may already lie in small_ (a refill by a 128-byte read).
  if (data_ != small_.data()) {
    const std::size_t rest = end_ - next_;
    if (rest != 0) std::memmove(small_.data(), data_ + next_, rest);
    data_ = small_.data();
    next_ = 0;
    end_ = rest;
  }
  // A pipe's bytes handed out are taken already; a file's refills read on
  // from the offset set here (should it not take, from wherever it is).
  if (source_ == Source::kFileAhead) device_.SetOffset(given_back_ >= 0 ? given_back_ : RefillOffsetNow());
  ahead_.reset();
  source_ = Source::kRefills;
  ahead_size_ = 0;
  ahead_served_ = 0;
  ahead_taken_ = 0;
}

void TextInput::GiveBackAt(std::int64_t offset) {
  if (offset < 0 || source_ == Source::kPipeAhead) return;
  if (source_ == Source::kFileAhead) {
    given_back_ = offset;
  } else {
    device_.SetOffset(offset);
  }
}

void TextInput::ReleaseReadAhead() {
  if (ReadingAhead()) SwitchToSmallRefills();
}

int TextInput::PeekPastBlanks() {
  for (;;) {
    if (Peek() == kEnd) return kEnd;
    next_ += numbers::SkipBlanks(Window());
    if (next_ != end_) return data_[next_];
  }
}

std::span<const std::uint8_t> TextInput::CollectToken(std::size_t limit) {
  const int c = PeekPastBlanks();
  if (c == kEnd) return {};
  const std::uint8_t* token = data_ + next_;
  const numbers::TokenScan scan = numbers::ScanToken(Window(), limit);
  next_ += scan.size;
  if (scan.end != numbers::TokenEnd::kOpen) return {token, scan.size};
  // The token runs to the end of the window: the next byte needs a refill.
  std::memcpy(token_.data(), token, scan.size);
  return CollectTokenAcrossRefills(scan.size, limit);
}

// Precondition: size < limit. At the limit the next byte is not looked at:
// it may not have arrived.
std::span<const std::uint8_t> TextInput::CollectTokenAcrossRefills(std::size_t size, std::size_t limit) {
  while (Peek() != kEnd) {
    const numbers::TokenScan scan = numbers::ScanToken(Window(), limit - size);
    std::memcpy(token_.data() + size, data_ + next_, scan.size);
    size += scan.size;
    next_ += scan.size;
    if (scan.end != numbers::TokenEnd::kOpen) break;
  }
  return {token_.data(), size};
}

std::int32_t TextInput::ReadInteger() {
  const numbers::IntegerToken t = numbers::ParseIntegerToken(CollectToken(numbers::kIntegerTokenLimit));
  if (t.error != numbers::TokenError::kNone) SetIoResult(kInvalidNumber);
  return t.value;
}

long double TextInput::ReadReal() {
  const int c = PeekPastBlanks();
  if (c == kEnd) return 0.0L;
  if (plain_decimal_shortcut_) {
    // A plain decimal whose ending blank is in the window is converted where it
    // lies (it is shorter than the token limit); one that runs to the end of
    // the window may go on after the next refill.
    const std::span<const std::uint8_t> window(data_ + next_, end_ - next_);
    long double value;
    const std::size_t size = numbers::ParsePlainDecimal(window, value, numbers::PlainDecimalEnd::kBlank);
    if (size != 0) {
      next_ += size;
      return value;
    }
  }
  const numbers::RealToken t = numbers::ParseRealToken(CollectToken(numbers::kRealTokenLimit));
  if (t.scale_overflow) faults::RaiseFault(faults::FaultClass::kOverflow);
  if (t.error != numbers::TokenError::kNone) SetIoResult(kInvalidNumber);
  return t.value;
}

void TextInput::DiscardLine() {
  while (Peek() != kEnd) {
    const numbers::LineScan scan = numbers::ScanRestOfLine(Window());
    next_ += scan.size;
    if (scan.end == numbers::LineEnd::kLf) return;
    // A CR that the input ends after ends the line; an LF after it is its own.
    if (scan.end == numbers::LineEnd::kOpenAfterCr && Peek() == kEnd) return;
  }
}

void TextInput::ExtendPipeBlock() {
  // Only for the few bytes a batch leaves at the block's end (an item that
  // runs on past it): more of the item may be in the pipe by now, and the
  // bulk reader can take it with the next batch's bytes instead of a
  // one-by-one read of its own.
  constexpr std::size_t kRestWorthALook = 4096;
  if (next_ + kRestWorthALook < ahead_size_ || ahead_mark_ < ahead_size_) return;
  std::uint8_t* block = ahead_.get();
  if (read_ahead_size_ - ahead_taken_ < read_ahead_size_ / 4) {
    // Room at the end for a pipe's worth: the portions before the one being
    // read go.
    const std::size_t shift = next_ / kBufferSize * kBufferSize;
    std::memmove(block, block + shift, ahead_size_ - shift);
    ahead_offset_ += static_cast<std::int64_t>(shift);
    ahead_size_ -= shift;
    ahead_mark_ -= shift;
    ahead_served_ -= shift;
    ahead_taken_ -= shift;
    next_ -= shift;
    end_ -= shift;
  }
  // The pipe's front is the block's first byte not yet taken.
  const platform::PeekResult r = device_.Look({block + ahead_taken_, read_ahead_size_ - ahead_taken_});
  if (r.status != platform::PeekStatus::kBytes) return;
  const std::size_t seen = ahead_taken_ + std::min(r.count, read_ahead_size_ - ahead_taken_);
  // What the look copied over stands, whether more or less than before
  // (another reader); whole portions only, and never below what is taken.
  ahead_size_ = std::max(ahead_taken_, seen - seen % kBufferSize);
  ahead_mark_ = ahead_taken_ + FindMark(block + ahead_taken_, ahead_size_ - ahead_taken_);
}

std::span<const std::uint8_t> TextInput::ReadAheadBytes() {
  if (!ReadingAhead() || end_state_ == End::kFinal || data_ != ahead_.get()) return {};
  if (source_ == Source::kPipeAhead && look_again_ && end_state_ == End::kOpen) ExtendPipeBlock();
  if (next_ == ahead_size_) {
    // Only an item ending exactly at the block's end gets here: the portion
    // it ended in was the last one, so the next refill reads the next block.
    if (end_state_ == End::kMark) return {};
    if (source_ == Source::kPipeAhead) {
      // Only bytes already in the pipe: a bulk reader must never wait.
      if (!look_again_ || LookIntoPipe() != LookOutcome::kBlock) return {};
    } else if (ahead_failed_ || !ReadAhead()) {
      return {};
    }
    next_ = 0;
    end_ = 0;
  }
  KNAPSACK_INVARIANT(next_ <= ahead_mark_, "the bytes read ahead start past their end");
  servable_end_ = ahead_mark_;
  return {ahead_.get() + next_, ahead_mark_ - next_};
}

void TextInput::ConsumeReadAhead(std::size_t count) {
  const std::size_t at = next_ + count;
  KNAPSACK_INVARIANT(at <= ahead_mark_ && (source_ != Source::kPipeAhead || at <= ServableEnd()),
                     "bytes read ahead consumed before they were taken as they were seen");
  if (at > ahead_served_) {
    const std::size_t portions = (at + kBufferSize - 1) / kBufferSize;
    ahead_served_ = std::min(portions * kBufferSize, ahead_size_);
    end_ = std::min(ahead_served_, ahead_mark_);
    if (ahead_mark_ < ahead_served_) end_state_ = End::kMark;
  }
  next_ = at;
}

}  // namespace console

// Item lines in bulk: the parser of common item lines and its threads.
#include "app/item_lines.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "arith/fault.h"
#include "arith/float80.h"
#include "arith/fpu.h"
#include "numbers/number_reader.h"
#include "platform/platform.h"

namespace app {

namespace {

constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kEndOfFileMark = 0x1A;
constexpr std::uint8_t kLastBlank = 0x20;
// The fewest bytes an item takes: a digit, a blank, a digit, its LF.
constexpr std::size_t kShortestItem = 4;

enum class Step { kDone, kEndOfBytes, kUnusual };

// Skips blanks from `at`; kUnusual at a 0x1A, kEndOfBytes when none is left.
Step SkipBlanks(std::span<const std::uint8_t> bytes, std::size_t& at) {
  while (at < bytes.size() && bytes[at] <= kLastBlank) {
    if (bytes[at] == kEndOfFileMark) return Step::kUnusual;
    ++at;
  }
  return at < bytes.size() ? Step::kDone : Step::kEndOfBytes;
}

// One real token at `at` (not a blank), as ReadReal converts it, stored to
// single. The byte after the token must be in `bytes`: only then has the
// token certainly ended, as the sequential reader sees it.
Step ReadValue(std::span<const std::uint8_t> bytes, std::size_t& at, float& stored) {
  const std::span<const std::uint8_t> rest = bytes.subspan(at);
  long double value;
  std::size_t size = numbers::ParsePlainDecimal(rest, value, numbers::PlainDecimalEnd::kBlank);
  if (size == 0) {
    const std::size_t room = std::min(rest.size(), numbers::kRealTokenLimit);
    while (size < room && rest[size] > kLastBlank) ++size;
    if (size == numbers::kRealTokenLimit) return Step::kUnusual;
    if (size == rest.size()) return Step::kEndOfBytes;
    const numbers::RealToken token = numbers::ParseRealToken(rest.first(size));
    if (token.error != numbers::TokenError::kNone) return Step::kUnusual;
    value = token.value;
  }
  if (rest[size] == kEndOfFileMark) return Step::kUnusual;
  stored = arith::StoreSingle(value);
  at += size;
  return Step::kDone;
}

// One whole item from `at`; `at` moves past its LF only when it is kDone.
// Faults of the conversions, stores and division propagate.
Step ReadItemLine(std::span<const std::uint8_t> bytes, std::size_t& at, knapsack::TItem& item) {
  std::size_t p = at;
  float value = 0;
  float weight = 0;
  for (float* target : {&value, &weight}) {
    if (const Step s = SkipBlanks(bytes, p); s != Step::kDone) return s;
    if (const Step s = ReadValue(bytes, p, *target); s != Step::kDone) return s;
  }
  // The rest of the line, up to its LF; a CR before it changes nothing.
  const void* lf = std::memchr(bytes.data() + p, kLf, bytes.size() - p);
  if (lf == nullptr) {
    return std::memchr(bytes.data() + p, kEndOfFileMark, bytes.size() - p) ? Step::kUnusual : Step::kEndOfBytes;
  }
  const std::size_t line_end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - bytes.data());
  if (std::memchr(bytes.data() + p, kEndOfFileMark, line_end - p) != nullptr) return Step::kUnusual;
  const double ratio = arith::StoreDouble(arith::Divide(value, weight));
  item.Value = value;
  item.Weight = weight;
  item.Ratio = ratio;
  at = line_end + 1;
  return Step::kDone;
}

// The first offset after an LF at or after `from`, or the end of the bytes.
std::size_t CutAfterLine(std::span<const std::uint8_t> bytes, std::size_t from) {
  if (from >= bytes.size()) return bytes.size();
  const void* lf = std::memchr(bytes.data() + from, kLf, bytes.size() - from);
  return lf == nullptr ? bytes.size()
                       : static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - bytes.data()) + 1;
}

// True when `bytes` hold blanks only, and no 0x1A: a new item may begin after
// them as well as before them.
bool OnlyBlanks(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t c) { return c <= kLastBlank && c != kEndOfFileMark; });
}

struct Chunk {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t slot = 0;   // where its items go when every line before it is one item
  std::size_t limit = 0;  // items it may write from there
  LinesResult result{0, 0, LinesStop::kEndOfBytes};
};

// Parses one chunk on whatever thread runs it; its line ends become offsets
// of the whole batch.
void ParseChunk(std::span<const std::uint8_t> bytes, knapsack::TItem* items, std::uint32_t* ends, Chunk& chunk) {
  chunk.result = ParseItemLines(bytes.subspan(chunk.begin, chunk.end - chunk.begin), items + chunk.slot,
                                ends + chunk.slot, chunk.limit);
  for (std::size_t i = 0; i < chunk.result.items; ++i) {
    ends[chunk.slot + i] += static_cast<std::uint32_t>(chunk.begin);
  }
}

// Work handed to the helpers: Run(helper) for each of them.
class CrewJob {
 public:
  virtual void Run(std::size_t helper) = 0;

 protected:
  ~CrewJob() = default;
};

// The chunks after the first, one per helper.
class ChunkJob final : public CrewJob {
 public:
  ChunkJob(std::span<const std::uint8_t> bytes, knapsack::TItem* items, std::uint32_t* ends, Chunk* chunks)
      : bytes_(bytes), items_(items), ends_(ends), chunks_(chunks) {}
  void Run(std::size_t helper) override { ParseChunk(bytes_, items_, ends_, chunks_[helper + 1]); }

 private:
  std::span<const std::uint8_t> bytes_;
  knapsack::TItem* items_;
  std::uint32_t* ends_;
  Chunk* chunks_;
};

}  // namespace

LinesResult ParseItemLines(std::span<const std::uint8_t> bytes, knapsack::TItem* items, std::uint32_t* ends,
                           std::size_t limit) {
  LinesResult result{0, 0, LinesStop::kLimit};
  std::size_t at = 0;
  while (result.items < limit) {
    Step step;
    try {
      step = ReadItemLine(bytes, at, items[result.items]);
    } catch (const arith::Fault&) {
      step = Step::kUnusual;
    }
    if (step != Step::kDone) {
      result.stop = step == Step::kEndOfBytes ? LinesStop::kEndOfBytes : LinesStop::kUnusual;
      break;
    }
    ends[result.items++] = static_cast<std::uint32_t>(at);
    result.consumed = at;
  }
  return result;
}

// Helper threads that wait for jobs, so that a batch costs no thread starts.
class ItemBatchReader::Crew {
 public:
  /// Starts up to `helpers` threads; Size() tells how many did start.
  explicit Crew(unsigned helpers) {
    try {
      threads_.reserve(helpers);
      for (unsigned id = 0; id < helpers; ++id) threads_.emplace_back([this, id] { Loop(id); });
    } catch (const std::system_error&) {
      // Fewer helpers: the caller does the rest.
    } catch (const std::bad_alloc&) {
    }
  }
  ~Crew() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    start_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  std::size_t Size() const { return threads_.size(); }

  /// Has helpers 0..count-1 run job(helper), count <= Size(); Wait() returns
  /// when all have.
  void Start(std::size_t count, CrewJob& job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job_ = &job;
      count_ = count;
      pending_ = count;
      ++generation_;
    }
    start_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return pending_ == 0; });
  }

 private:
  void Loop(std::size_t id) {
    // A new thread may start with another precision (53 bits on Windows).
    arith::SetUpFloatingPoint();
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      start_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
      if (id >= count_) continue;
      CrewJob* job = job_;
      lock.unlock();
      job->Run(id);
      lock.lock();
      if (--pending_ == 0) done_.notify_one();
    }
  }

  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  std::uint64_t generation_ = 0;
  std::size_t count_ = 0;
  std::size_t pending_ = 0;
  bool stop_ = false;
  CrewJob* job_ = nullptr;
  std::vector<std::thread> threads_;
};

unsigned ParseWorkers() { return static_cast<unsigned>(std::max(1, platform::AvailableCores())); }

ItemBatchReader::ItemBatchReader(unsigned workers, std::size_t parallel_from)
    : workers_(std::max(1u, workers)), parallel_from_(std::max<std::size_t>(parallel_from, 1)) {}

ItemBatchReader::~ItemBatchReader() = default;

std::size_t ItemBatchReader::Read(std::span<const std::uint8_t> bytes, knapsack::TItem* items, std::size_t limit) {
  // Offsets are kept in 32 bits; a batch beyond that is simply cut short.
  bytes = bytes.first(std::min<std::size_t>(bytes.size(), UINT32_MAX));
  const std::size_t capacity = bytes.size() / kShortestItem + 1;
  if (capacity > ends_capacity_) {
    ends_ = arith::TryAllocate<std::uint32_t>(capacity);
    ends_capacity_ = ends_ ? capacity : 0;
    if (!ends_) {
      usable_ = false;
      return 0;
    }
  }
  if (serial_next_) {
    // The last batch broke at a cut inside an item: its chunks' lines do not
    // start items here (values and weights on lines of their own, say), so
    // this batch is read in one pass.
    serial_next_ = false;
    return ParseItemLines(bytes, items, ends_.get(), limit).items;
  }
  // The first chunk alone first: when it hands over early, as on input full
  // of unusual lines, no thread has parsed bytes for nothing.
  const std::size_t first_end = CutAfterLine(bytes, std::min(bytes.size(), parallel_from_ / 4));
  const LinesResult first = ParseItemLines(bytes.first(first_end), items, ends_.get(), limit);
  if (first.items == limit || first_end == bytes.size() ||
      !OnlyBlanks(bytes.subspan(first.consumed, first_end - first.consumed))) {
    return first.items;
  }
  return ReadInParallel(bytes, first_end, items, first.items, limit);
}

std::size_t ItemBatchReader::ReadInParallel(std::span<const std::uint8_t> bytes, std::size_t start,
                                            knapsack::TItem* items, std::size_t first, std::size_t limit) {
  std::uint32_t* const ends = ends_.get();
  const std::size_t rest = bytes.size() - start;
  if (!crew_tried_ && workers_ > 1 && rest >= parallel_from_) {
    crew_tried_ = true;
    try {
      crew_ = std::make_unique<Crew>(workers_ - 1);
    } catch (const std::exception&) {
      // No helpers: every batch is parsed here.
    }
  }
  const std::size_t helpers = crew_ ? crew_->Size() : 0;
  std::vector<Chunk> chunks;
  if (rest >= parallel_from_ && helpers != 0) {
    try {
      chunks.resize(std::min(helpers + 1, rest / (parallel_from_ / 2)));
    } catch (const std::bad_alloc&) {
      chunks.clear();
    }
  }
  if (chunks.empty()) {
    // Too little for threads, or no room for the plan: one chunk, here.
    Chunk whole{start, bytes.size(), first, limit - first};
    ParseChunk(bytes, items, ends, whole);
    return first + whole.result.items;
  }

  // Cut at line ends; each chunk's items go where they would be if every
  // line before it held one item (fewer when its bytes cannot hold as many).
  std::size_t begin = start;
  std::size_t slot = first;
  std::size_t used = 0;
  while (used < chunks.size() && begin < bytes.size()) {
    Chunk& c = chunks[used++];
    c.begin = begin;
    c.end = used == chunks.size() ? bytes.size()
                                  : CutAfterLine(bytes, std::max(begin, start + rest / chunks.size() * used));
    const auto lines = static_cast<std::size_t>(std::count(bytes.data() + c.begin, bytes.data() + c.end, kLf));
    const std::size_t room = std::min(lines, (c.end - c.begin) / kShortestItem);
    c.slot = slot;
    c.limit = slot < limit ? std::min(room, limit - slot) : 0;
    slot += room;
    begin = c.end;
  }

  ChunkJob job(bytes, items, ends, chunks.data());
  crew_->Start(used - 1, job);
  ParseChunk(bytes, items, ends, chunks[0]);
  crew_->Wait();

  // Stitch in order: a chunk counts only after one that parsed to its end.
  std::size_t total = first;
  for (std::size_t j = 0; j < used; ++j) {
    const Chunk& c = chunks[j];
    const std::size_t n = c.result.items;
    if (n != 0 && total != c.slot) {
      std::memmove(items + total, items + c.slot, n * sizeof(knapsack::TItem));
      std::memmove(ends + total, ends + c.slot, n * sizeof(std::uint32_t));
    }
    total += n;
    if (total >= limit) break;
    // The next chunk's parse began at "new item", which is right only when
    // this one left nothing but blanks.
    if (!OnlyBlanks(bytes.subspan(c.begin + c.result.consumed, c.end - c.begin - c.result.consumed))) {
      serial_next_ = c.result.stop == LinesStop::kEndOfBytes && j + 1 < used;
      break;
    }
  }
  return total;
}

}  // namespace app

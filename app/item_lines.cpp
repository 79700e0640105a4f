// Item lines in bulk: the parser of common item lines and its threads.
#include "app/item_lines.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "arith/float80.h"
#include "arith/fpu.h"
#include "numbers/number_reader.h"
#include "numbers/reading_rules.h"
#include "platform/platform.h"

namespace app {

namespace {

using numbers::kEndOfFileMark;
using numbers::kLf;
// The fewest bytes an item takes: a digit, a blank, a digit, its LF.
constexpr std::size_t kShortestItem = 4;

enum class Step { kDone, kEndOfBytes, kUnusual };

// Skips blanks from `at`; kUnusual at a 0x1A, kEndOfBytes when none is left.
Step SkipBlanks(std::span<const std::uint8_t> bytes, std::size_t& at) {
  at += numbers::SkipBlanks(bytes.subspan(at));
  if (at == bytes.size()) return Step::kEndOfBytes;
  return bytes[at] == kEndOfFileMark ? Step::kUnusual : Step::kDone;
}

// One real token at `at` (not a blank), as ReadReal converts it, stored to
// single. The byte after the token must be in `bytes`: only then has the
// token certainly ended, as the sequential reader sees it.
Step ReadValue(std::span<const std::uint8_t> bytes, std::size_t& at, float& stored) {
  const std::span<const std::uint8_t> rest = bytes.subspan(at);
  long double value;
  std::size_t size = numbers::ParsePlainDecimal(rest, value, numbers::PlainDecimalEnd::kBlank);
  if (size == 0) {
    const numbers::TokenScan scan = numbers::ScanToken(rest, numbers::kRealTokenLimit);
    if (scan.end == numbers::TokenEnd::kLimit) return Step::kUnusual;
    if (scan.end == numbers::TokenEnd::kOpen) return Step::kEndOfBytes;
    size = scan.size;
    const numbers::RealToken token = numbers::ParseRealToken(rest.first(size));
    if (token.error != numbers::TokenError::kNone || token.scale_overflow) return Step::kUnusual;
    value = token.value;
  }
  if (rest[size] == kEndOfFileMark) return Step::kUnusual;
  const arith::Checked<float> single = arith::TryStoreSingle(value);
  if (single.check != arith::Check::kOk) return Step::kUnusual;
  stored = single.value;
  at += size;
  return Step::kDone;
}

// One whole item from `at`; `at` moves past its LF only when it is kDone.
// An item whose conversion, store or division would fault is kUnusual: the
// sequential reader meets that fault, at its own step.
Step ReadItemLine(std::span<const std::uint8_t> bytes, std::size_t& at, knapsack::TItem& item) {
  std::size_t p = at;
  float value = 0;
  float weight = 0;
  for (float* target : {&value, &weight}) {
    if (const Step s = SkipBlanks(bytes, p); s != Step::kDone) return s;
    if (const Step s = ReadValue(bytes, p, *target); s != Step::kDone) return s;
  }
  // The rest of the line, up to its LF; a CR before it changes nothing.
  const numbers::LineScan line = numbers::ScanRestOfLine(bytes.subspan(p));
  if (numbers::FindEndOfFileMark(bytes.subspan(p, line.size)) != line.size) return Step::kUnusual;
  if (line.end != numbers::LineEnd::kLf) return Step::kEndOfBytes;
  const std::size_t line_end = p + line.size - 1;
  const arith::Checked<long double> quotient = arith::TryDivide(value, weight);
  if (quotient.check != arith::Check::kOk) return Step::kUnusual;
  const arith::Checked<double> ratio = arith::TryStoreDouble(quotient.value);
  if (ratio.check != arith::Check::kOk) return Step::kUnusual;
  item.Value = value;
  item.Weight = weight;
  item.Ratio = ratio.value;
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

// The LFs in `bytes`. Every chunk counts its own before it can be placed, so
// this is on every batch's critical path: 8-bit counts in 16 lanes, summed
// before they can wrap, go about three times as fast as std::count.
std::size_t CountLineEnds(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kLanes = 16;
  constexpr std::size_t kRun = 255 * kLanes;  // no lane counts past 255
  std::size_t total = 0;
  const std::uint8_t* at = bytes.data();
  std::size_t left = bytes.size();
  while (left != 0) {
    const std::size_t n = std::min(left, kRun);
    std::uint8_t lanes[kLanes] = {};
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
      for (std::size_t j = 0; j < kLanes; ++j) lanes[j] += at[i + j] == kLf;
    }
    for (const std::uint8_t lane : lanes) total += lane;
    for (; i < n; ++i) total += at[i] == kLf;
    at += n;
    left -= n;
  }
  return total;
}

// True when `bytes` hold blanks only, and no 0x1A: a new item may begin after
// them as well as before them.
bool OnlyBlanks(std::span<const std::uint8_t> bytes) { return numbers::SkipBlanks(bytes) == bytes.size(); }

// Where the crew's threads wait for a word to change: they spin for a while
// before they sleep, since batches from a pipe follow one another every tenth
// of a millisecond or so and a core that went to sleep takes about as long
// again to wake up, which cost a 64 KiB batch more than its parsing. (When
// this came in, 10^7 items from a pipe on 15 cores took 0.91 s without
// spinning, 0.69 s with 0.1 ms of it, 0.64 s with 0.3 ms, no less with 1 ms.)
// Spinning yields the core, so that a thread that has work there (the process
// that writes the pipe, on two cores) gets it at once. Sleep is a condition
// variable of its own rather than std::atomic's wait: built with MinGW, the
// Windows program's helpers were seen asleep for good in that wait.
class Waits {
 public:
  /// Waits until `word` no longer holds `old`; returns what it holds then.
  std::uint32_t AwaitChange(const std::atomic<std::uint32_t>& word, std::uint32_t old) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kSpinFor = std::chrono::microseconds(300);
    std::uint32_t now = word.load();
    if (now == old) {
      const Clock::time_point until = Clock::now() + kSpinFor;
      do {
        std::this_thread::yield();
        now = word.load();
      } while (now == old && Clock::now() < until);
    }
    if (now != old) return now;
    std::unique_lock<std::mutex> lock(mutex_);
    ++sleeping_;
    // A change made after this count was raised finds it raised, and takes
    // the lock before it notifies: it cannot fall between check and sleep.
    while ((now = word.load()) == old) woken_.wait(lock);
    --sleeping_;
    return now;
  }

  /// To be called after every change of a word that may be awaited.
  void Changed() {
    if (sleeping_.load() == 0) return;
    { std::lock_guard<std::mutex> lock(mutex_); }
    woken_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  std::atomic<int> sleeping_{0};
};

// A chunk's room while its line ends are still being counted.
constexpr std::uint32_t kNotCounted = UINT32_MAX;

struct Chunk {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t slot = 0;   // where its items go when every line before it is one item
  std::size_t limit = 0;  // items it may write from there
  LinesResult result{0, 0, LinesStop::kEndOfBytes};
  // The items its bytes can hold (its LFs, or fewer when its bytes are
  // short), published by the thread that parses it.
  std::atomic<std::uint32_t> room{kNotCounted};
};

// One batch cut into chunks, each parsed on a thread of its own.
struct BatchPlan {
  Waits& waits;
  std::span<const std::uint8_t> bytes;
  knapsack::TItem* items;
  std::uint32_t* ends;
  Chunk* chunks;
  std::size_t first;  // the first chunk's slot
  std::size_t limit;  // items the batch may write in all
  // The table the next batch is likely to write, split among the helpers:
  // each has its part backed with memory once its chunk is parsed.
  std::span<knapsack::TItem> next;
  std::size_t helpers;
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
  /// Returns table memory to have backed once the job is counted as done.
  virtual std::span<knapsack::TItem> Run(std::size_t helper) noexcept = 0;

 protected:
  ~CrewJob() = default;
};

// Chunk j of the plan, on its own thread: counts its line ends, publishes its
// room, places itself after the room of every chunk before it (counted at
// the same time on their threads) and parses. Counting here rather than on
// the caller's thread before the helpers start takes a pass over the whole
// batch off the critical path.
void PlaceAndParse(BatchPlan& plan, std::size_t j) {
  Chunk& c = plan.chunks[j];
  const std::size_t size = c.end - c.begin;
  const auto room = static_cast<std::uint32_t>(
      std::min(CountLineEnds(plan.bytes.subspan(c.begin, size)), size / kShortestItem));
  c.room.store(room);
  plan.waits.Changed();
  std::size_t slot = plan.first;
  for (std::size_t i = 0; i < j; ++i) slot += plan.waits.AwaitChange(plan.chunks[i].room, kNotCounted);
  c.slot = slot;
  c.limit = slot < plan.limit ? std::min<std::size_t>(room, plan.limit - slot) : 0;
  ParseChunk(plan.bytes, plan.items, plan.ends, c);
}

// The chunks after the first, one per helper.
class ChunkJob final : public CrewJob {
 public:
  explicit ChunkJob(BatchPlan& plan) : plan_(plan) {}
  std::span<knapsack::TItem> Run(std::size_t helper) noexcept override {
    PlaceAndParse(plan_, helper + 1);
    const std::size_t part = plan_.next.size() / plan_.helpers + 1;
    const std::size_t from = std::min(plan_.next.size(), part * helper);
    return plan_.next.subspan(from, std::min(part, plan_.next.size() - from));
  }

 private:
  BatchPlan& plan_;
};

}  // namespace

LinesResult ParseItemLines(std::span<const std::uint8_t> bytes, knapsack::TItem* items, std::uint32_t* ends,
                           std::size_t limit) noexcept {
  LinesResult result{0, 0, LinesStop::kLimit};
  std::size_t at = 0;
  while (result.items < limit) {
    const Step step = ReadItemLine(bytes, at, items[result.items]);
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
// Each helper has a word of its own to wait on, so that a batch wakes only
// the helpers it needs, and none of them waits for a lock.
class ItemBatchReader::Crew {
 public:
  /// Starts up to `helpers` threads; Size() tells how many did start.
  explicit Crew(unsigned helpers) : wakes_(new Wake[helpers]), chunks_(new Chunk[helpers + 1]) {
    try {
      threads_.reserve(helpers);
      for (unsigned id = 0; id < helpers; ++id) threads_.emplace_back([this, id] { Loop(id); });
    } catch (const std::system_error&) {
      // Fewer helpers: the caller does the rest.
    } catch (const std::bad_alloc&) {
    }
  }
  ~Crew() {
    stop_.store(true, std::memory_order_relaxed);
    WakeHelpers(threads_.size());
    for (std::thread& t : threads_) t.join();
  }
  std::size_t Size() const { return threads_.size(); }
  /// Room for the plan of a batch: a chunk for each helper and the caller.
  Chunk* Chunks() { return chunks_.get(); }
  Waits& waits() { return waits_; }

  /// Has helpers 0..count-1 run job(helper), count <= Size(); Wait() returns
  /// when all have.
  void Start(std::size_t count, CrewJob& job) {
    job_ = &job;
    pending_.store(static_cast<std::uint32_t>(count), std::memory_order_relaxed);
    WakeHelpers(count);
  }
  void Wait() {
    for (std::uint32_t left = pending_.load(std::memory_order_acquire); left != 0;) {
      left = waits_.AwaitChange(pending_, left);
    }
  }

 private:
  // One cache line each: a helper spinning on its word does not slow the
  // others' words down.
  // Each with a sleep of its own, too: a helper left idle by small batches
  // sleeps, and the other words' changes, made many times a batch, must not
  // wake it each time.
  struct alignas(64) Wake {
    std::atomic<std::uint32_t> generation{0};
    Waits waits;
  };

  void WakeHelpers(std::size_t count) {
    ++generation_;
    for (std::size_t id = 0; id < count; ++id) {
      wakes_[id].generation.store(generation_);
      wakes_[id].waits.Changed();
    }
  }

  void Loop(std::size_t id) noexcept {
    // A new thread may start with another precision (53 bits on Windows).
    arith::SetUpFloatingPoint();
    std::uint32_t seen = 0;
    for (;;) {
      seen = wakes_[id].waits.AwaitChange(wakes_[id].generation, seen);
      if (stop_.load(std::memory_order_relaxed)) return;
      const std::span<knapsack::TItem> later = job_->Run(id);
      if (pending_.fetch_sub(1) == 1) waits_.Changed();
      // The first write to each page of the table stops its thread in the
      // system, and a batch waits for its slowest chunk: the pages the next
      // batch will likely write are backed here, while the caller writes the
      // prompts and reads on. (From a pipe on 15 cores a chunk of a 64 KiB
      // batch took about 30 us with those stops, 20 us without.) Only the
      // system touches the pages, so the next batch may write there at once.
      if (!later.empty()) (void)platform::PrepareForWriting(later.data(), later.size_bytes());
    }
  }

  Waits waits_;
  std::unique_ptr<Wake[]> wakes_;
  std::unique_ptr<Chunk[]> chunks_;
  std::atomic<std::uint32_t> pending_{0};
  std::atomic<bool> stop_{false};
  std::uint32_t generation_ = 0;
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
    ends_ = faults::TryAllocate<std::uint32_t>(capacity);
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
  if (!probe_next_) return ReadInParallel(bytes, 0, items, 0, limit);
  // The first chunk alone first: when it hands over early, as on input full
  // of unusual lines, no thread has parsed bytes for nothing. After a batch
  // that was common to its end, the next one is taken to be common too.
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
  const std::size_t planned = rest >= parallel_from_ && helpers != 0 ? std::min(helpers + 1, rest / (parallel_from_ / 2)) : 0;
  if (planned < 2) {
    // Too little for threads: one chunk, here.
    Chunk whole{start, bytes.size(), first, limit - first};
    ParseChunk(bytes, items, ends, whole);
    probe_next_ = whole.result.stop != LinesStop::kEndOfBytes;
    return first + whole.result.items;
  }

  // Cut at line ends; each chunk's items go where they would be if every
  // line before it held one item (fewer when its bytes cannot hold as many),
  // which each chunk works out on its own thread.
  Chunk* const chunks = crew_->Chunks();
  std::size_t begin = start;
  std::size_t used = 0;
  while (used < planned && begin < bytes.size()) {
    Chunk& c = chunks[used++];
    c.begin = begin;
    c.end = used == planned ? bytes.size() : CutAfterLine(bytes, std::max(begin, start + rest / planned * used));
    c.room.store(kNotCounted, std::memory_order_relaxed);
    begin = c.end;
  }

  // The next batch likely starts about as many items on as this one holds
  // (as the last one held) and holds as many again.
  const std::size_t expected = std::min(last_items_ != 0 ? last_items_ : rest / 16, limit - first);
  const std::size_t next_from = first + expected;
  const std::span<knapsack::TItem> next(items + next_from, std::min(expected, limit - next_from));
  BatchPlan plan{crew_->waits(), bytes, items, ends, chunks, first, limit, next, used - 1};
  ChunkJob job(plan);
  crew_->Start(used - 1, job);
  PlaceAndParse(plan, 0);
  crew_->Wait();

  // Stitch in order: a chunk counts only after one that parsed to its end.
  std::size_t total = first;
  probe_next_ = true;
  for (std::size_t j = 0; j < used; ++j) {
    const Chunk& c = chunks[j];
    const std::size_t n = c.result.items;
    if (n != 0 && total != c.slot) {
      std::memmove(items + total, items + c.slot, n * sizeof(knapsack::TItem));
      std::memmove(ends + total, ends + c.slot, n * sizeof(std::uint32_t));
    }
    total += n;
    if (j + 1 == used) {
      probe_next_ = c.result.stop != LinesStop::kEndOfBytes;
      break;
    }
    if (total >= limit) break;
    // The next chunk's parse began at "new item", which is right only when
    // this one left nothing but blanks.
    if (!OnlyBlanks(bytes.subspan(c.begin + c.result.consumed, c.end - c.begin - c.result.consumed))) {
      serial_next_ = c.result.stop == LinesStop::kEndOfBytes && j + 1 < used;
      break;
    }
  }
  last_items_ = total - first;
  return total;
}

}  // namespace app

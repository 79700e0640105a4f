// The dialogue's statements, from the first prompt to the closing pause.
#include "app/dialogue.h"

#include <algorithm>
#include <limits>

#include "app/item_batches.h"
#include "app/taken_lines.h"
#include "app/texts.h"
#include "arith/float80.h"
#include "console/io_result.h"
#include "knapsack/fill.h"
#include "knapsack/literal.h"
#include "knapsack/ordering.h"

namespace app {

using console::IoCheck;
using arith::StoreSingle;

namespace {

// The input statement of an item whose prompt is out.
void ReadItemAnswer(Console& console, knapsack::TItem& Item) {
  Item.Value = StoreSingle(console.input.ReadReal());
  Item.Weight = StoreSingle(console.input.ReadReal());
  console.input.DiscardLine();
  IoCheck();
  Item.Ratio = arith::StoreDouble(arith::Divide(Item.Value, Item.Weight));
}

// The block read ahead that a table of `count` kinds can spare, up to
// 4 MiB: a block and the line offsets of its batch take twice its size, and
// what they take beyond the first 1 MiB block is kept within a tenth of the
// table (10^7 kinds: 4 MiB; 10^6: 1 MiB).
std::size_t ReadAheadFor(std::int32_t count) {
  constexpr std::size_t kFirst = console::TextInput::kReadAheadSize;
  constexpr std::size_t kMost = std::size_t{4} << 20;
  const std::size_t spare = (static_cast<std::size_t>(std::max(count, 0)) + 1) * sizeof(knapsack::TItem) / 10;
  std::size_t size = kFirst;
  while (size < kMost && 2 * (2 * size - kFirst) <= spare) size *= 2;
  return size;
}

// The read of the input's next block, as a batch's side task.
class ReadNextBlock final : public ItemBatchReader::SideTask {
 public:
  explicit ReadNextBlock(console::TextInput& input) : input_(input) {}
  void Run() noexcept override { input_.ReadNextBlock(); }

 private:
  console::TextInput& input_;
};

}  // namespace

void ReadItem(Console& console, knapsack::TItem& Item) {
  console.Prompt(kItemPrompt);
  ReadItemAnswer(console, Item);
}

void ReadItems(Console& console, knapsack::TList& Items, std::int32_t& ItemCount, const DialogueOptions& options,
               float* least_weight, workers::Pool& pool) {
  console.output.SetCodePages(kCodePage);
  console.Prompt(kCountPrompt);
  ItemCount = console.input.ReadInteger();
  console.input.DiscardLine();
  IoCheck();
  // The length wraps like the 32-bit sum it is: a count of 2147483647 asks
  // for a negative length and gets a range error.
  Items.SetLength(static_cast<std::int32_t>(static_cast<std::uint32_t>(ItemCount) + 1u));
  console.output.Write(kAnnouncementStart);
  console.output.WriteInteger(ItemCount);
  console.output.Write(kAnnouncementEnd);
  console.output.WriteLineEnd();
  IoCheck();
  const std::int32_t count = ItemCount;
  console.input.AllowLargerReadAhead(ReadAheadFor(count));
  // Input read ahead goes in batches of common lines; the item each batch
  // stops at, and all input not read ahead, takes the statements one by one.
  ItemBatchReader batches(pool);
  // From a pipe, what is looked at waits for the take, and the writer for
  // it: lines whose shape alone proves them common are taken at once, and
  // converted later, many looks at a time.
  TakenLines taken(pool, batches);
  float least_read_alone = std::numeric_limits<float>::infinity();  // of the items read one by one
  for (std::int32_t k = 1; k <= count; ++k) {
    if (const auto bytes = console.input.ReadAheadBytes();
        options.batch_items && !bytes.empty() && batches.Usable()) {
      const auto left = static_cast<std::size_t>(count - k) + 1;
      const std::size_t scanned = console.input.TakesFromPipe() ? taken.Scan(bytes, left) : 0;
      // From a file, the next block is read while this one's batch is parsed.
      ReadNextBlock next(console.input);
      const std::size_t n =
          scanned != 0 ? scanned
                       : batches.Read(bytes, &Items[k], left, console.input.PrepareNextBlock() ? &next : nullptr);
      const Console::PromptedItems stood =
          console.PromptItems(kItemPrompt, scanned != 0 ? taken.Ends() : batches.Ends(), n);
      if (scanned != 0) taken.Keep(bytes, stood.items, &Items[k]);
      k += static_cast<std::int32_t>(stood.items);
      if (stood.items == left) break;
      if (stood.next_prompted) {
        ReadItemAnswer(console, Items[k]);
        least_read_alone = std::min(least_read_alone, Items[k].Weight);
        continue;
      }
      // A whole batch stopped where the bytes read ahead ended, or at a line
      // of its own kind: the next try sees what has arrived since, and only
      // an item no batch takes is read one by one.
      if (stood.items != 0) {
        --k;
        continue;
      }
    }
    ReadItem(console, Items[k]);
    least_read_alone = std::min(least_read_alone, Items[k].Weight);
  }
  taken.Finish();
  if (least_weight != nullptr) {
    *least_weight = std::min({least_read_alone, batches.LeastWeight(), taken.LeastWeight()});
  }
}

namespace {

workers::PoolOptions PoolOptionsOf(const DialogueOptions& options) {
  workers::PoolOptions pool;
  pool.load = options.machine_load;
  return pool;
}

}  // namespace

void ReadItems(Console& console, knapsack::TList& Items, std::int32_t& ItemCount,
               const DialogueOptions& options, float* least_weight) {
  workers::Pool pool(static_cast<int>(options.threads), PoolOptionsOf(options));
  ReadItems(console, Items, ItemCount, options, least_weight, pool);
}

namespace {

// The ordering and the fill, each the straightforward way or the fast one.
void OrderAndFill(Globals& globals, const DialogueOptions& options, float least_weight, workers::Pool& pool) {
  if (!options.literal_ordering && !options.literal_fill) {
    // The fill most often ends within the first few kinds: the kinds past
    // where it ends are left unordered.
    knapsack::RatioOrder order(globals.Items, 1, globals.ItemCount, pool);
    knapsack::FillKnapsack(globals.Items, globals.ItemCount, globals.TotalValue, globals.Capacity,
                           {.least_weight = least_weight, .order = &order});
    return;
  }
  if (options.literal_ordering) {
    knapsack::SortByRatioLiteral(globals.Items, 1, globals.ItemCount);
  } else {
    knapsack::SortByRatio(globals.Items, 1, globals.ItemCount, pool);
  }
  if (options.literal_fill) {
    knapsack::FillKnapsackLiteral(globals.Items, globals.ItemCount, globals.TotalValue, globals.Capacity);
  } else {
    knapsack::FillKnapsack(globals.Items, globals.ItemCount, globals.TotalValue, globals.Capacity,
                           {.least_weight = least_weight});
  }
}

}  // namespace

void RunDialogue(Console& console, Globals& globals, const DialogueOptions& options) {
  // One pool for the whole run: its helpers start at the first hand-off.
  workers::Pool pool(static_cast<int>(options.threads), PoolOptionsOf(options));
  float least_weight = 0;
  ReadItems(console, globals.Items, globals.ItemCount, options, &least_weight, pool);
  console.Prompt(kCapacityPrompt);
  globals.Capacity = StoreSingle(console.input.ReadReal());
  console.input.DiscardLine();
  IoCheck();
  OrderAndFill(globals, options, least_weight, pool);
  console.output.Write(kResultText);
  console.output.WriteTotal(globals.TotalValue);
  console.output.WriteLineEnd();
  IoCheck();
  console.input.DiscardLine();
  IoCheck();
}

}  // namespace app

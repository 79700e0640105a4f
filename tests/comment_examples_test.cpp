// The "Ex:" lines of the headers' comments, each an exact check, one test per
// header that holds them: a comment that drifts from what the code does
// fails here. Cases are written as the comment writes them, so that a change
// to either shows up beside the other.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "arith/float80.h"
#include "console/device.h"
#include "console/fault_names.h"
#include "console/io_result.h"
#include "console/report.h"
#include "console/session.h"
#include "console/text_input.h"
#include "console/text_output.h"
#include "faults/helper_memory.h"
#include "numbers/number_reader.h"
#include "numbers/number_writer.h"
#include "numbers/power_of_ten.h"
#include "numbers/reading_rules.h"
#include "tests/support/bytes.h"
#include "tests/support/fake_console.h"
#include "tests/support/std_input_pipe.h"

namespace {

using faults::Fault;
using faults::FaultClass;
using testing_support::Bytes;
using testing_support::Hex;

// What scaling by a very large power of ten is expected to give in the tests below.
constexpr long double kInf = std::numeric_limits<long double>::infinity();

TEST(CommentExamples, ReadingRules) {
  using numbers::LineEnd;
  using numbers::TokenEnd;

  // Both rows expect 3, for different reasons: in the first the mark stands at index 3, in the
  // second there is none and the answer is the number of bytes.
  const struct {
    std::string bytes;
    std::size_t mark;
  } marks[] = {
      {"1 2\x1a", 3},
      {"1 2", 3},
  };
  for (const auto& c : marks) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(numbers::FindEndOfFileMark(Bytes(c.bytes)), c.mark);
  }

  // A line end counts as a blank, but the end-of-file mark does not, so the second row stops in
  // front of it at 2 though another blank follows. The space after \x1a also keeps the 7 well
  // apart from the hex escape.
  const struct {
    std::string bytes;
    std::size_t blanks;
  } blanks[] = {
      {" \t\n7", 3},
      {"  \x1a 7", 2},
      {"7", 0},
  };
  for (const auto& c : blanks) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(numbers::SkipBlanks(Bytes(c.bytes)), c.blanks);
  }

  // kOpen means that the bytes ran out first, so the token may go on in the next ones. When the
  // room is used up at that same point, as in the last row, kLimit is the answer.
  const struct {
    std::string bytes;
    std::size_t room;
    std::size_t size;
    TokenEnd end;
  } tokens[] = {
      {"12 3", 64, 2, TokenEnd::kBlank},
      {"123", 2, 2, TokenEnd::kLimit},
      {"12", 64, 2, TokenEnd::kOpen},
      {"12", 2, 2, TokenEnd::kLimit},
  };
  for (const auto& c : tokens) {
    SCOPED_TRACE(c.bytes + ", room " + std::to_string(c.room));
    const numbers::TokenScan scan = numbers::ScanToken(Bytes(c.bytes), c.room);
    EXPECT_EQ(scan.size, c.size);
    EXPECT_EQ(scan.end, c.end);
  }

  // The size includes the line end: "ab" with CR LF is 4. A CR alone ends nothing, so "a\rb" is
  // still open after 3 bytes. A CR at the very end is told apart, since an LF that belongs to it
  // may be the next byte to come.
  const struct {
    std::string bytes;
    std::size_t size;
    LineEnd end;
  } lines[] = {
      {"ab\r\ncd", 4, LineEnd::kLf},
      {"a\rb", 3, LineEnd::kOpen},
      {"ab\r", 3, LineEnd::kOpenAfterCr},
  };
  for (const auto& c : lines) {
    SCOPED_TRACE(c.bytes);
    const numbers::LineScan scan = numbers::ScanRestOfLine(Bytes(c.bytes));
    EXPECT_EQ(scan.size, c.size);
    EXPECT_EQ(scan.end, c.end);
  }
}

TEST(CommentExamples, NumberReader) {
  using numbers::PlainDecimalEnd;
  using numbers::TokenError;

  // The range is that of a signed 32-bit integer, but hexadecimal digits may fill all 32 bits:
  // $FFFFFFFF is the pattern of -1, and a minus sign before it negates that to 1. The decimal
  // 2147483648 is one past the maximum and is refused.
  const struct {
    std::string token;
    std::int32_t value;  // for kNone only
    TokenError error;
  } integers[] = {
      {"-2147483648", INT32_MIN, TokenError::kNone},
      {"2147483648", 0, TokenError::kOutOfRange},
      {"$FFFFFFFF", -1, TokenError::kNone},
      {"-$FFFFFFFF", 1, TokenError::kNone},
      {"0x1f", 31, TokenError::kNone},
      {"+", 0, TokenError::kSignWithoutDigits},
      {"0x", 0, TokenError::kNoDigitsAfterPrefix},
      {"12abc", 0, TokenError::kBadCharacter},
      {"--1", 0, TokenError::kBadCharacter},
  };
  for (const auto& c : integers) {
    SCOPED_TRACE(c.token);
    const numbers::IntegerToken t = numbers::ParseIntegerToken(Bytes(c.token));
    EXPECT_EQ(t.error, c.error);
    // On an error the value is left unchecked.
    if (c.error == TokenError::kNone) {
      EXPECT_EQ(t.value, c.value);
    }
  }

  // Digits are not required: "." and "E5" both read as 0 without an error. On a bad character the
  // number is what the digits so far made, before sign and scale are applied: "-1,5" leaves 1 and
  // "1.2.3" leaves 12. Exponents as far out as 5120 give infinity or zero and no overflow.
  const struct {
    std::string token;
    long double value;  // on an error, the number accumulated before it
    TokenError error;
    bool scale_overflow;
  } reals[] = {
      {".5", 0.5L, TokenError::kNone, false},
      {".", 0, TokenError::kNone, false},
      {"E5", 0, TokenError::kNone, false},
      {"1E+05", 100000, TokenError::kNone, false},
      {"-12.5e1", -125, TokenError::kNone, false},
      {"1e5120", kInf, TokenError::kNone, false},
      {"1e-5120", 0, TokenError::kNone, false},
      {"-1,5", 1, TokenError::kBadCharacter, false},
      {"1.2.3", 12, TokenError::kBadCharacter, false},
      {"1e", 1, TokenError::kExponentWithoutDigits, false},
  };
  for (const auto& c : reals) {
    SCOPED_TRACE(c.token);
    const numbers::RealToken t = numbers::ParseRealToken(Bytes(c.token));
    EXPECT_EQ(t.error, c.error);
    EXPECT_EQ(t.scale_overflow, c.scale_overflow);
    EXPECT_EQ(Hex(t.value), Hex(c.value));
  }
  // Only that the scaling overflowed is told; the value is not to be used.
  {
    SCOPED_TRACE("1e4933");
    // The largest 80-bit number is about 1.19e4932, so 10^4933 cannot be held; unlike 5120, this
    // exponent is reported as an overflow.
    const numbers::RealToken t = numbers::ParseRealToken(Bytes("1e4933"));
    EXPECT_EQ(t.error, TokenError::kNone);
    EXPECT_TRUE(t.scale_overflow);
  }

  // The value a refused token must leave as it was.
  constexpr long double kUntouched = -777.25L;
  // The end says what must follow the number. kBlank wants a blank after it within the bytes, so
  // "12.5" alone is refused: more digits might come. kEndOfBytes wants the number to fill the
  // bytes, so "12.5 7" is refused. An exponent, a comma, a lone point and twenty digits are
  // refused either way. A length of 0 means refused.
  const struct {
    std::string bytes;
    PlainDecimalEnd end;
    std::size_t length;
    long double value;  // for a length other than 0
  } plain[] = {
      {"12.5 7", PlainDecimalEnd::kBlank, 4, 12.5L},
      {"7\r\n", PlainDecimalEnd::kBlank, 1, 7},
      {"12.5", PlainDecimalEnd::kBlank, 0, 0},
      {"-.5", PlainDecimalEnd::kEndOfBytes, 3, -0.5L},
      {"12.5 7", PlainDecimalEnd::kEndOfBytes, 0, 0},
      {"1e5 ", PlainDecimalEnd::kBlank, 0, 0},
      {"1e5 ", PlainDecimalEnd::kEndOfBytes, 0, 0},
      {"1,5", PlainDecimalEnd::kBlank, 0, 0},
      {"1,5", PlainDecimalEnd::kEndOfBytes, 0, 0},
      {".", PlainDecimalEnd::kBlank, 0, 0},
      {".", PlainDecimalEnd::kEndOfBytes, 0, 0},
      {"12345678901234567890", PlainDecimalEnd::kBlank, 0, 0},
      {"12345678901234567890", PlainDecimalEnd::kEndOfBytes, 0, 0},
  };
  for (const auto& c : plain) {
    SCOPED_TRACE(c.bytes + (c.end == PlainDecimalEnd::kBlank ? ", kBlank" : ", kEndOfBytes"));
    // Set anew for each row, so that a value stored by an earlier success cannot hide a write on a
    // refusal.
    long double value = kUntouched;
    EXPECT_EQ(numbers::ParsePlainDecimal(Bytes(c.bytes), value, c.end), c.length);
    EXPECT_EQ(Hex(value), Hex(c.length != 0 ? c.value : kUntouched));
  }
}

TEST(CommentExamples, PowerOfTen) {
  // Overflow is told for 4933, just past the range, while 5120 and -5120 pass as kOk with infinity
  // and zero. The 0 in the overflow row is a filler that is not compared.
  const struct {
    long double value;
    std::int32_t n;
    long double scaled;  // for kOk only
    arith::Check check;
  } cases[] = {
      {1.5L, 2, 150, arith::Check::kOk},
      {7, 5120, kInf, arith::Check::kOk},
      {7, -5120, 0, arith::Check::kOk},
      {1, 4933, 0, arith::Check::kOverflow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Hex(c.value) + " * 10^" + std::to_string(c.n));
    const arith::Checked<long double> r = numbers::TryScaleByPowerOfTen(c.value, c.n);
    EXPECT_EQ(r.check, c.check);
    if (c.check == arith::Check::kOk) {
      EXPECT_EQ(Hex(r.value), Hex(c.scaled));
    }
  }
}

TEST(CommentExamples, NumberWriter) {
  // INT32_MIN has no positive counterpart in 32 bits, so a writer that simply negated the value
  // would fail on it.
  const struct {
    std::int32_t value;
    const char* text;
  } integers[] = {
      {0, "0"},
      {INT32_MIN, "-2147483648"},
      {42, "42"},
  };
  for (const auto& c : integers) {
    SCOPED_TRACE(c.text);
    numbers::NumberText out;
    EXPECT_EQ(numbers::FormatInteger(c.value, out), c.text);
  }

  // A half is rounded away from zero: 0.125 is exact in binary and gives 0.13, where rounding to
  // even would give 0.12. The single nearest to 99.995 lies slightly above it, so it carries up to
  // 100.00. A negative total keeps its sign even when its digits are all zero. The two huge totals
  // take the exponent form, with a leading blank, one decimal and four exponent digits.
  const struct {
    float value;
    const char* text;
  } totals[] = {
      {0.125f, "0.13"},
      {99.995f, "100.00"},
      {-0.001f, "-0.00"},
      {2e36f, " 2.0E+0036"},
      {3.4028235e38f, " 3.4E+0038"},
  };
  for (const auto& c : totals) {
    SCOPED_TRACE(c.text);
    numbers::NumberText out;
    EXPECT_EQ(numbers::FormatTotal(c.value, out), c.text);
  }
}

TEST(CommentExamples, Float80) {
  // The exponent field of a single is offset by 127, so 1.0 gives 127. A subnormal such as 2^-149
  // has 0, and the largest finite single has 254, as 255 is kept for infinities and NaNs.
  const struct {
    float value;
    int biased_exponent;
  } exponents[] = {
      {1.0f, 127},
      {0x1p-149f, 0},
      {FLT_MAX, 254},
  };
  for (const auto& c : exponents) {
    SCOPED_TRACE(Hex(c.value));
    EXPECT_EQ(arith::Single(c.value).BiasedExponent(), c.biased_exponent);
  }

  // The fraction is the low 23 bits, without the implied leading 1: the half in 1.5 sets the
  // topmost of them, 0x400000. The sign is not part of it, so negative zero gives 0.
  const struct {
    float value;
    std::uint32_t fraction;
  } fractions[] = {
      {1.5f, 0x400000},
      {-0.0f, 0},
  };
  for (const auto& c : fractions) {
    SCOPED_TRACE(Hex(c.value));
    EXPECT_EQ(arith::Single(c.value).Fraction(), c.fraction);
  }

  // Halfway between FLT_MAX and 2^128 lies 0x1.ffffffp127. This value is one step of an 80-bit
  // number below that, so it still rounds down to FLT_MAX.
  const arith::Checked<float> below_single = arith::TryStoreSingle(0x1.fffffefffffffffep127L);
  EXPECT_EQ(below_single.check, arith::Check::kOk);
  EXPECT_EQ(below_single.value, FLT_MAX);
  // The halfway value itself is a tie; rounding to even takes it up to 2^128, which a single
  // cannot hold.
  EXPECT_EQ(arith::TryStoreSingle(0x1.ffffffp127L).check, arith::Check::kOverflow);

  // The same border for doubles: halfway between DBL_MAX and 2^1024 is 0x1.fffffffffffff8p1023,
  // and this is one 80-bit step below it.
  const arith::Checked<double> below_double = arith::TryStoreDouble(0x1.fffffffffffff7fep1023L);
  EXPECT_EQ(below_double.check, arith::Check::kOk);
  EXPECT_EQ(below_double.value, DBL_MAX);
  EXPECT_EQ(arith::TryStoreDouble(0x1.fffffffffffff8p1023L).check, arith::Check::kOverflow);
}

TEST(CommentExamples, IoResult) {
  // A code without a text of its own is written out as a number, sign included.
  const struct {
    int code;
    const char* text;
  } texts[] = {
      {106, "Invalid numeric input"},
      {2, "File not found"},
      {104, "I/O error 104"},
      {-7, "I/O error -7"},
  };
  for (const auto& c : texts) {
    SCOPED_TRACE(c.code);
    // The longest numbered text, "I/O error " with -2147483648, takes 10 + 11 = 21 characters, so
    // 32 are enough.
    std::array<char, 32> buffer;
    EXPECT_EQ(console::IoResultText(c.code, buffer), c.text);
  }

  // Only the address of this variable matters: the fault must carry it along unchanged.
  const int site = 0;
  const Fault fault = console::InOutFault(32, &site);
  EXPECT_EQ(fault.cls, FaultClass::kInOutError);
  EXPECT_EQ(fault.io_code, 32);
  EXPECT_EQ(fault.where, &site);
}

TEST(CommentExamples, FaultNames) {
  // The message has no full stop; the report adds it, as the Report test shows.
  EXPECT_EQ(console::FaultClassMessage(FaultClass::kOverflow), "Floating point overflow");
  EXPECT_EQ(console::FaultClassMessage(FaultClass::kRangeError), "Range check error");
}

TEST(CommentExamples, Report) {
  std::array<char, console::kReportBufferSize> report;
  // The address is padded to eight hexadecimal digits. The text ends with a single line end; the
  // empty line after it is added by ReportFault, as the last check of this test shows.
  EXPECT_EQ(console::FormatReport("EOverflow", "knapsack", 0x1A2B, "Floating point overflow", report),
            "Exception EOverflow in module knapsack at 00001A2B.\r\nFloating point overflow.\r\n");

  // For an input or output error the message follows the code; for the overflow it follows the
  // class, and the code 0 is not looked at for the text.
  const struct {
    Fault fault;
    const char* message;
  } messages[] = {
      {{FaultClass::kInOutError, 106, nullptr}, "Invalid numeric input"},
      {{FaultClass::kInOutError, 104, nullptr}, "I/O error 104"},
      {{FaultClass::kOverflow, 0, nullptr}, "Floating point overflow"},
  };
  for (const auto& c : messages) {
    SCOPED_TRACE(c.message);
    std::array<char, 32> buffer;
    EXPECT_EQ(console::FaultMessage(c.fault, buffer), c.message);
  }

  testing_support::FakeOutput output_device;
  console::TextOutput output(output_device);
  testing_support::FakeErrorSink error;
  testing_support::FakeProcess process;
  // The report gives the fault's address relative to the start of the image: 0x00401A2B less
  // 0x00400000 is 00001A2B. The address is made up here and nothing needs to lie at it.
  process.image_start = 0x00400000;
  process.module = "knapsack.exe";
  const Fault fault{FaultClass::kOverflow, 0, reinterpret_cast<const void*>(process.image_start + 0x1A2B)};
  // The result is 1, the exit code that a failed run also ends with in the Run example.
  EXPECT_EQ(console::ReportFault(fault, output, error, process), 1);
  EXPECT_EQ(error.bytes,
            "Exception EOverflow in module knapsack.exe at 00001A2B.\r\nFloating point overflow.\r\n\r\n");
}

// A pipe read ahead by looking into it, the current position at the start
// of a portion with every byte before it taken and 300 bytes in the pipe
// after it: "7" and 127 blanks consumed, the look having seen 428 bytes.
struct PipeAtAPortion {
  // The members below are already built when this body runs. The pipe holds 1 + 127 + 300 = 428
  // bytes, but the read-ahead ends at the last whole portion of 128, which is byte 384. After the
  // "7" that leaves 383; consuming the 127 blanks moves the position to 128, with 256 bytes ahead
  // and 44 seen but not offered.
  PipeAtAPortion() {
    // The result code outlives the single objects, so one left by an earlier test has to be
    // cleared before reading.
    console::SetIoResult(0);
    EXPECT_EQ(input.ReadInteger(), 7);
    EXPECT_EQ(input.ReadAheadBytes().size(), 383u);
    input.ConsumeReadAhead(127);
  }
  testing_support::FakePipe pipe{"7" + std::string(127, ' ') + std::string(300, 'x')};
  // Declared after the pipe because members are built in the order of declaration, and the input
  // is built on the pipe.
  console::TextInput input{pipe};
};

TEST(CommentExamples, TextInput) {
  {
    SCOPED_TRACE("TakeReadAhead");
    PipeAtAPortion setup;
    // The first portion has left the pipe; the 300 bytes after it have only been looked at.
    ASSERT_EQ(setup.pipe.held.size(), 300u);
    // The bytes before the last whole portion seen.
    ASSERT_EQ(setup.input.ReadAheadBytes().size(), 256u);
    EXPECT_EQ(setup.input.TakeReadAhead(130), 130u);
    // Taking goes by whole portions: 130 bytes need two of 128, so 256 leave the pipe and 44 stay
    // in it, although the call answers 130.
    EXPECT_EQ(setup.pipe.held.size(), 300u - 256u);
  }
  {
    SCOPED_TRACE("ServableAhead");
    PipeAtAPortion setup;
    ASSERT_EQ(setup.input.ReadAheadBytes().size(), 256u);
    // Bytes that were merely looked at still lie in the pipe and do not count as servable.
    EXPECT_EQ(setup.input.ServableAhead(), 0u);
    setup.input.TakeReadAhead(130);
    // Once taken they count, and both whole portions do, not just the 130 asked for. Taking does
    // not consume: the position has not moved.
    EXPECT_EQ(setup.input.ServableAhead(), 256u);
  }
  {
    SCOPED_TRACE("RefillOffsetNow");
    testing_support::FakeFileInput file(std::string(299, 'x') + "\n" + std::string(700, 'y'), 0);
    console::TextInput input(file);
    input.DiscardLine();
    // The discarded line is 300 bytes long, and the next multiple of 128 after it is 384, where
    // the device will be read again.
    EXPECT_EQ(input.RefillOffsetNow(), 384);
    EXPECT_EQ(console::IoResult(), 0);
  }
  {
    SCOPED_TRACE("RefillOffsetAfter");
    // "5\n" read, then 998 bytes read ahead.
    const std::string bytes = "5\n" + std::string(297, 'x') + "\n" + std::string(700, 'y');
    // Brings an input to the state the example starts from: the count and its line are consumed,
    // and the other 998 of the 1000 bytes are ahead.
    const auto read_count = [&bytes](testing_support::FakeFileInput& file, console::TextInput& input) {
      EXPECT_EQ(input.ReadInteger(), 5);
      input.DiscardLine();
      EXPECT_EQ(input.ReadAheadBytes().size(), bytes.size() - 2);
    };
    testing_support::FakeFileInput file(bytes, 0);
    console::TextInput input(file);
    read_count(file, input);
    // Two bytes are consumed already, so 300 more lead to 302, inside the portion that ends at
    // 384.
    EXPECT_EQ(input.RefillOffsetAfter(300), 384);
    // What consuming would leave, at every count, after 0 or 300 bytes more
    // consumed.
    for (const std::size_t before : {std::size_t{0}, std::size_t{300}}) {
      // The bound is inclusive, so the last count lands exactly on the end of the file.
      for (std::size_t count = 0; 2 + before + count <= bytes.size(); ++count) {
        testing_support::FakeFileInput again(bytes, 0);
        // Consuming cannot be undone, so each count needs a file and an input of its own.
        console::TextInput fresh(again);
        read_count(again, fresh);
        fresh.ConsumeReadAhead(before);
        // Must be asked before the bytes are consumed, since it is the forecast that the next
        // lines check.
        const std::int64_t foreseen = fresh.RefillOffsetAfter(count);
        fresh.ConsumeReadAhead(count);
        // ASSERT rather than EXPECT: the loops make well over a thousand comparisons, and the
        // first mismatch is enough.
        ASSERT_EQ(foreseen, fresh.RefillOffsetNow()) << before << " then " << count;
      }
    }
    EXPECT_EQ(console::IoResult(), 0);
  }
}

TEST(CommentExamples, TextOutput) {
  using console::TextOutput;
  console::SetIoResult(0);
  {
    SCOPED_TRACE("AppendWithinBlock");
    testing_support::FakeOutput device;
    TextOutput output(device);
    output.Write("0123456789");
    // A block is 128 bytes, and an append may not fill it: 10 + 39 * 3 = 127 stays below, while a
    // fortieth copy would reach 130. So 39 of the 50 copies asked for are taken.
    EXPECT_EQ(output.AppendWithinBlock(":> ", 50), 39u);
    EXPECT_TRUE(device.writes.empty());
    // Sends out what is still held in the block; until then the device has seen no write.
    EXPECT_EQ(output.WritePending(), 0);
    std::string expected = "0123456789";
    for (int i = 0; i < 39; ++i) expected += ":> ";
    EXPECT_EQ(device.bytes, expected);
  }
  {
    SCOPED_TRACE("RoomBeforeWrite");
    testing_support::FakeOutput device;
    TextOutput output(device);
    output.Write("0123456789");
    // 10 + 117 = 127: one byte more would fill the block of 128 and cause a write.
    EXPECT_EQ(output.RoomBeforeWrite(), 117u);
  }
  {
    SCOPED_TRACE("SetCheckpoint, WriteDeferred");
    testing_support::FakeFileOutput device;
    // The second argument is the room for blocks held back. Sixteen blocks are more than the ten
    // written below, so these do not force a write by themselves.
    TextOutput output(device, 16 * TextOutput::kBufferSize);
    // The first block goes out alone; the ten after it are held back.
    output.Write(std::string(TextOutput::kBufferSize, 'f'));
    ASSERT_EQ(device.bytes.size(), TextOutput::kBufferSize);
    // After the first block the device takes 300 more bytes and then fails. That is blocks 0 and 1
    // whole, 256 bytes, and 44 bytes of block 2.
    device.limit = TextOutput::kBufferSize + 300;
    device.error = 27;  // EFBIG, as Linux numbers it
    std::int64_t block = 0;
    // The function is asked once for each block as it is held back, so block k carries the
    // checkpoint 1000 + k.
    output.SetCheckpoint([&block] { return 1000 + block++; });
    for (int k = 0; k < 10; ++k) output.Write(std::string(TextOutput::kBufferSize, static_cast<char>('0' + k)));
    ASSERT_EQ(device.bytes.size(), TextOutput::kBufferSize);
    // The failure surfaces here and not in the Write calls, which had merely put their blocks
    // aside.
    EXPECT_EQ(output.WriteDeferred(), 27);
    ASSERT_TRUE(output.deferred_failure().has_value());
    EXPECT_EQ(output.deferred_failure()->code, 27);
    // The checkpoint is that of the block in which the write broke off, the third one: 1000 + 2.
    EXPECT_EQ(output.deferred_failure()->checkpoint, 1002);
    // The failure is kept.
    EXPECT_EQ(output.WriteDeferred(), 27);
    // The second call sent nothing more: the device still holds the first block and the 300 bytes.
    EXPECT_EQ(device.bytes.size(), TextOutput::kBufferSize + 300);
  }
  {
    SCOPED_TRACE("no checkpoint");
    testing_support::FakeFileOutput device;
    TextOutput output(device, 16 * TextOutput::kBufferSize);
    output.Write(std::string(TextOutput::kBufferSize, 'f'));
    // The device is full after the first block, so the block held back next fails at its first
    // byte.
    device.limit = TextOutput::kBufferSize;
    output.Write(std::string(TextOutput::kBufferSize, '0'));
    EXPECT_EQ(output.WriteDeferred(), 27);
    ASSERT_TRUE(output.deferred_failure().has_value());
    // With no checkpoint function set, -1 stands in its place.
    EXPECT_EQ(output.deferred_failure()->checkpoint, -1);
  }
  // Leaves no result code behind for the tests that run after this one.
  console::SetIoResult(0);
}

TEST(CommentExamples, Session) {
  console::SetIoResult(0);
  {
    SCOPED_TRACE("Prompt");
    testing_support::FakeInput input_device("");
    testing_support::FakeOutput output_device;
    // On a character device a prompt has to be seen before the answer is typed, so it is written
    // at once: the check below finds it without any call to WritePending.
    output_device.binding = console::OutputDevice::Binding::kCharDevice;
    console::TextInput input(input_device);
    console::TextOutput output(output_device);
    console::Session session(input, output);
    session.Prompt(":> ");
    EXPECT_EQ(output_device.writes, std::vector<std::string>{":> "});
  }
  {
    SCOPED_TRACE("PromptItems");
    testing_support::FakeFileInput input_device("3\n1 1\n2 2\n3 3\n");
    testing_support::FakeOutput output_device;
    console::TextInput input(input_device);
    console::TextOutput output(output_device);
    console::Session session(input, output);
    ASSERT_EQ(input.ReadInteger(), 3);
    input.DiscardLine();
    const std::span<const std::uint8_t> items = input.ReadAheadBytes();
    // The offsets in ends count from the start of these bytes, so the test stops here if the
    // read-ahead is not exactly the three items.
    ASSERT_EQ(std::string(items.begin(), items.end()), "1 1\n2 2\n3 3\n");
    // Where each item ends, its line end included: three lines of 4 bytes.
    const std::uint32_t ends[] = {4, 8, 12};
    // Stands for three rounds of prompting and reading: it writes three prompts and moves the
    // input past the items. As the third item is the last, no prompt for a next one has been
    // written.
    const console::Session::PromptedItems prompted = session.PromptItems(":> ", ends, 3);
    EXPECT_EQ(prompted.items, 3u);
    EXPECT_FALSE(prompted.next_prompted);
    // The input goes on after the last item: at its end.
    EXPECT_EQ(input.ReadInteger(), 0);
    EXPECT_EQ(console::IoResult(), 0);
    // This output is not set up as a character device, so the prompts may still be waiting in the
    // block.
    EXPECT_EQ(output.WritePending(), 0);
    EXPECT_EQ(output_device.bytes, ":> :> :> ");
  }
}

// The process's own input device, on a pipe as its standard input.
TEST(CommentExamples, Device) {
  // Has to be in place before Bind, which takes up the standard input of the process.
  testing_support::StdInputPipe pipe;
  ASSERT_TRUE(pipe.made());
  console::PlatformInput device({platform::kNoHandle, platform::kNoHandle});
  ASSERT_TRUE(device.Bind());
  // Looking needs an input that can be peeked into; the rest of the test relies on it.
  ASSERT_TRUE(device.CanLook());
  std::array<std::uint8_t, 128> buffer{};

  // The writer is there, the pipe empty.
  const platform::PeekResult none = device.Look(buffer);
  EXPECT_EQ(none.status, platform::PeekStatus::kNone);
  EXPECT_EQ(none.count, 0u);

  ASSERT_TRUE(pipe.Put("1 2\n"));
  // A look leaves the bytes in the pipe, so the second one must find the same four.
  for (int look = 1; look <= 2; ++look) {
    SCOPED_TRACE(look == 1 ? "the look" : "the pipe after it");
    // Otherwise the second look could pass on the bytes that the first one left in the buffer.
    buffer.fill(0);
    const platform::PeekResult r = device.Look(buffer);
    EXPECT_EQ(r.status, platform::PeekStatus::kBytes);
    EXPECT_EQ(r.count, 4u);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 4), "1 2\n");
  }

  std::array<std::uint8_t, 3> taken{};
  // Taking does remove bytes: three of the four go, and the line feed is what the next look finds.
  EXPECT_EQ(device.Take(taken), 3u);
  EXPECT_EQ(std::string(taken.begin(), taken.end()), "1 2");
  const platform::PeekResult rest = device.Look(buffer);
  EXPECT_EQ(rest.status, platform::PeekStatus::kBytes);
  ASSERT_EQ(rest.count, 1u);
  // The first byte here was '1' after the earlier looks, so this shows that the last look wrote
  // from the start of the buffer.
  EXPECT_EQ(buffer[0], '\n');
}

TEST(CommentExamples, HelperMemory) {
  const faults::HeapArray<std::uint8_t> block = faults::TryAllocate<std::uint8_t>(1 << 20);
  ASSERT_NE(block, nullptr);
  // Its every byte is there (a sanitizer tells when not).
  block[0] = 1;
  // The last valid index; together with the first it touches both ends of the block.
  block[(1 << 20) - 1] = 2;
  EXPECT_EQ(block[0] + block[(1 << 20) - 1], 3);
  // A count whose bytes do not fit a size is refused, not wrapped round.
  EXPECT_EQ(faults::TryAllocate<std::uint32_t>(SIZE_MAX / 2), nullptr);
}

}  // namespace

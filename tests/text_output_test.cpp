// The text output over scripted devices: when output reaches the device,
// and what a failed binding or write leaves.
#include "console/text_output.h"

#include <gtest/gtest.h>

#include <string>

#include "console/io_result.h"
#include "tests/support/fake_console.h"

namespace {

using console::IoResult;
using console::SetIoResult;
using console::TextOutput;
using testing_support::FakeOutput;

class OutputStream : public ::testing::Test {
 protected:
  // The I/O result lives outside the stream object, so it is cleared before and after each test;
  // otherwise a code left by one test would show up in the next one's checks.
  void SetUp() override { SetIoResult(0); }
  void TearDown() override { SetIoResult(0); }
};

TEST_F(OutputStream, OutputToAFileWaitsForAFullBuffer) {
  FakeOutput device;
  TextOutput output(device);
  output.Write(std::string(100, 'a'));
  output.Flush();
  output.WriteLineEnd();
  EXPECT_TRUE(device.writes.empty());
  // 100 letters, the two bytes of the line end and these 30 make 132: the first 128 go out as soon
  // as the buffer fills, and the last 4 stay until WritePending.
  output.Write(std::string(30, 'b'));
  ASSERT_EQ(device.writes.size(), 1u);
  EXPECT_EQ(device.writes[0].size(), 128u);
  EXPECT_EQ(output.WritePending(), 0);
  EXPECT_EQ(device.bytes, std::string(100, 'a') + "\r\n" + std::string(30, 'b'));
  EXPECT_EQ(device.writes.back(), std::string(4, 'b'));
}

TEST_F(OutputStream, OutputToACharacterDeviceIsWrittenAtEachFlush) {
  FakeOutput device;
  device.binding = FakeOutput::Binding::kCharDevice;
  TextOutput output(device);
  output.Write(":> ");
  EXPECT_TRUE(device.writes.empty());  // writing alone does not flush
  output.Flush();
  output.WriteInteger(-12);
  // No Flush follows, so the line end itself sends the number and CR LF together as the second
  // write.
  output.WriteLineEnd();
  ASSERT_EQ(device.writes.size(), 2u);
  EXPECT_EQ(device.writes[0], ":> ");
  EXPECT_EQ(device.writes[1], "-12\r\n");
}

TEST_F(OutputStream, FailedBindingDropsTheTextAndIsTriedAgain) {
  FakeOutput device;
  device.binding = FakeOutput::Binding::kFailed;
  TextOutput output(device);
  output.Write("lost");
  EXPECT_EQ(IoResult(), console::kOutputNotBound);
  // The failed attempt left the output unbound, so the next Write binds again, which makes two
  // binds in all.
  device.binding = FakeOutput::Binding::kOther;
  output.Write("kept");
  EXPECT_EQ(output.WritePending(), 0);
  EXPECT_EQ(device.bytes, "kept");
  EXPECT_EQ(device.binds, 2);
}

TEST_F(OutputStream, FailedWriteDiscardsTheBufferAndSetsTheCode) {
  FakeOutput device;
  device.fail_from_write = 1;
  device.error = 28;
  TextOutput output(device);
  output.Write(std::string(130, 'x'));
  EXPECT_EQ(IoResult(), 28);
  SetIoResult(0);
  device.fail_from_write = 0;
  EXPECT_EQ(output.WritePending(), 0);
  EXPECT_EQ(device.bytes, "xx");  // the first 128 are gone
  // The failed write of 128 bytes was the first and "xx" the second, so the third, "y", is the one
  // to fail.
  device.fail_from_write = 3;
  output.Write("y");
  EXPECT_EQ(output.WritePending(), 28);
  EXPECT_EQ(output.WritePending(), 0);  // nothing left to write
  EXPECT_EQ(IoResult(), 0);  // the final write reports through its result only
}

}  // namespace

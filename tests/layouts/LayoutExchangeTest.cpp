// Reading and downloading the layouts over a real InstrumentLink, against the virtual instrument
// and against a device that answers with a block of the wrong length.
#include <gtest/gtest.h>
#include <unistd.h>

#include <numeric>

#include "instrument/VirtualInstrument.h"
#include "layouts/LayoutExchange.h"
#include "layouts/LayoutMessages.h"

namespace qm {
namespace {

// Fills byte i with i*7 + i/251, truncated to 8 bits, so a byte out of place shows up in a
// comparison. For example, byte 1 is 7 and byte 251 is 1758 mod 256 = 222. The current layout is
// written last, over whatever the pattern put there.
PrintLayoutBlock PatternBlock(int32_t current) {
  PrintLayoutBlock block;
  for (size_t i = 0; i < block.bytes.size(); ++i) block.bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  block.SetCurrentLayout(current);
  return block;
}

// Copies the block into a vector, the form the virtual instrument takes and returns.
std::vector<uint8_t> Bytes(const PrintLayoutBlock &block) {
  return {block.bytes.begin(), block.bytes.end()};
}

// The instrument stays unplugged until Connect, so a test that never calls it sees a link with no
// device.
class LayoutExchangeTest : public ::testing::Test {
 protected:
  // ASSERT_EQ in a void helper leaves only the helper, so callers go on after a failed connection.
  void Connect() {
    instrument.Plug();
    ASSERT_EQ(link.HidCtlDeviceChange(), ConnectionState::Connected);
  }

  // Declared first because members are built in declaration order, and the instrument and link
  // both take this backend.
  VirtualHidBackend backend;
  instrument::VirtualInstrument instrument{backend};
  InstrumentLink link{backend, "QM738-layouts-test-" + std::to_string(::getpid())};
};

// With nothing plugged, the read reports kNotConnected without touching the block or the row, and
// no frame reaches the instrument.
TEST_F(LayoutExchangeTest, NoInstrumentSendsNothing) {
  PrintLayoutBlock block = PatternBlock(3);
  const PrintLayoutBlock before = block;
  int row = -5;
  EXPECT_EQ(ReadPrintLayouts(link, block, &row), LayoutReadResult::kNotConnected);
  EXPECT_EQ(LayoutReadMessage(LayoutReadResult::kNotConnected), kLayoutNotConnectedGbk);
  EXPECT_EQ(block, before);
  EXPECT_EQ(row, -5);
  EXPECT_FALSE(DownloadPrintLayouts(link, block));
  EXPECT_EQ(instrument.FramesReceived(), 0u);
}

// The link stays connected across iterations, so only the first one plugs. Layouts 57 and -1 check
// that an out-of-range current layout selects row 0.
TEST_F(LayoutExchangeTest, ReadCopiesTheWholeAnswer) {
  for (int32_t current : {7, 57, -1}) {
    SCOPED_TRACE(current);
    const PrintLayoutBlock stored = PatternBlock(current);
    ASSERT_TRUE(instrument.SetLayoutBlock(Bytes(stored)));
    if (!link.HasReader()) Connect();
    PrintLayoutBlock block;
    int row = -5;
    ASSERT_EQ(ReadPrintLayouts(link, block, &row), LayoutReadResult::kOk);
    EXPECT_EQ(block, stored) << "every byte as the instrument sent it, reserved bytes included";
    EXPECT_EQ(block.CurrentLayout(), current);
    EXPECT_EQ(row, current == 7 ? 7 : 0) << "outside 0..29 the list shows layout 0";
    EXPECT_EQ(instrument.LastCommand(), 8u);
  }
  EXPECT_EQ(LayoutReadMessage(LayoutReadResult::kOk), "");
}

// The 60 s reply delay is far beyond the 100 ms timeout, so the read gives up and the block keeps
// its old bytes.
TEST_F(LayoutExchangeTest, NoAnswerInTimeLeavesTheBlock) {
  Connect();
  instrument.SetReplyDelayMs(60000);
  PrintLayoutBlock block = PatternBlock(2);
  const PrintLayoutBlock before = block;
  EXPECT_EQ(ReadPrintLayouts(link, block, nullptr, 100), LayoutReadResult::kReadFailed);
  EXPECT_EQ(LayoutReadMessage(LayoutReadResult::kReadFailed), kLayoutReadFailedGbk);
  EXPECT_EQ(block, before);
}

// Command 9 stores the block, and a following command 8 read must return the same bytes.
TEST_F(LayoutExchangeTest, DownloadStoresTheBlockByteForByte) {
  Connect();
  const PrintLayoutBlock block = PatternBlock(12);
  EXPECT_TRUE(DownloadPrintLayouts(link, block));
  EXPECT_EQ(instrument.StoredLayoutBlock(), Bytes(block));
  EXPECT_EQ(instrument.LastCommand(), 9u);
  EXPECT_EQ(instrument.FramesIgnored(), 0u);

  // And a read gets it back.
  PrintLayoutBlock back;
  ASSERT_EQ(ReadPrintLayouts(link, back), LayoutReadResult::kOk);
  EXPECT_EQ(back, block);
}

// A device that answers every command 8 with a payload of a chosen length.
class WrongLengthAnswerTest : public ::testing::TestWithParam<size_t> {
 protected:
  // The 20-byte header is four 0xAA, four 0x55, then the little-endian length, byte sum and
  // command. The payload follows in 64-byte reports, the last one zero-padded; 284 bytes take five
  // reports.
  void SendFrame(uint32_t command, const std::vector<uint8_t> &payload) {
    HidReportData header{};
    const uint32_t sum = std::accumulate(payload.begin(), payload.end(), 0u);
    const auto length = static_cast<uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i) {
      header[i] = 0xAA;
      header[4 + i] = 0x55;
      header[8 + i] = uint8_t(length >> (8 * i));
      header[12 + i] = uint8_t(sum >> (8 * i));
      header[16 + i] = uint8_t(command >> (8 * i));
    }
    device->SendInputReport(header);
    for (size_t pos = 0; pos < payload.size(); pos += 64) {
      HidReportData report{};
      for (size_t i = 0; i < 64 && pos + i < payload.size(); ++i) report[i] = payload[pos + i];
      device->SendInputReport(report);
    }
  }

  VirtualHidBackend backend;
  std::shared_ptr<VirtualHidDevice> device =
      std::make_shared<VirtualHidDevice>(HidDeviceInfo{"", kInstrumentVendorId, kInstrumentProductId, 65});
  InstrumentLink link{backend, "QM738-layouts-test-" + std::to_string(::getpid())};
};

TEST_P(WrongLengthAnswerTest, IsTakenAsNoAnswer) {
  // Answers only output reports with 0xAA at index 1 and 8 at index 9, with GetParam() bytes of
  // 0x5C.
  device->SetOutputHandler([this](const HidOutputReport &r) {
    if (r[1] == 0xAA && r[9] == 8) SendFrame(8, std::vector<uint8_t>(GetParam(), 0x5C));
  });
  backend.Plug(device);
  ASSERT_EQ(link.HidCtlDeviceChange(), ConnectionState::Connected);
  PrintLayoutBlock block = PatternBlock(4);
  const PrintLayoutBlock before = block;
  int row = -5;
  EXPECT_EQ(ReadPrintLayouts(link, block, &row, 2000), LayoutReadResult::kReadFailed);
  EXPECT_EQ(block, before) << "nothing of the answer is copied";
  EXPECT_EQ(row, -5);
}

// Each payload length here must be rejected as no answer.
INSTANTIATE_TEST_SUITE_P(Lengths, WrongLengthAnswerTest, ::testing::Values(1, 284, 8523, 8525, 20000));

}  // namespace
}  // namespace qm

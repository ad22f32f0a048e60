// The firmware transfer on its own thread against the virtual instrument, with the user-interface
// thread's part (claiming and releasing the device) played by the test thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "firmware/FirmwareImage.h"
#include "firmware/FirmwareTransfer.h"
#include "firmware/SampleFirmware.h"
#include "instrument/VirtualInstrument.h"
#include "link/Commands.h"
#include "link/InstrumentLink.h"

namespace qm {
namespace {

using namespace std::chrono_literals;

// The image is built once per process from seed-11 sample texts. The key given on the first call
// is the one used, and later calls return the same image whatever key they pass.
const FirmwareImage &SampleImage(const ImageKey &key) {
  static const FirmwareImage image = [&] {
    const SampleFirmwareHex hex = MakeSampleFirmwareHex(11);
    return *BuildFirmwareImage(hex.arm, hex.miniMcu, key);
  }();
  return image;
}

class FirmwareTransferTest : public ::testing::Test {
 protected:
  // A 20 ms restart keeps the reclaim waits short. The update-mode command is sent, the instrument
  // restarts and is claimed again, and then it is sent a second time.
  void SetUp() override {
    device.SetRestartMs(20);
    device.Plug();
    ASSERT_EQ(link.HidCtlDeviceChange(), ConnectionState::Connected);
    // Into the update mode: the instrument restarts and the link claims it again.
    static const uint8_t zero[] = {0};
    ASSERT_TRUE(link.SendFrame(cmd::kUpdateMode, zero));
    ASSERT_TRUE(Reclaim());
    ASSERT_TRUE(device.InUpdateMode());
    ASSERT_TRUE(link.SendFrame(cmd::kUpdateMode, zero));
  }
  // Plays the device-change handler until the instrument is claimed again.
  bool Reclaim() {
    // This polls at most 200 times, 5 ms apart, about one second. The i > 4 test means at least 25
    // ms pass, longer than the 20 ms restart, before a Connected state counts.
    for (int i = 0; i < 200; ++i) {
      std::this_thread::sleep_for(5ms);
      if (link.HidCtlDeviceChange() == ConnectionState::Connected && device.Plugged() && i > 4) return true;
    }
    return false;
  }
  // Start returns at once, and the result arrives through the promise set in the completion
  // callback. If the 20 s wait runs out, the expectation fails and get() blocks.
  FirmwareTransfer::Result Run(FirmwareTransfer &transfer, std::future<FirmwareTransfer::Result> &done) {
    transfer.Start();
    EXPECT_EQ(done.wait_for(20s), std::future_status::ready);
    return done.get();
  }

  VirtualHidBackend backend;
  instrument::VirtualInstrument device{backend};
  InstrumentLink link{backend, "QM738-transfer-" + std::to_string(::getpid())};
  // Members are initialised in declaration order, so device exists before its identity key is read
  // here.
  const FirmwareImage &image = SampleImage(device.Identity().imageKey);
};

TEST_F(FirmwareTransferTest, EveryBlockThenTheEndLeaveTheInstrumentRunningTheImage) {
  std::promise<FirmwareTransfer::Result> promise;
  auto done = promise.get_future();
  std::vector<uint32_t> offsets;
  // The progress callback records the offset of each block as the transfer reports it.
  FirmwareTransfer transfer(
      link, image, device.Identity().serialNumber, [&](uint32_t offset) { offsets.push_back(offset); },
      [&](const FirmwareTransfer::Result &r) { promise.set_value(r); }, 7);
  const FirmwareTransfer::Result result = Run(transfer, done);
  EXPECT_EQ(result.outcome, FirmwareTransfer::Outcome::kSent);
  EXPECT_EQ(result.blocksSent, image.blockCount);
  ASSERT_EQ(offsets.size(), image.blockCount);
  EXPECT_EQ(offsets.front(), 0x4000u);
  // Blocks are 0x800 bytes starting at 0x4000. With 3 blocks the last offset is 0x4000 + 2 * 0x800
  // = 0x5000.
  EXPECT_EQ(offsets.back(), 0x4000u + (image.blockCount - 1) * 0x800u);
  ASSERT_TRUE(Reclaim());  // the end command restarts it into the new firmware
  EXPECT_FALSE(device.InUpdateMode());
  EXPECT_EQ(device.FirmwareChecksum(), image.checksum);
}

TEST_F(FirmwareTransferTest, UnplugStopsAtTheFirstUnsentBlockWhileTheDeviceIsReleased) {
  // 2 ms per block slows the transfer enough for the unplug to land while blocks are still going.
  device.SetBlockDelayMs(2);
  std::promise<FirmwareTransfer::Result> promise;
  auto done = promise.get_future();
  std::atomic<uint32_t> lastOffset{0};
  FirmwareTransfer transfer(
      link, image, device.Identity().serialNumber, [&](uint32_t offset) { lastOffset = offset; },
      [&](const FirmwareTransfer::Result &r) { promise.set_value(r); }, 7);
  transfer.Start();
  while (lastOffset.load() < 0x8000) std::this_thread::sleep_for(1ms);
  device.Unplug();
  // The user-interface thread releases the device while the transfer thread may be sending.
  EXPECT_EQ(link.HidCtlDeviceChange(), ConnectionState::NotConnected);
  ASSERT_EQ(done.wait_for(20s), std::future_status::ready);
  const FirmwareTransfer::Result result = done.get();
  EXPECT_EQ(result.outcome, FirmwareTransfer::Outcome::kBlockFailed);
  EXPECT_LT(result.blocksSent, image.blockCount);
  // The failed offset is the first block not sent. After 9 blocks it is 0x4000 + 9 * 0x800 =
  // 0x8800.
  EXPECT_EQ(result.failedOffset, 0x4000u + result.blocksSent * 0x800u);
  // Once the device is released, the link refuses to send.
  EXPECT_FALSE(link.SendFrame(cmd::kFirmwareEnd, std::vector<uint8_t>{0}));
}

TEST_F(FirmwareTransferTest, CancelEndsTheThreadWithoutTheEndCommand) {
  device.SetBlockDelayMs(2);
  std::promise<FirmwareTransfer::Result> promise;
  auto done = promise.get_future();
  FirmwareTransfer transfer(
      link, image, device.Identity().serialNumber, nullptr,
      [&](const FirmwareTransfer::Result &r) { promise.set_value(r); }, 7);
  transfer.Start();
  // At 2 ms per block, some blocks go out before the cancel.
  std::this_thread::sleep_for(20ms);
  transfer.Cancel();
  transfer.Wait();
  EXPECT_EQ(done.get().outcome, FirmwareTransfer::Outcome::kCancelled);
  EXPECT_TRUE(device.InUpdateMode());
  // Without the end command the instrument never leaves the update mode.
  EXPECT_NE(device.LastCommand(), uint32_t{cmd::kFirmwareEnd});
}

}  // namespace
}  // namespace qm

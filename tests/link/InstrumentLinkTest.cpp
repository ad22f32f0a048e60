/*
 * Drives InstrumentLink against a virtual HID backend to check which device it claims and how a
 * named mutex marks an instrument as occupied by another program. It also checks how frames
 * travel. On the asynchronous path, raw reports are copied to a ReportSink, and WMCommNotify
 * reassembles them on the caller's thread. On the synchronous path, Exchange, or BeginSync,
 * AwaitReply and EndSync, wait for one reply command while other completed frames go to the
 * foreign-frame handler.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <numeric>

#include "link/Commands.h"
#include "link/InstrumentLink.h"
#include "platform/VirtualHidBackend.h"

namespace qm {
namespace {

HidDeviceInfo InstrumentIdentity() {
  // Vendor, product and a 65-byte report length together mark an instrument; a device with the
  // same ids but length 33 is left unclaimed.
  return {"", kInstrumentVendorId, kInstrumentProductId, 65};
}

// Sends a frame from the device side: header report, then the payload in 64-byte reports.
void SendFrameFromDevice(VirtualHidDevice &dev, uint32_t command, const std::vector<uint8_t> &payload,
                         uint32_t delayMs = 0) {
  HidReportData h{};
  const uint32_t sum = std::accumulate(payload.begin(), payload.end(), 0u);
  const uint32_t len = uint32_t(payload.size());
  for (int i = 0; i < 4; ++i) {
    h[i] = 0xAA;
    h[4 + i] = 0x55;
    h[8 + i] = uint8_t(len >> (8 * i));
    h[12 + i] = uint8_t(sum >> (8 * i));
    h[16 + i] = uint8_t(command >> (8 * i));
  }
  // The delay is passed with the header report alone; the payload reports are sent without one.
  dev.SendInputReport(h, delayMs);
  size_t pos = 0;
  do {
    HidReportData r{};
    for (size_t i = 0; i < 64 && pos + i < payload.size(); ++i) r[i] = payload[pos + i];
    dev.SendInputReport(r);
    pos += 64;
  } while (pos < payload.size());
}

// Collects the reports of the asynchronous path, as the main window's event queue would.
class QueueSink : public ReportSink {
 public:
  // Posts can arrive while the test waits, so each one is added under the mutex and wakes WaitFor.
  void PostReport(const HidReportData &report) override {
    std::lock_guard lock(mutex_);
    reports_.push_back(report);
    cv_.notify_all();
  }
  // Returns false if fewer than count reports have arrived after timeoutMs; the predicate sends a
  // wake-up without enough reports back to waiting.
  bool WaitFor(size_t count, int timeoutMs = 5000) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return reports_.size() >= count; });
  }
  std::deque<HidReportData> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(reports_, {});
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<HidReportData> reports_;
};

class LinkTest : public ::testing::Test {
 protected:
  // The process id keeps the named mutex distinct from one held by another process running these
  // tests.
  std::string mutexName = "QM738-test-" + std::to_string(::getpid());
  VirtualHidBackend backend;
  std::shared_ptr<VirtualHidDevice> instrument = std::make_shared<VirtualHidDevice>(InstrumentIdentity());
};

TEST_F(LinkTest, ConnectionStates) {
  InstrumentLink link(backend, mutexName);
  EXPECT_EQ(link.HidCtlDeviceChange(), ConnectionState::NotConnected);
  EXPECT_FALSE(link.SendFrame(cmd::kReadAccessory, std::vector<uint8_t>{0x20, 0x20}));

  // Unrelated devices and an instrument lookalike with another report length are not claimed.
  backend.Plug(std::make_shared<VirtualHidDevice>(HidDeviceInfo{"", 0x046D, 0xC077, 5}));
  backend.Plug(
      std::make_shared<VirtualHidDevice>(HidDeviceInfo{"", kInstrumentVendorId, kInstrumentProductId, 33}));
  EXPECT_EQ(link.HidCtlDeviceChange(), ConnectionState::NotConnected);

  backend.Plug(instrument);
  EXPECT_EQ(link.HidCtlDeviceChange(), ConnectionState::Connected);
  EXPECT_TRUE(link.HasReader());
  // A serial is planted so later checks can tell whether a device change cleared the instrument
  // information.
  link.instrumentInfo.words[1] = 1234;

  // Another device arriving leaves the connected instrument alone.
  backend.Plug(std::make_shared<VirtualHidDevice>(HidDeviceInfo{"", 0x1234, 0x5678, 9}));
  EXPECT_EQ(link.HidCtlDeviceChange(), ConnectionState::Connected);
  EXPECT_EQ(link.instrumentInfo.serialNumber(), 1234u);

  backend.Unplug(instrument);
  EXPECT_EQ(link.HidCtlDeviceChange(), ConnectionState::NotConnected);
  EXPECT_FALSE(link.HasReader());
  // Unplugging resets every info word to the default-constructed values.
  EXPECT_EQ(link.instrumentInfo.words, InstrumentInfo{}.words);

  backend.Plug(instrument);
  EXPECT_EQ(link.HidCtlDeviceChange(), ConnectionState::Connected);
}

TEST_F(LinkTest, TwoInstrumentsClaimTheFirstThenTheSecond) {
  auto second = std::make_shared<VirtualHidDevice>(InstrumentIdentity());
  backend.Plug(instrument);
  backend.Plug(second);
  std::vector<uint8_t> written;
  // Byte 9 of a request's first report is its command, so written records which commands reached
  // the second device.
  second->SetOutputHandler([&](const HidOutputReport &r) { written.push_back(r[9]); });
  InstrumentLink link(backend, mutexName);
  ASSERT_EQ(link.HidCtlDeviceChange(), ConnectionState::Connected);
  link.SendFrame(cmd::kReadAccessory, std::vector<uint8_t>{0x20, 0x20});
  EXPECT_TRUE(written.empty());
  backend.Unplug(instrument);
  ASSERT_EQ(link.HidCtlDeviceChange(), ConnectionState::Connected);
  link.SendFrame(cmd::kReadAccessory, std::vector<uint8_t>{0x20, 0x20});
  EXPECT_EQ(written, std::vector<uint8_t>{cmd::kReadAccessory});
}

TEST_F(LinkTest, OccupiedByAnotherProgramStartsNoReaderAndSendsNothing) {
  // Holding the mutex here makes the link see the instrument as taken.
  auto other = NamedMutex::TryAcquire(mutexName);  // stands for the other program
  ASSERT_TRUE(other);
  int writes = 0;
  instrument->SetOutputHandler([&](const HidOutputReport &) { ++writes; });
  backend.Plug(instrument);
  InstrumentLink link(backend, mutexName);
  EXPECT_EQ(link.HidCtlDeviceChange(), ConnectionState::Occupied);
  EXPECT_FALSE(link.HasReader());
  EXPECT_FALSE(link.SendFrame(cmd::kReadAccessory, std::vector<uint8_t>{0x20, 0x20}));
  EXPECT_EQ(writes, 0);
  // Not retried while it stays plugged in, even once the other program let go.
  other.reset();
  // The occupied verdict sticks until the device is unplugged and plugged in again.
  EXPECT_EQ(link.HidCtlDeviceChange(), ConnectionState::Occupied);
  backend.Unplug(instrument);
  backend.Plug(instrument);
  EXPECT_EQ(link.HidCtlDeviceChange(), ConnectionState::Connected);
}

TEST_F(LinkTest, AsynchronousReportsAreCopiedToTheSinkAndReassembled) {
  backend.Plug(instrument);
  InstrumentLink link(backend, mutexName);
  QueueSink sink;
  link.SetReportSink(&sink);
  ASSERT_EQ(link.HidCtlDeviceChange(), ConnectionState::Connected);
  std::vector<uint8_t> result(1280);
  std::iota(result.begin(), result.end(), uint8_t(0));
  SendFrameFromDevice(*instrument, cmd::kReadResult, result);
  SendFrameFromDevice(*instrument, cmd::kLogText, {'o', 'k', 0});
  // 1280 bytes need a header and 20 payload reports, and the three-byte text needs a header and
  // one more: 23 reports in all.
  ASSERT_TRUE(sink.WaitFor(1 + 20 + 1 + 1));
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> frames;
  for (const auto &report : sink.Take())
    link.WMCommNotify(report, [&](uint32_t command, std::span<const uint8_t> payload) {
      frames.emplace_back(command, std::vector<uint8_t>(payload.begin(), payload.end()));
    });
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].first, cmd::kReadResult);
  EXPECT_EQ(frames[0].second, result);
  EXPECT_EQ(frames[1].first, cmd::kLogText);
}

// A responder that answers each request frame (first report, command byte at offset 9) on the
// device side.
class ExchangeTest : public LinkTest {
 protected:
  void SetUp() override {
    instrument->SetOutputHandler([this](const HidOutputReport &r) {
      // Only reports with 0xAA at byte 1 are treated as the start of a request; respond gets its
      // command byte.
      if (r[1] != 0xAA) return;
      if (respond) respond(r[9]);
    });
    backend.Plug(instrument);
    ASSERT_EQ(link.HidCtlDeviceChange(), ConnectionState::Connected);
  }
  std::function<void(uint8_t)> respond;
  // Declared last, so it is destroyed first, before the backend and device it uses.
  InstrumentLink link{backend, mutexName};
};

TEST_F(ExchangeTest, OtherFramesAreHandedOnAfterTheExchangeAndTheReplyIsTaken) {
  std::vector<uint8_t> info(36);
  std::iota(info.begin(), info.end(), uint8_t(1));
  respond = [&](uint8_t) {
    SendFrameFromDevice(*instrument, cmd::kReadResult, std::vector<uint8_t>(1280, 7));
    SendFrameFromDevice(*instrument, cmd::kLogText, {'o', 'k', 0});
    // The reply comes after two other frames and its header is delayed 20 ms, so Exchange meets
    // both first and must pass them to the foreign-frame handler in order.
    SendFrameFromDevice(*instrument, cmd::kInfoReply, info, 20);
  };
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> handedOn;
  link.SetForeignFrameHandler([&](uint32_t command, std::span<const uint8_t> payload) {
    handedOn.emplace_back(command, std::vector<uint8_t>(payload.begin(), payload.end()));
  });
  std::array<uint8_t, 36> buffer{};
  uint32_t length = 0;
  ASSERT_TRUE(
      link.Exchange(cmd::kInfoRequest, std::vector<uint8_t>(4), cmd::kInfoReply, buffer, 2000, &length));
  EXPECT_EQ(length, 36u);
  EXPECT_TRUE(std::equal(info.begin(), info.end(), buffer.begin()));
  // A read result that came during the request is not lost.
  ASSERT_EQ(handedOn.size(), 2u);
  EXPECT_EQ(handedOn[0].first, cmd::kReadResult);
  EXPECT_EQ(handedOn[0].second, std::vector<uint8_t>(1280, 7));
  EXPECT_EQ(handedOn[1].first, cmd::kLogText);
}

TEST_F(ExchangeTest, TimeOutLeavesTheBufferAndEndsSyncMode) {
  respond = [&](uint8_t) {
    SendFrameFromDevice(*instrument, cmd::kInfoReply, std::vector<uint8_t>(36, 1), 400);
  };
  std::array<uint8_t, 36> buffer{};
  // The reply's header waits 400 ms against a 50 ms time-out, so Exchange fails and must leave
  // buffer untouched.
  EXPECT_FALSE(link.Exchange(cmd::kInfoRequest, std::vector<uint8_t>(4), cmd::kInfoReply, buffer, 50));
  EXPECT_EQ(buffer, (std::array<uint8_t, 36>{}));
  // The late reply then travels the asynchronous path, not into a stale wait.
  QueueSink sink;
  link.SetReportSink(&sink);
  // The late reply arrives as a header plus one payload report on the asynchronous path; the sink
  // is set well within the 400 ms delay.
  EXPECT_TRUE(sink.WaitFor(2));
}

TEST_F(ExchangeTest, ReplyAtTheBufferSizeIsTakenALongerOneIsRefused) {
  size_t replyLength = 36;
  respond = [&](uint8_t) {
    SendFrameFromDevice(*instrument, cmd::kInfoReply, std::vector<uint8_t>(replyLength, 9));
  };
  // The span covers 36 bytes; the 37th is a guard that must stay zero.
  std::array<uint8_t, 37> guarded{};  // 36 bytes of buffer and one guard byte after it
  std::span<uint8_t> buffer(guarded.data(), 36);
  EXPECT_TRUE(link.Exchange(cmd::kInfoRequest, std::vector<uint8_t>(4), cmd::kInfoReply, buffer, 2000));
  EXPECT_EQ(guarded[35], 9);
  guarded.fill(0);
  replyLength = 37;
  // A 37-byte reply is refused whole, so nothing reaches the buffer or the guard.
  EXPECT_FALSE(link.Exchange(cmd::kInfoRequest, std::vector<uint8_t>(4), cmd::kInfoReply, buffer, 2000));
  EXPECT_EQ(guarded, (std::array<uint8_t, 37>{}));
}

TEST_F(ExchangeTest, AFrameAlreadyCompleteIsTakenEvenWithTimeOutZero) {
  ASSERT_TRUE(link.BeginSync());
  SendFrameFromDevice(*instrument, cmd::kLayouts, {1, 2, 3});
  std::array<uint8_t, 3> buffer{};
  // Wait until the reader has completed the frame and holds it for the request.
  bool taken = false;
  // Up to 200 tries, 5 ms apart (about one second), for the reader to complete the frame; a
  // time-out of 0 must still take a frame already held.
  for (int i = 0; i < 200 && !taken; ++i) {
    taken = link.AwaitReply(cmd::kLayouts, buffer, 0);
    if (!taken) usleep(5000);
  }
  link.EndSync();
  EXPECT_TRUE(taken);
  EXPECT_EQ(buffer, (std::array<uint8_t, 3>{1, 2, 3}));
}

TEST_F(ExchangeTest, ReaderHeldAtAnUntakenFrameStopsCleanly) {
  ASSERT_TRUE(link.BeginSync());
  SendFrameFromDevice(*instrument, cmd::kLayouts, {1});
  SendFrameFromDevice(*instrument, cmd::kLayouts, {2});
  // The pause lets the reader complete the first frame and hold it; the test passes if destroying
  // the link while the reader waits returns.
  usleep(50000);
  // The link is destroyed with the reader waiting for the request to take a frame.
}

TEST_F(ExchangeTest, UnplugDuringTheExchangeFailsAndReleases) {
  // Instead of replying, the device calls Reconnect, so Exchange must fail within 200 ms and the
  // next device check finds no instrument.
  respond = [&](uint8_t) { instrument->Reconnect(100000); };
  std::array<uint8_t, 36> buffer{};
  EXPECT_FALSE(link.Exchange(cmd::kInfoRequest, std::vector<uint8_t>(4), cmd::kInfoReply, buffer, 200));
  EXPECT_EQ(link.HidCtlDeviceChange(), ConnectionState::NotConnected);
}

}  // namespace
}  // namespace qm

#include "link/InstrumentIdentification.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "link/Commands.h"
#include "link/InstrumentInfoExchange.h"
#include "platform/VirtualHidBackend.h"

namespace qm {
namespace {

// Keeps the reports of the asynchronous path for the test to hand to the link.
class KeptReports : public ReportSink {
 public:
  void PostReport(const HidReportData &report) override {
    std::lock_guard lock(mutex);
    reports.push_back(report);
  }
  std::vector<HidReportData> Take() {
    std::lock_guard lock(mutex);
    return std::exchange(reports, {});
  }
  std::mutex mutex;
  std::vector<HidReportData> reports;
};

class Identification : public ::testing::Test {
 protected:
  void SetUp() override {
    device->SetOutputHandler([this](const HidOutputReport &r) {
      if (r[1] != 0xAA || r[9] != cmd::kInfoRequest) return;
      ++requests;
      lastChallenge = uint32_t(r[10]) | uint32_t(r[11]) << 8 | uint32_t(r[12]) << 16 | uint32_t(r[13]) << 24;
    });
    backend.Plug(device);
    link.SetReportSink(&sink);
    ASSERT_EQ(link.HidCtlDeviceChange(), ConnectionState::Connected);
  }
  void TearDown() override {
    link.SetReportSink(nullptr);
    link.Close();
  }
  // The instrument's reply to the last request, as it comes through the asynchronous path.
  bool Answer(InstrumentIdentification &id, uint32_t serial) {
    HidReportData header{}, body{};
    uint32_t sum = 0;
    const uint32_t words[9] = {0, serial, 1, 2, 3, 102, 105, 20261115, 0x1234};
    for (size_t w = 0; w < 9; ++w) {
      const uint32_t v = MaskInfoWord(words[w], lastChallenge, kK);
      for (int b = 0; b < 4; ++b) sum += body[4 * w + b] = uint8_t(v >> (8 * b));
    }
    const uint32_t fields[3] = {36, sum, cmd::kInfoReply};
    for (int i = 0; i < 4; ++i) header[i] = 0xAA, header[4 + i] = 0x55;
    for (int f = 0; f < 3; ++f)
      for (int b = 0; b < 4; ++b) header[8 + 4 * f + b] = uint8_t(fields[f] >> (8 * b));
    bool taken = false;
    for (const HidReportData &r : {header, body})
      link.WMCommNotify(r, [&](uint32_t command, std::span<const uint8_t> payload) {
        taken = id.TakeReply(link, command, payload);
      });
    return taken;
  }

  static constexpr uint32_t kK = 0x5AC3E718;
  VirtualHidBackend backend;
  std::shared_ptr<VirtualHidDevice> device =
      std::make_shared<VirtualHidDevice>(HidDeviceInfo{"", kInstrumentVendorId, kInstrumentProductId, 65});
  InstrumentLink link{backend, "QM738-identify-test-" + std::to_string(::getpid())};
  KeptReports sink;
  int requests = 0;
  uint32_t lastChallenge = 0;
};

TEST_F(Identification, UnansweredRequestsBackOffDoublingUpToTheCapAcrossTheTickWrap) {
  InstrumentIdentification id(kK);
  const uint32_t start = 0xFFFFF000u;  // the tick wraps during the test
  std::vector<uint32_t> sentAfter;
  for (uint32_t t = 0; t <= 200000; t += 50) {
    const int before = requests;
    const bool sent = id.Poll(link, start + t);
    EXPECT_EQ(sent, requests > before) << t;
    if (sent) sentAfter.push_back(t);
  }
  // Each try waits for its 5 s time-out, then 1, 2, 4, 8, 16, 30, 30 ... s.
  const std::vector<uint32_t> expected = {0, 6000, 13000, 22000, 35000, 56000, 91000, 126000, 161000, 196000};
  EXPECT_EQ(sentAfter, expected);
  EXPECT_EQ(id.BackoffMs(), InstrumentIdentification::kMaxBackoffMs);
}

TEST_F(Identification, ReplyRestoresTheWordsOnlyWhileAwaitedAndResetsTheBackOff) {
  InstrumentIdentification id(kK);
  EXPECT_FALSE(Answer(id, 777));  // nothing asked yet: a reply is ignored
  EXPECT_EQ(link.instrumentInfo.serialNumber(), 0u);

  ASSERT_TRUE(id.Poll(link, 1000));
  EXPECT_FALSE(id.Poll(link, 2000));  // one request at a time
  EXPECT_TRUE(id.Awaiting());
  EXPECT_TRUE(Answer(id, 20260001));
  EXPECT_EQ(link.instrumentInfo.serialNumber(), 20260001u);
  EXPECT_EQ(link.instrumentInfo.firmwareDate(), 20261115u);
  EXPECT_FALSE(id.Awaiting());
  EXPECT_FALSE(Answer(id, 5));  // a second reply is not taken
  EXPECT_EQ(link.instrumentInfo.serialNumber(), 20260001u);

  // A reply after the time-out is not taken either; Reset starts again without waiting.
  ASSERT_TRUE(id.Poll(link, 10000));
  EXPECT_FALSE(id.Poll(link, 15001));  // given up, backing off
  EXPECT_FALSE(Answer(id, 9));
  EXPECT_EQ(id.BackoffMs(), 2000u);
  id.Reset();
  EXPECT_EQ(id.BackoffMs(), InstrumentIdentification::kFirstBackoffMs);
  EXPECT_TRUE(id.Poll(link, 15002));
}

TEST_F(Identification, NothingIsSentWithoutAnInstrument) {
  InstrumentIdentification id(kK);
  backend.Unplug(device);
  link.HidCtlDeviceChange();
  EXPECT_FALSE(id.Poll(link, 1000));
  EXPECT_EQ(requests, 0);
  EXPECT_FALSE(id.Awaiting());
}

}  // namespace
}  // namespace qm

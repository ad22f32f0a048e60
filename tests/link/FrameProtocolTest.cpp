/*
 * Tests both directions of framing. EncodeFrame splits a command and its payload into output
 * reports. FeedReport pushes input reports one at a time into a FrameAssembler, which hunts for a
 * header, collects the announced number of payload bytes and checks their byte sum. Header and
 * FeedFrame build input reports so each test can drive the assembler through good, corrupt,
 * oversized and lookalike frames, then read its complete, command, length and state fields.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "link/FrameProtocol.h"

namespace qm {
namespace {

// Input header layout: four 0xAA, four 0x55, then length, checksum and command as little-endian
// 32-bit words at offsets 8, 12 and 16, with the rest left zero.
HidReportData Header(uint32_t length, uint32_t checksum, uint32_t command) {
  HidReportData r{};
  for (int i = 0; i < 4; ++i) r[i] = 0xAA;
  for (int i = 4; i < 8; ++i) r[i] = 0x55;
  for (int i = 0; i < 4; ++i) {
    r[8 + i] = uint8_t(length >> (8 * i));
    r[12 + i] = uint8_t(checksum >> (8 * i));
    r[16 + i] = uint8_t(command >> (8 * i));
  }
  return r;
}

// Feeds a whole frame: header, then the payload in 64-byte reports.
void FeedFrame(FrameAssembler &a, uint32_t command, const std::vector<uint8_t> &payload,
               int32_t checksumDelta = 0) {
  // The checksum is the plain byte sum in uint32_t; checksumDelta shifts the announced value so a
  // test can make it wrong by a known amount.
  uint32_t sum = std::accumulate(payload.begin(), payload.end(), 0u);
  FeedReport(a, Header(uint32_t(payload.size()), sum + uint32_t(checksumDelta), command));
  size_t pos = 0;
  // A do-while, so an empty payload still sends one zero-filled report, which the assembler needs
  // before it completes a zero-length frame.
  do {
    HidReportData r{};
    for (size_t i = 0; i < 64 && pos + i < payload.size(); ++i) r[i] = payload[pos + i];
    FeedReport(a, r);
    pos += 64;
  } while (pos < payload.size());
}

TEST(EncodeFrame, ReadRequestIsOneReport) {
  const uint8_t payload[] = {0x20, 0x20};
  auto reports = EncodeFrame(5, payload);
  ASSERT_EQ(reports.size(), 1u);
  // Output layout differs from input: report ID 0, two 0xAA, two 0x55, the length as a
  // little-endian 32-bit word (2), one command byte at offset 9 (5), then payload from offset 10.
  const uint8_t head[] = {0x00, 0xAA, 0xAA, 0x55, 0x55, 0x02, 0x00, 0x00, 0x00, 0x05, 0x20, 0x20};
  EXPECT_TRUE(std::equal(std::begin(head), std::end(head), reports[0].begin()));
}

TEST(EncodeFrame, ReportCountsAndSplit) {
  struct Case {
    size_t length, reports;
  } cases[] = {{0, 1}, {55, 1}, {56, 2}, {119, 2}, {120, 3}, {2060, 33}, {8524, 134}};
  for (const auto &c : cases) {
    std::vector<uint8_t> payload(c.length);
    std::iota(payload.begin(), payload.end(), uint8_t(1));
    auto reports = EncodeFrame(9, payload);
    ASSERT_EQ(reports.size(), c.reports) << c.length;
    EXPECT_EQ(OutputReportCount(c.length), c.reports);
    // Reassemble: 55 bytes from offset 10 of the first report, 64 from offset 1 of the others.
    std::vector<uint8_t> back(reports[0].begin() + 10, reports[0].end());
    for (size_t i = 1; i < reports.size(); ++i) {
      EXPECT_EQ(reports[i][0], 0);
      back.insert(back.end(), reports[i].begin() + 1, reports[i].end());
    }
    back.resize(c.length);
    EXPECT_EQ(back, payload) << c.length;
  }
  // 56 bytes: the second report carries the last byte at offset 1.
  std::vector<uint8_t> p56(56, 0x11);
  p56[55] = 0x77;
  EXPECT_EQ(EncodeFrame(1, p56)[1][1], 0x77);
}

TEST(FeedReport, CompletesAfterTheRightNumberOfReports) {
  struct Case {
    uint32_t length;
    int payloadReports;
  } cases[] = {{0, 1}, {36, 1}, {64, 1}, {65, 2}, {1280, 20}};
  for (const auto &c : cases) {
    FrameAssembler a;
    std::vector<uint8_t> payload(c.length, 0x03);
    // Only the announced bytes count: the reports are filled with 0x03 throughout, yet the sum
    // covers just length bytes.
    uint32_t sum = 3 * c.length;
    FeedReport(a, Header(c.length, sum, 4));
    for (int i = 0; i < c.payloadReports; ++i) {
      EXPECT_FALSE(a.complete) << c.length << " completed early";
      HidReportData r{};
      r.fill(0x03);
      FeedReport(a, r);
    }
    EXPECT_TRUE(a.complete) << c.length;
    EXPECT_EQ(a.command, 4u);
    EXPECT_EQ(a.state, 0u);
  }
}

TEST(FeedReport, BadChecksumIsDroppedAndNextHeaderIsTaken) {
  FrameAssembler a;
  FeedFrame(a, 4, {1, 2, 3}, +1);
  EXPECT_FALSE(a.complete);
  EXPECT_EQ(a.state, 0u);
  FeedFrame(a, 17, {1, 2, 3});
  EXPECT_TRUE(a.complete);
  EXPECT_EQ(a.command, 17u);
  EXPECT_EQ(std::vector<uint8_t>(a.Payload().begin(), a.Payload().end()), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(FeedReport, MarkersInsidePayloadArePayloadAndJunkBetweenFramesIsSkipped) {
  FrameAssembler a;
  HidReportData junk{};
  junk.fill(0x42);
  FeedReport(a, junk);
  EXPECT_EQ(a.state, 0u);
  // The payload's first report starts with a complete header, which must be taken as data because
  // the assembler is mid-frame.
  HidReportData lookalike = Header(1, 2, 3);
  std::vector<uint8_t> payload(lookalike.begin(), lookalike.end());
  payload.resize(100, 0x01);
  FeedFrame(a, 3, payload);
  EXPECT_TRUE(a.complete);
  EXPECT_EQ(a.length, 100u);
}

TEST(FeedReport, OverlongHeaderIsSkippedSoTheNextFrameIsNotSwallowed) {
  // A length just past kMaxFramePayload and the largest uint32_t are both rejected at the header,
  // leaving state 0 so the next real header starts a frame.
  for (const uint32_t length : {kMaxFramePayload + 1, 0xFFFFFFFFu}) {
    FrameAssembler a;
    FeedReport(a, Header(length, 0, 4));
    EXPECT_EQ(a.state, 0u) << length;
    FeedFrame(a, 9, {1, 2, 3});
    EXPECT_TRUE(a.complete) << length;
    EXPECT_EQ(a.command, 9u);
  }
}

TEST(FeedReport, FrameOfTheWholeBufferCompletesWithoutOverflow) {
  FrameAssembler a;
  std::vector<uint8_t> payload(kMaxFramePayload, 0xFF);
  FeedFrame(a, 4, payload);
  EXPECT_TRUE(a.complete);
  EXPECT_EQ(a.length, kMaxFramePayload);
  EXPECT_EQ(a.state, 0u);
}

}  // namespace
}  // namespace qm

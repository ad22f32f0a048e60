/*
 * Tests the host and instrument frame codecs and the flash helpers on their own. HostFrameReader
 * rebuilds host frames from reports cut by the test helper EncodeHostFrame, and keeps a partial
 * frame between Feed calls until Reset. EncodeInstrumentFrame builds a header report followed by
 * zero-padded payload reports. WriteFirmwareBlock unmasks one block into a flash image, and
 * ComputeFirmwareChecksum and FirmwareValid judge the length and checksum in the firmware header.
 */
#include <gtest/gtest.h>

#include "HostSide.h"
#include "instrument/InstrumentFlash.h"
#include "instrument/InstrumentFrames.h"

namespace qm::instrument {
namespace {

using testing::EncodeHostFrame;
using testing::Le32;
using testing::PutLe32;

TEST(HostFrameReader, ReassemblesAcrossReportBoundaries) {
  HostFrameReader reader;
  // 55 bytes fit the first report, 56 need a second one, 119 fill two exactly.
  for (size_t length : {0u, 1u, 55u, 56u, 119u, 120u, 2060u, 8524u}) {
    SCOPED_TRACE(length);
    std::vector<uint8_t> payload(length);
    for (size_t i = 0; i < length; ++i) payload[i] = uint8_t(i * 13 + 5);
    const auto reports = EncodeHostFrame(9, payload, uint32_t(length));
    // The first report carries 55 payload bytes and each later one carries 64. So 119 bytes take 1
    // + (64 + 63) / 64 = 2 reports, 120 take 1 + 128 / 64 = 3, and 8524 take 1 + 8532 / 64 = 134.
    const size_t wantReports = length <= 55 ? 1 : 1 + (length - 55 + 63) / 64;
    ASSERT_EQ(reports.size(), wantReports);
    // One reader serves every length, so each completed frame must leave it ready for the next
    // header.
    for (size_t i = 0; i + 1 < reports.size(); ++i) EXPECT_FALSE(reader.Feed(reports[i]));
    auto frame = reader.Feed(reports.back());
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->command, 9);
    EXPECT_EQ(frame->payload, payload);
  }
  EXPECT_EQ(reader.IgnoredReports(), 0u);
}

TEST(HostFrameReader, MarkersInsidePayloadAreDataAndResetDropsAPartialFrame) {
  HostFrameReader reader;
  std::vector<uint8_t> payload(100, 0);
  auto reports = EncodeHostFrame(1, payload, 100);
  ASSERT_EQ(reports.size(), 2u);
  const auto header = EncodeHostFrame(15, {1, 2, 3, 4}, 4)[0];
  reports[1] = header;  // a continuation that happens to look like a header
  EXPECT_FALSE(reader.Feed(reports[0]));
  // Inside a frame, the reader takes the header-shaped report as a continuation and finishes the
  // 100-byte frame with it.
  auto frame = reader.Feed(reports[1]);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->command, 1);
  EXPECT_EQ(frame->payload.size(), 100u);
  // The report ID is not payload: the continuation's markers are payload bytes 55 to 58.
  EXPECT_EQ(std::vector<uint8_t>(frame->payload.begin() + 55, frame->payload.begin() + 59),
            (std::vector<uint8_t>{0xAA, 0xAA, 0x55, 0x55}));

  // Leaves a frame half done; without Reset, the next header would be swallowed as its
  // continuation.
  EXPECT_FALSE(reader.Feed(reports[0]));
  reader.Reset();
  frame = reader.Feed(header);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->command, 15);
}

TEST(HostFrameReader, LimitIsTwoHundredThousandBytes) {
  HostFrameReader reader;
  // One byte over the limit: the header report is dropped and counted, and no frame is begun.
  EXPECT_FALSE(reader.Feed(EncodeHostFrame(9, {}, 200001)[0]));
  EXPECT_EQ(reader.IgnoredReports(), 1u);
  // Exactly at the limit: 1 + (199945 + 63) / 64 = 3126 reports make one frame.
  const auto reports = EncodeHostFrame(9, std::vector<uint8_t>(200000, 0x5A), 200000);
  std::optional<HostFrame> frame;
  for (const auto &r : reports) frame = reader.Feed(r);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->payload.size(), 200000u);
}

TEST(EncodeInstrumentFrame, HeaderAndZeroPaddedPayloadReports) {
  for (size_t length : {0u, 1u, 64u, 65u, 1280u}) {
    SCOPED_TRACE(length);
    std::vector<uint8_t> payload(length, 0xFF);
    const auto reports = EncodeInstrumentFrame(0x01020304, payload);
    // There is always a header report plus at least one payload report: 0 bytes give 2 reports, 64
    // give 2 and 65 give 3.
    ASSERT_EQ(reports.size(), 1 + std::max<size_t>(1, (length + 63) / 64));
    const auto &h = reports[0];
    EXPECT_EQ(Le32(&h[0]), 0xAAAAAAAAu);
    EXPECT_EQ(Le32(&h[4]), 0x55555555u);
    EXPECT_EQ(Le32(&h[8]), length);
    EXPECT_EQ(Le32(&h[12]), 0xFF * length);
    EXPECT_EQ(Le32(&h[16]), 0x01020304u);
    EXPECT_TRUE(std::all_of(h.begin() + 20, h.end(), [](uint8_t b) { return b == 0; }));
    const auto &last = reports.back();
    // Bytes used in the last report: 65 bytes leave 1, 64 fill it, and an empty payload uses none.
    // Everything after them must be zero.
    const size_t used = length == 0 ? 0 : (length - 1) % 64 + 1;
    EXPECT_TRUE(std::all_of(last.begin() + used, last.end(), [](uint8_t b) { return b == 0; }));
  }
  // With the third argument true, the checksum word for three 1-bytes is not their sum, 3.
  EXPECT_NE(Le32(&EncodeInstrumentFrame(4, std::vector<uint8_t>(3, 1), true)[0][12]), 3u);
}

TEST(InstrumentFlash, BlocksAreWrittenOnlyToWholePagesOfTheFirmwareArea) {
  struct Case {
    uint32_t address;
    size_t size;
    bool accepted;
  };
  const Case cases[] = {
      {0x08004000, 2060, true},  {0x0807F800, 2060, true},   // first and last firmware page
      {0x08003800, 2060, false}, {0x08080000, 2060, false},  // boot loader, past the flash
      {0x08004004, 2060, false}, {0x00004000, 2060, false},  // unaligned, below the flash base
      {0xFFFFF800, 2060, false}, {0x08004000, 2059, false},  // wraps, short payload
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.address);
    // Each case gets a fresh erased flash, so a refused block can be seen to have changed nothing.
    std::vector<uint8_t> flash(kFlashSize, kErasedByte);
    std::vector<uint8_t> block(c.size);
    PutLe32(&block[0], c.address);
    PutLe32(&block[8], 0xA5A5A5A5);  // key
    // The first data word is masked as (value ^ key) + serial, and WriteFirmwareBlock with serial
    // 777 must turn it back into 0x11223344.
    if (c.size >= 16) PutLe32(&block[12], (0x11223344 ^ 0xA5A5A5A5) + 777);
    EXPECT_EQ(WriteFirmwareBlock(flash, block, 777), c.accepted);
    if (c.accepted)
      EXPECT_EQ(Le32(&flash[c.address - kFlashBaseAddress]), 0x11223344u);
    else
      EXPECT_TRUE(std::all_of(flash.begin(), flash.end(), [](uint8_t b) { return b == kErasedByte; }));
  }
}

TEST(InstrumentFlash, ChecksumNeedsASoundHeader) {
  std::vector<uint8_t> flash(kFlashSize, 0);
  // An empty firmware, one byte more than the 0x7C000 that fits, and a length that would wrap are
  // all refused.
  for (uint32_t length : {0u, 0x7C001u, 0xFFFFFFFFu}) {
    PutLe32(&flash[kFirmwareLengthOffset], length);
    EXPECT_FALSE(ComputeFirmwareChecksum(flash)) << length;
    EXPECT_FALSE(FirmwareValid(flash));
  }
  // The largest firmware runs to the last word of the flash; the checksum word counts as 0.
  std::fill(flash.begin() + kFirmwareStart, flash.end(), 0x01);
  PutLe32(&flash[kFirmwareLengthOffset], 0x7C000);
  PutLe32(&flash[kFirmwareChecksumOffset], 0x12345678);
  const uint32_t words = 0x7C000 / 4;
  // 0x7C000 bytes make 0x1F000 words. The length word adds its own value, the checksum word adds
  // 0, and every other word adds 0x01010101.
  const uint32_t expected = (words - 2) * 0x01010101u + 0x7C000;
  EXPECT_EQ(ComputeFirmwareChecksum(flash), expected);
  EXPECT_FALSE(FirmwareValid(flash));
  PutLe32(&flash[kFirmwareChecksumOffset], expected);
  EXPECT_TRUE(FirmwareValid(flash));
  EXPECT_TRUE(FirmwareValid(FactoryFlashImage()));
}

}  // namespace
}  // namespace qm::instrument

/*
 * Drives a VirtualInstrument over a VirtualHidBackend with the test Host, frame by frame, as a
 * real host would. It covers enumeration, the masked information reply (command 15 answered by
 * 17), accessory reads (5 answered by 10, 11, 3 and 4), the layout block (8 and 9), the checksum
 * and delay switches, concurrent configuration, and the firmware update (3, 1, 2) with its
 * restarts. The fixture plugs the instrument and opens the host before each test. Info() undoes
 * the reply's masking so that tests compare plain words.
 */
#include "instrument/VirtualInstrument.h"

#include <gtest/gtest.h>

#include <thread>

#include "HostSide.h"
#include "instrument/InstrumentFlash.h"

namespace qm::instrument {
namespace {

using testing::EncodeHostFrame;
using testing::Frame;
using testing::Host;
using testing::Le32;
using testing::PutLe32;

class VirtualInstrumentTest : public ::testing::Test {
 protected:
  // The backend lists the device only while it is plugged in, so opening the host first would find
  // nothing.
  void SetUp() override {
    instrument.Plug();
    ASSERT_TRUE(host.Open());
  }

  // Asks for the information and restores the nine words.
  std::vector<uint32_t> Info(uint32_t challenge = 0x13572468) {
    std::vector<uint8_t> c(4);
    PutLe32(c.data(), challenge);
    EXPECT_TRUE(host.Send(15, c));
    auto reply = host.Receive();
    // Nine 32-bit words make the 36 bytes. On any other reply the result is empty, and the
    // caller's size checks fail.
    if (!reply || reply->command != 17 || reply->payload.size() != 36 || !reply->checksumOk) {
      ADD_FAILURE() << "no good information reply";
      return {};
    }
    std::vector<uint32_t> words;
    for (size_t i = 0; i < 9; ++i)
      words.push_back((Le32(&reply->payload[4 * i]) - instrument.InfoMaskConstant()) ^ challenge);
    return words;
  }

  // Members are built in declaration order, and the instrument and host both take the backend, so
  // the backend must come first.
  VirtualHidBackend backend;
  VirtualInstrument instrument{backend};
  Host host{backend};
};

TEST_F(VirtualInstrumentTest, ShowsItsIdentityOnlyWhilePluggedIn) {
  auto devices = backend.Enumerate();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].vendorId, 0x1130);
  EXPECT_EQ(devices[0].productId, 0x0738);
  EXPECT_EQ(devices[0].inputReportLength, 65);
  EXPECT_TRUE(instrument.Plugged());

  instrument.Unplug();
  EXPECT_TRUE(backend.Enumerate().empty());
  // Sending fails while the instrument is off the bus.
  EXPECT_FALSE(host.Send(15, {0, 0, 0, 0}));

  // The lookalikes differ in exactly the property the host must check.
  const auto unrelated = VirtualInstrument::MakeUnrelatedDevice()->Identity();
  EXPECT_NE(unrelated.vendorId, 0x1130);
  EXPECT_EQ(unrelated.inputReportLength, 65);
  const auto wrongLength = VirtualInstrument::MakeWrongReportLengthDevice()->Identity();
  EXPECT_EQ(wrongLength.vendorId, 0x1130);
  EXPECT_EQ(wrongLength.productId, 0x0738);
  EXPECT_NE(wrongLength.inputReportLength, 65);
}

TEST(VirtualInstrumentInfo, ReplyUnmasksToTheIdentity) {
  InstrumentIdentity id;
  id.serialNumber = 1234;
  id.hardwareVersion = 205;
  id.biosVersion = 5;
  id.firmwareDate = 20180515;
  id.imageKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0xFF};
  id.word0 = 0xCAFEF00D;
  const uint32_t k = 0x89ABCDEF;
  VirtualHidBackend backend;
  VirtualInstrument instrument(backend, id, k);
  instrument.Plug();
  Host host(backend);
  ASSERT_TRUE(host.Open());
  // The image key's twelve bytes are read as three little-endian words: bytes 1 to 4 become
  // 0x04030201. The last word is the firmware checksum.
  const uint32_t expected[9] = {
      0xCAFEF00D, 1234, 0x04030201, 0x08070605, 0xFF0B0A09, 205, 5, 20180515, instrument.FirmwareChecksum()};
  // A checksum of 0 is what the update mode reports, so a running firmware must give something
  // else.
  EXPECT_NE(expected[8], 0u);

  // Challenge 0 leaves the xor out and exposes value + k. The others flip the top and bottom bits
  // or every bit.
  for (uint32_t challenge : {0u, 0x80000001u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(challenge);
    std::vector<uint8_t> c(4);
    PutLe32(c.data(), challenge);
    ASSERT_TRUE(host.Send(15, c));
    auto reply = host.Receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->command, 17u);
    EXPECT_TRUE(reply->checksumOk);
    ASSERT_EQ(reply->payload.size(), 36u);
    for (size_t i = 0; i < 9; ++i) {
      const uint32_t sent = Le32(&reply->payload[4 * i]);
      if (challenge == 0) {
        EXPECT_EQ(sent, expected[i] + k) << "word " << i;  // wraps modulo 2^32
      }
      EXPECT_EQ((sent - k) ^ challenge, expected[i]) << "word " << i;
    }
    // Each request gets exactly one reply.
    EXPECT_TRUE(host.Silent());
  }
}

// The frames a read should produce for an accessory, in order.
std::vector<Frame> ExpectedReadFrames(const Accessory &a) {
  std::vector<Frame> frames;
  // Sent and received traces alternate pair by pair; when one list is longer, its extra entries
  // follow alone.
  for (size_t i = 0; i < std::max(a.tracesSent.size(), a.tracesReceived.size()); ++i) {
    if (i < a.tracesSent.size()) frames.push_back({10, a.tracesSent[i], true});
    if (i < a.tracesReceived.size()) frames.push_back({11, a.tracesReceived[i], true});
  }
  for (const auto &line : a.logLines) {
    std::vector<uint8_t> text(line.begin(), line.end());
    // Each log line goes out as command 3 with a terminating NUL, and the result comes last as
    // command 4.
    text.push_back(0);
    frames.push_back({3, text, true});
  }
  frames.push_back({4, {a.result.begin(), a.result.end()}, true});
  return frames;
}

TEST_F(VirtualInstrumentTest, ReadSendsTracesLogTextsAndTheSelectedResult) {
  const auto samples = instrument.Accessories();
  ASSERT_EQ(samples.size(), 5u);
  for (size_t index : {1u, 3u, 0u}) {  // knock-off, unread (traces out only), genuine
    SCOPED_TRACE(samples[index].name);
    instrument.SelectAccessory(index);
    // A read is command 5 with exactly the payload 0x20 0x20; other payloads get no reply.
    ASSERT_TRUE(host.Send(5, {0x20, 0x20}));
    const auto expected = ExpectedReadFrames(samples[index]);
    for (const auto &want : expected) {
      auto got = host.Receive();
      ASSERT_TRUE(got);
      EXPECT_EQ(got->command, want.command);
      EXPECT_EQ(got->payload, want.payload);
      EXPECT_TRUE(got->checksumOk);
    }
    // Nothing follows the result frame.
    EXPECT_TRUE(host.Silent());
  }
  EXPECT_EQ(instrument.ReadCount(), 3u);
  EXPECT_EQ(instrument.LastCommand(), 5u);

  // An index past the five samples leaves the selection at the last valid one, 0.
  instrument.SelectAccessory(99);  // ignored
  EXPECT_EQ(instrument.SelectedAccessory(), 0u);
  // The clear message is pushed without a request, as an empty command 9 frame.
  instrument.SendClearResult();
  auto clear = host.Receive();
  ASSERT_TRUE(clear);
  EXPECT_EQ(clear->command, 9u);
  EXPECT_TRUE(clear->payload.empty());
  EXPECT_TRUE(clear->checksumOk);
}

TEST(SampleAccessories, CoverTheVerdictsAndTheOldRecordSize) {
  struct Want {
    uint8_t verdict, scheme, code;
    uint16_t size;
    bool asn;
  };
  // Fields: verdict, scheme and code at result bytes 40 to 42, record size in bytes 0 and 1, and
  // whether an ASN is present. The fifth sample keeps the older size 0x0400.
  const Want wants[] = {{1, 3, 0x00, 0x0500, true},
                        {2, 6, 0x1F, 0x0500, true},
                        {3, 7, 0x05, 0x0500, true},
                        {0, 0, 0x00, 0x0500, false},
                        {1, 3, 0x00, 0x0400, true}};
  const auto samples = SampleAccessories();
  ASSERT_EQ(samples.size(), std::size(wants));
  for (size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(samples[i].name);
    const auto &r = samples[i].result;
    EXPECT_EQ(r[0] | r[1] << 8, wants[i].size);
    EXPECT_EQ(r[40], wants[i].verdict);
    EXPECT_EQ(r[41], wants[i].scheme);
    EXPECT_EQ(r[42], wants[i].code);
    // CMD7A: "{" then a 17-character ASN ending in a NUL inside its 22 bytes, or all zero.
    if (wants[i].asn) {
      EXPECT_EQ(r[105], '{');
      // The string read from byte 106 stops at the first NUL, so it must be exactly 17 characters
      // long.
      EXPECT_EQ(std::string(reinterpret_cast<const char *>(&r[106])).size(), 17u);
    } else {
      // Bytes 105 to 126 are the 22 bytes of the answer.
      EXPECT_TRUE(std::all_of(&r[105], &r[127], [](uint8_t b) { return b == 0; }));
    }
    EXPECT_EQ(r[104], 0) << "MSN must end inside its answer";
    EXPECT_FALSE(samples[i].logLines.empty());
  }
}

TEST_F(VirtualInstrumentTest, LayoutsRoundTripThroughNineAndEight) {
  ASSERT_TRUE(host.Send(8, {0x20}));
  auto factory = host.Receive();
  ASSERT_TRUE(factory);
  EXPECT_EQ(factory->command, 8u);
  EXPECT_TRUE(factory->checksumOk);
  // 8524 bytes are a 4-byte in-use word followed by 30 records of 284 bytes.
  ASSERT_EQ(factory->payload.size(), 8524u);
  EXPECT_EQ(Le32(&factory->payload[0]), 0u);  // layout 0 in use
  for (size_t n = 0; n < 30; ++n) {
    const uint8_t *rec = &factory->payload[4 + 284 * n];
    EXPECT_NE(rec[2], 0) << "layout " << n << " has a name";
    EXPECT_EQ(rec[52], 0);
    EXPECT_EQ(rec[143], 0);
    EXPECT_EQ(rec[280], 0);
  }

  std::vector<uint8_t> block(8524);
  // Adding i / 251 breaks the 256-byte period of i * 7, so a shifted or reordered block would not
  // compare equal.
  for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 7 + i / 251);
  PutLe32(block.data(), 17);
  ASSERT_TRUE(host.Send(9, block));  // 134 reports
  EXPECT_TRUE(host.Silent());        // never acknowledged
  // The instrument keeps the block exactly as sent and returns it unchanged for the next command
  // 8.
  EXPECT_EQ(instrument.StoredLayoutBlock(), block);

  ASSERT_TRUE(host.Send(8, {0x20}));
  auto back = host.Receive();
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->checksumOk);
  EXPECT_EQ(back->payload, block);
}

TEST_F(VirtualInstrumentTest, CorruptChecksumSwitchSpoilsEveryFrameUntilCleared) {
  instrument.SetCorruptChecksum(true);
  ASSERT_TRUE(host.Send(15, {1, 2, 3, 4}));
  auto bad = host.Receive();
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->command, 17u);
  EXPECT_FALSE(bad->checksumOk);
  ASSERT_TRUE(host.Send(5, {0x20, 0x20}));
  // The default selection is accessory 0, so the read yields its frames, each with a spoiled
  // checksum.
  for (size_t i = 0; i < ExpectedReadFrames(instrument.Accessories()[0]).size(); ++i) {
    auto f = host.Receive();
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->checksumOk) << "frame " << i;
  }
  instrument.SetCorruptChecksum(false);
  // Info accepts only a good checksum, so a non-empty result shows the switch is off again.
  EXPECT_FALSE(Info().empty());
}

TEST_F(VirtualInstrumentTest, DelayedRepliesAreNotReadyAtOnce) {
  // A minute is far longer than Silent waits, so the reply cannot arrive in time.
  instrument.SetReplyDelayMs(60000);
  ASSERT_TRUE(host.Send(15, {0, 0, 0, 0}));
  EXPECT_TRUE(host.Silent());
  instrument.SetReplyDelayMs(0);
  instrument.SetReadDelayMs(60000);
  ASSERT_TRUE(host.Send(5, {0x20, 0x20}));
  EXPECT_TRUE(host.Silent());
  // The read is counted when the request arrives, even though its frames are held back.
  EXPECT_EQ(instrument.ReadCount(), 1u);
}

TEST_F(VirtualInstrumentTest, MalformedOrUnansweredFramesGetNoReply) {
  auto frame = [](uint8_t cmd, std::vector<uint8_t> payload) {
    return EncodeHostFrame(cmd, payload, uint32_t(payload.size()));
  };
  // Overwrites the first byte of the first report, the report ID, which a frame must carry as 0.
  auto withReportId = [&](uint8_t id) {
    auto r = frame(15, {0, 0, 0, 0});
    r[0][0] = id;
    return r;
  };
  struct Case {
    const char *what;
    std::vector<HidOutputReport> reports;
  };
  std::vector<Case> cases = {
      {"short challenge", frame(15, {1, 2, 3})},
      {"read with other payload", frame(5, {0x20})},
      {"layout request with other payload", frame(8, {0x21})},
      {"layout block of the wrong size", frame(9, std::vector<uint8_t>(8523))},
      {"firmware end outside the update mode", frame(2, {0})},
      {"firmware block outside the update mode", frame(1, std::vector<uint8_t>(2060))},
      {"unknown command", frame(42, {1})},
      {"report ID 1", withReportId(1)},
      {"announced length over 200000", EncodeHostFrame(15, {0, 0, 0, 0}, 200001)},
      {"announced length 0xFFFFFFFF", EncodeHostFrame(8, {0x20}, 0xFFFFFFFF)},
      {"block store, never acknowledged", frame(9, std::vector<uint8_t>(8524))},
  };
  // The 0x55 at byte 1 and no header form a report that starts no frame.
  HidOutputReport stray{};
  stray[1] = 0x55;
  cases.push_back({"stray report", {stray}});
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The reports go out exactly as built, bypassing the host's own encoding.
    ASSERT_TRUE(host.SendRaw(c.reports));
    EXPECT_TRUE(host.Silent());
    // The instrument is not thrown off: the next good request is answered.
    EXPECT_EQ(Info().size(), 9u);
  }
  // None of the refused frames changed any state: there was no update mode, no read and no
  // restart.
  EXPECT_FALSE(instrument.InUpdateMode());
  EXPECT_EQ(instrument.ReadCount(), 0u);
  EXPECT_EQ(instrument.RestartCount(), 0u);
}

TEST_F(VirtualInstrumentTest, ConfigurationWhileTheHostWritesIsSafe) {
  // The host writes on its own thread while another one reconfigures and observes; run under the
  // thread sanitizer this shows any unguarded state.
  constexpr size_t kReads = 50;
  std::thread writer([&] {
    // Send's result is ignored here; the reply count checked after the join shows whether every
    // read arrived.
    for (size_t i = 0; i < kReads; ++i) host.Send(5, {0x20, 0x20});
  });
  size_t observed = 0;
  for (size_t i = 0; i < 200; ++i) {
    instrument.SelectAccessory(i % 5);
    instrument.SetReplyDelayMs(0);
    EXPECT_EQ(instrument.Accessories().size(), 5u);
    // The read count seen mid-run can never exceed the reads sent.
    observed = std::max(observed, instrument.ReadCount());
  }
  writer.join();
  EXPECT_LE(observed, kReads);
  size_t results = 0;
  // Drains every frame already queued; each read must have produced exactly one result (command
  // 4).
  while (auto f = host.Receive(0)) {
    EXPECT_TRUE(f->checksumOk);
    if (f->command == 4) ++results;
  }
  EXPECT_EQ(results, kReads);
}

// Builds a firmware image as the host does: firmware from 0x4000 to end, length and checksum in
// its header.
std::vector<uint8_t> MakeImage(size_t end) {
  std::vector<uint8_t> image(kFlashSize, 0);
  for (size_t i = kFirmwareStart; i < end; ++i) image[i] = uint8_t(i * 31 + (i >> 9));
  PutLe32(&image[0x4200], uint32_t(end - kFirmwareStart));
  // The checksum word is zero while summing, just as the instrument counts it as 0.
  PutLe32(&image[0x4204], 0);
  uint32_t sum = 0;
  // The sum runs over whole words; for end 0x5636, the last word at 0x5634 takes two image bytes
  // and two zero bytes.
  for (size_t o = kFirmwareStart; o < end; o += 4) sum += Le32(&image[o]);
  PutLe32(&image[0x4204], sum);
  return image;
}

std::vector<uint8_t> MaskedBlock(const std::vector<uint8_t> &image, size_t offset, size_t end, uint32_t key,
                                 uint32_t serial) {
  std::vector<uint8_t> b(2060);
  PutLe32(&b[0], uint32_t(0x08000000 + offset));
  // Progress in percent: for end 0x5636 and offset 0x5000 it is 4096 * 100 / 5686 = 72.
  PutLe32(&b[4], uint32_t((offset - 0x4000) * 100 / (end - 0x4000)));
  PutLe32(&b[8], key);
  // A block always carries a whole 2048-byte page, masked word by word as (word ^ key) + serial.
  for (size_t i = 0; i < 2048; i += 4) PutLe32(&b[12 + i], (Le32(&image[offset + i]) ^ key) + serial);
  return b;
}

class FirmwareUpdateTest : public VirtualInstrumentTest {
 protected:
  void SetUp() override {
    // Set before the base SetUp plugs the instrument, so that every restart in the test is short.
    instrument.SetRestartMs(5);
    VirtualInstrumentTest::SetUp();
  }

  // Waits until the handle is dead (the instrument left the bus), then reopens the instrument.
  void ExpectRestart() {
    HidReportData r;
    // Reads until ReadOnce reports a failure, that is, until the instrument has left the bus.
    while (host.ReadOnce(r, 5000) > 0) {
    }
    ASSERT_TRUE(host.Open());
  }

  // Enters the update mode and transfers the image, masking with maskSerial.
  void Update(const std::vector<uint8_t> &image, size_t end, uint32_t maskSerial) {
    // Command 3 from the running firmware restarts the instrument into the update mode.
    ASSERT_TRUE(host.Send(3, {0}));
    ExpectRestart();
    ASSERT_TRUE(instrument.InUpdateMode());
    EXPECT_EQ(Info()[8], 0u) << "checksum 0 in the update mode";
    // A block before the update has begun with command 3 is not written.
    ASSERT_TRUE(host.Send(1, MaskedBlock(image, 0x4000, end, 1, maskSerial)));
    EXPECT_EQ(instrument.FirmwareBlocksWritten(), 0u);
    // Command 3 in the update mode begins the update; it is recorded twice as 3x2.
    ASSERT_TRUE(host.Send(3, {0}));
    ASSERT_TRUE(host.Send(3, {0}));
    // The boot loader's own pages are refused.
    ASSERT_TRUE(host.Send(1, MaskedBlock(image, 0x3800, end, 7, maskSerial)));
    EXPECT_EQ(instrument.FirmwareBlocksWritten(), 0u);
    // The key differs from block to block: 0x9E3779B9 * offset, truncated to 32 bits.
    for (size_t offset = 0x4000; offset < end; offset += 0x800)
      ASSERT_TRUE(host.Send(1, MaskedBlock(image, offset, end, uint32_t(0x9E3779B9 * offset), maskSerial)));
    EXPECT_TRUE(host.Silent());
    // Command 2 ends the update and restarts the instrument into the new firmware.
    ASSERT_TRUE(host.Send(2, {0}));
    ExpectRestart();
  }
};

TEST_F(FirmwareUpdateTest, NewFirmwareRunsAndReportsItsChecksum) {
  // Pages at 0x4000, 0x4800 and 0x5000 give three blocks.
  const size_t end = 0x5636;  // three pages, the last one partly used
  const auto image = MakeImage(end);
  const uint32_t oldChecksum = Info()[8];
  Update(image, end, instrument.Identity().serialNumber);
  EXPECT_EQ(instrument.FirmwareBlocksWritten(), 3u);
  EXPECT_FALSE(instrument.InUpdateMode());
  const uint32_t newChecksum = Le32(&image[0x4204]);
  EXPECT_NE(newChecksum, oldChecksum);
  EXPECT_EQ(Info()[8], newChecksum);
  const auto flash = instrument.FlashImage();
  // The whole last page up to 0x5800 matches, including the zeros past end, because every block
  // carries a full page.
  EXPECT_TRUE(std::equal(image.begin() + 0x4000, image.begin() + 0x5800, flash.begin() + 0x4000));
  EXPECT_EQ(flash[0x5800], kErasedByte);
  // One restart enters the update mode and one leaves it.
  EXPECT_EQ(instrument.RestartCount(), 2u);
  // Every frame is recorded, the refused ones too, with the restarts between them.
  EXPECT_EQ(VirtualInstrument::CommandSequence(instrument.ReceivedFrames()), "15 3 | 15 1 3x2 1x4 2 | 15");
}

TEST_F(FirmwareUpdateTest, WronglyMaskedFirmwareLeavesItInTheUpdateMode) {
  const size_t end = 0x4800;
  // Masking with the serial plus one unmasks every word wrongly, so the checksum cannot match.
  Update(MakeImage(end), end, instrument.Identity().serialNumber + 1);
  EXPECT_TRUE(instrument.InUpdateMode());
  EXPECT_EQ(Info()[8], 0u);
  // Unplugging does not get it out of the update mode either.
  instrument.Unplug();
  instrument.Plug();
  ASSERT_TRUE(host.Open());
  EXPECT_EQ(Info()[8], 0u);
}

}  // namespace
}  // namespace qm::instrument

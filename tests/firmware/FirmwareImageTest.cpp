#include "firmware/FirmwareImage.h"

#include <gtest/gtest.h>

#include "FirmwareTestSupport.h"
#include "firmware/SampleFirmware.h"
#include "instrument/InstrumentFlash.h"

namespace qm {
namespace {

using test::Ext;
using test::Record;

constexpr char kEnd[] = ":00000001FF\r\n";
const ImageKey kKey{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC};

uint8_t Pattern(uint32_t offset) {
  return static_cast<uint8_t>(offset * 13 + 7);
}

uint32_t WordAt(std::span<const uint8_t> bytes, size_t offset) {
  return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16 |
         uint32_t(bytes[offset + 3]) << 24;
}

// ARM firmware from image offset 0x4000 up to `end` (Pattern bytes), plus a byte of the boot
// loader's area that must stay where it is.
std::string ArmHex(uint32_t end = 0x10000) {
  std::string text = Ext(0x0800) + "\r\n" + Record(0, 0x0100, {0xAA}) + "\r\n";
  for (uint32_t a = 0x4000; a < end; a += 16) {
    std::vector<uint8_t> data;
    for (uint32_t i = 0; i < 16; ++i) data.push_back(Pattern(a + i));
    text += Record(0, static_cast<uint16_t>(a), data) + "\r\n";
  }
  return text + kEnd;
}

const std::string kMiniHex = Record(0, 0x0100, {1, 2, 3, 4, 5, 6, 7, 8}) + "\r\n" + kEnd;

TEST(BuildFirmwareImage, HeaderChecksumAndMaskedMiniMcu) {
  const auto image = BuildFirmwareImage(ArmHex(), kMiniHex, kKey);
  ASSERT_TRUE(image.has_value());
  const std::vector<uint8_t> &bytes = image->bytes;
  ASSERT_EQ(bytes.size(), 0x80000u);
  EXPECT_EQ(image->end, 0x10000u);
  EXPECT_EQ(image->blockCount, 24u);
  EXPECT_EQ(bytes[0x100], 0xAA);
  EXPECT_EQ(bytes[0x4000], Pattern(0x4000));
  EXPECT_EQ(bytes[0xFFFF], Pattern(0xFFFF));
  EXPECT_EQ(bytes[0x10000], 0);  // zeroed beyond E
  EXPECT_EQ(WordAt(bytes, 0x4200), 0xC000u);

  // The MiniMCU image: 0xFF where its text names no byte, its data at 0x100, every 16-bit word i
  // XOR-ed with key word i mod 6.
  for (uint32_t i = 0; i < kMiniMcuImageSize; ++i) {
    const uint8_t raw = (i >= 0x100 && i < 0x108) ? static_cast<uint8_t>(i - 0x100 + 1) : 0xFF;
    const uint32_t keyWord = (i / 2) % 6;
    ASSERT_EQ(bytes[0x8000 + i], raw ^ kKey[2 * keyWord + i % 2]) << i;
  }

  // The checksum: all words from 0x4000 below E, with the checksum word itself (which the text
  // filled with Pattern bytes) taken as 0.
  uint32_t sum = 0;
  for (size_t offset = 0x4000; offset < 0x10000; offset += 4)
    if (offset != 0x4204) sum += WordAt(bytes, offset);
  EXPECT_EQ(image->checksum, sum);
  EXPECT_EQ(WordAt(bytes, 0x4204), sum);
}

// The sum stops below E. With an ARM text that ends exactly where the masked MiniMCU image
// starts, the word at E is that image's (never 0), so summing it too would show.
TEST(BuildFirmwareImage, ChecksumLeavesOutTheWordAtTheImageEnd) {
  const auto image = BuildFirmwareImage(ArmHex(0x8000), kMiniHex, kKey);
  ASSERT_TRUE(image.has_value());
  const std::vector<uint8_t> &bytes = image->bytes;
  ASSERT_EQ(image->end, 0x8000u);
  ASSERT_NE(WordAt(bytes, 0x8000), 0u);
  EXPECT_EQ(image->blockCount, 8u);
  uint32_t sum = 0;
  for (size_t offset = 0x4000; offset < 0x8000; offset += 4)
    if (offset != 0x4204) sum += WordAt(bytes, offset);
  EXPECT_EQ(image->checksum, sum);
}

TEST(BuildFirmwareImage, ReportsWhichTextFailedAndWhy) {
  const std::string arm = ArmHex();
  const std::string badLine = Record(0, 0x0010, {1, 2}).substr(0, 13) + "00\r\n";  // wrong check byte
  struct Case {
    const char *what;
    std::string arm, mini;
    FirmwarePart part;
    uint32_t line;
    const char *reason;
  };
  const std::vector<Case> cases = {
      {"MiniMCU check byte", arm, badLine + kMiniHex, FirmwarePart::kMiniMcu, 1, "checksum"},
      {"MiniMCU is loaded first", "x", "y", FirmwarePart::kMiniMcu, 1, "missing ':'"},
      {"ARM without end record", Ext(0x0800) + "\r\n" + Record(0, 0x4000, {1}) + "\r\n", kMiniHex,
       FirmwarePart::kArm, 3, "no end record"},
      {"ARM lower-case digit", ":020000040800f2\r\n" + std::string(kEnd), kMiniHex, FirmwarePart::kArm, 1,
       "bad hex digit"},
      {"ARM with nothing above 0x4000", Ext(0x0800) + "\r\n" + Record(0, 0x3FFF, {1}) + "\r\n" + kEnd,
       kMiniHex, FirmwarePart::kArm, 0, "no firmware data at or above 0x08004000"},
  };
  for (const Case &c : cases) {
    FirmwareBuildError error;
    const auto image = BuildFirmwareImage(c.arm, c.mini, kKey, &error);
    EXPECT_FALSE(image.has_value()) << c.what;
    EXPECT_EQ(error.part, c.part) << c.what;
    EXPECT_EQ(error.hex.line, c.line) << c.what;
    EXPECT_EQ(error.hex.reason, c.reason) << c.what;
  }
}

TEST(MakeFirmwareBlock, AddressProgressAndKeyOfEachBlock) {
  const auto image = BuildFirmwareImage(ArmHex(), kMiniHex, kKey);
  ASSERT_TRUE(image.has_value());
  const std::vector<uint32_t> progress{0,  4,  8,  12, 16, 20, 25, 29, 33, 37, 41, 45,
                                       50, 54, 58, 62, 66, 70, 75, 79, 83, 87, 91, 95};
  for (uint32_t k = 0; k < image->blockCount; ++k) {
    const uint32_t offset = 0x4000 + k * 0x800;
    const FirmwareBlock block = MakeFirmwareBlock(image->bytes, image->end, offset, 0xA5A5A5A5 + k, 7);
    EXPECT_EQ(WordAt(block, 0), 0x08000000 + offset);
    EXPECT_EQ(WordAt(block, 4), progress[k]) << k;
    EXPECT_EQ(WordAt(block, 8), 0xA5A5A5A5 + k);
  }
}

TEST(MakeFirmwareBlock, EdgesOfTheImage) {
  // The divisor E - 0x4000 is 0: progress 0, no fault.
  std::vector<uint8_t> small(0x4010, 0x01);
  FirmwareBlock block = MakeFirmwareBlock(small, 0x4000, 0x4000, 0, 0);
  EXPECT_EQ(WordAt(block, 4), 0u);
  // Words past the image are sent as 0: (0 XOR key) + serial.
  block = MakeFirmwareBlock(small, 0x4010, 0x4000, 0xF0F0F0F0, 0x20);
  EXPECT_EQ(WordAt(block, 12), (0x01010101u ^ 0xF0F0F0F0u) + 0x20u);
  EXPECT_EQ(WordAt(block, 12 + 4 * 4), 0xF0F0F0F0u + 0x20u);
  EXPECT_EQ(WordAt(block, kFirmwareBlockPayloadSize - 4), 0xF0F0F0F0u + 0x20u);
  // The serial number is added modulo 2^32.
  block = MakeFirmwareBlock(small, 0x4010, 0x4000, 0xFFFFFFFF, 0xFFFFFFFF);
  EXPECT_EQ(WordAt(block, 12), (0x01010101u ^ 0xFFFFFFFFu) + 0xFFFFFFFFu);
}

// The instrument, given every block of a full-size image, holds the image's firmware and finds
// its checksum sound.
TEST(MakeFirmwareBlock, TheInstrumentRestoresTheImage) {
  const SampleFirmwareHex hex = MakeSampleFirmwareHex(7);
  const auto image = BuildFirmwareImage(hex.arm, hex.miniMcu, kKey);
  ASSERT_TRUE(image.has_value());
  ASSERT_EQ(image->end, 0x78800u);
  ASSERT_EQ(image->blockCount, 233u);

  std::vector<uint8_t> flash = instrument::FactoryFlashImage();
  instrument::EraseFirmwareArea(flash);
  const uint32_t serialNumber = 0x9ABCDEF0;
  BlockKeyGenerator keys(1);
  for (uint32_t offset = kArmFirmwareStart; offset < image->end; offset += kFirmwareBlockStep) {
    const FirmwareBlock block =
        MakeFirmwareBlock(image->bytes, image->end, offset, keys.Next(offset * 3), serialNumber);
    ASSERT_TRUE(instrument::WriteFirmwareBlock(flash, block, serialNumber)) << offset;
  }
  EXPECT_TRUE(
      std::equal(image->bytes.begin() + 0x4000, image->bytes.begin() + image->end, flash.begin() + 0x4000));
  EXPECT_TRUE(instrument::FirmwareValid(flash));
  EXPECT_EQ(instrument::ComputeFirmwareChecksum(flash), image->checksum);
}

TEST(BlockKeyGenerator, RandomBelow2To31Minus1PlusTheTick) {
  BlockKeyGenerator a(42), b(42), c(43);
  bool differs = false;
  for (int i = 0; i < 1000; ++i) {
    const uint32_t key = a.Next(0);
    EXPECT_GE(key, 1u);
    EXPECT_LT(key, 0x7FFFFFFFu);
    EXPECT_EQ(b.Next(1000) - 1000, key);
    differs |= c.Next(0) != key;
  }
  EXPECT_TRUE(differs);
  // The sum wraps modulo 2^32.
  BlockKeyGenerator d(5), e(5);
  EXPECT_EQ(d.Next(0xFFFFFFFF), e.Next(0) - 1);
}

}  // namespace
}  // namespace qm

#include "firmware/SampleFirmware.h"

#include <gtest/gtest.h>

#include "firmware/HexImage.h"

namespace qm {
namespace {

TEST(SampleFirmware, SameSeedSameTextsOtherSeedOtherTexts) {
  const SampleFirmwareHex a = MakeSampleFirmwareHex(1), b = MakeSampleFirmwareHex(1),
                          c = MakeSampleFirmwareHex(2);
  EXPECT_EQ(a.arm, b.arm);
  EXPECT_EQ(a.miniMcu, b.miniMcu);
  EXPECT_NE(a.arm, c.arm);
  EXPECT_NE(a.miniMcu, c.miniMcu);
}

// The texts are what an embedded tool chain writes: 16 data bytes per record, CR LF, an
// extended-address record at the start and at every 64 KiB, the end record last; and they load
// back to the bytes they were made from.
TEST(SampleFirmware, TextsLoadBackToTheirImages) {
  const SampleFirmwareHex hex = MakeSampleFirmwareHex(3);
  std::vector<uint8_t> arm(0x80000, 0);
  ASSERT_EQ(LoadHexImage(arm, 0x08000000, hex.arm), 0x78800u);
  const std::vector<uint8_t> expected = SampleArmFirmware(3);
  ASSERT_EQ(expected.size(), 0x74800u);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), arm.begin() + 0x4000));

  std::vector<uint8_t> mini(2048, 0);
  const uint32_t miniEnd = LoadHexImage(mini, 0, hex.miniMcu);
  EXPECT_GE(miniEnd, 1536u);
  EXPECT_LE(miniEnd, 2048u);
  const std::vector<uint8_t> miniBytes = SampleMiniMcuFirmware(3);
  EXPECT_TRUE(std::equal(miniBytes.begin(), miniBytes.end(), mini.begin()));

  size_t dataRecords = 0, extRecords = 0, lines = 0;
  for (size_t pos = 0; pos < hex.arm.size();) {
    const size_t eol = hex.arm.find("\r\n", pos);
    ASSERT_NE(eol, std::string::npos);
    const std::string line = hex.arm.substr(pos, eol - pos);
    ++lines;
    if (line.rfind(":10", 0) == 0 && line.substr(7, 2) == "00") ++dataRecords;
    if (line.rfind(":02000004", 0) == 0) ++extRecords;
    pos = eol + 2;
  }
  EXPECT_EQ(dataRecords, 0x74800u / 16);
  EXPECT_EQ(extRecords, 8u);  // 0x0800 .. 0x0807
  EXPECT_EQ(lines, dataRecords + extRecords + 1);
  EXPECT_TRUE(hex.arm.ends_with("\r\n:00000001FF\r\n"));
}

TEST(EncodeIntelHex, SplitsRecordsAt64KiBBoundaries) {
  std::vector<uint8_t> bytes(20);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i + 1);
  const std::string text = EncodeIntelHex(bytes, 0x0800FFF8);
  EXPECT_EQ(text,
            ":020000040800F2\r\n"
            ":08FFF8000102030405060708DD\r\n"
            ":020000040801F1\r\n"
            ":0C000000090A0B0C0D0E0F101112131446\r\n"
            ":00000001FF\r\n");
}

}  // namespace
}  // namespace qm

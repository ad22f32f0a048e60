/*
 * Checks the instrument-information helpers, first alone and then through a link.
 * InstrumentInfoText formats the serial, hardware, Bios and firmware words per language.
 * MaskInfoWord and UnmaskInfoWord hide each word under a challenge and a constant that can come
 * from the options file, and StatusFor maps a connection state to text and colour. The last test
 * plays the instrument on a virtual HID device, answering the info request with masked words that
 * RequestInstrumentInfo must unmask.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "link/Commands.h"
#include "link/ConnectionStatus.h"
#include "link/InstrumentInfoExchange.h"
#include "platform/IniFile.h"
#include "platform/VirtualHidBackend.h"

namespace qm {
namespace {

InstrumentInfo SampleInfo() {
  InstrumentInfo info;
  // Word 1 is the serial, 5 the hardware version, 6 the Bios version and 7 the firmware date; the
  // other words do not appear in the text.
  info.words = {0, 1234, 0x11111111, 0x22222222, 0x33333333, 102, 5, 20180515, 0xABCDEF01};
  return info;
}

TEST(InstrumentInfoText, AllThreeLanguages) {
  const InstrumentInfo info = SampleInfo();
  // The serial is zero-padded to ten digits, 102 becomes 1.02, 5 becomes 0.05 and 20180515 becomes
  // 2018.05.15.
  EXPECT_EQ(InstrumentInfoText(info, 0),
            "        序 列 号: 0000001234\n\n        硬件版本: 1.02\n\n        Bios版本: 0.05\n\n"
            "        固件日期: 2018.05.15\n");
  EXPECT_EQ(InstrumentInfoText(info, 1),
            "        序 列 號: 0000001234\n\n        硬體版本: 1.02\n\n        Bios版本: 0.05\n\n"
            "        韌體版本: 2018.05.15\n");
  EXPECT_EQ(InstrumentInfoText(info, 2),
            "Serial No. 0000001234\n Hardware: 1.02\n     Bios: 0.05\n Firmware: 2018.05.15");
  // A language index past 2 gives an empty string.
  EXPECT_EQ(InstrumentInfoText(info, 3), "");
  EXPECT_EQ(InstrumentInfoText(InstrumentInfo{}, 2),
            "Serial No. 0000000000\n Hardware: 0.00\n     Bios: 0.00\n Firmware: 0.00.00");
}

TEST(InstrumentInfoMask, RoundTripAndChallengeZero) {
  // With challenge 0, masking adds the constant (1234 + K); the loop checks that unmasking inverts
  // masking, including for challenge 0 and all-ones values.
  EXPECT_EQ(MaskInfoWord(1234, 0, kDefaultInfoMaskConstant), 1234 + kDefaultInfoMaskConstant);
  for (uint32_t challenge : {0u, 1u, 0xFFFFFFFFu, 0x12345678u})
    for (uint32_t value : {0u, 7u, 0xFFFFFFFFu})
      EXPECT_EQ(UnmaskInfoWord(MaskInfoWord(value, challenge, 99), challenge, 99), value);
}

TEST(InstrumentInfoMask, ConstantFromTheOptionsFile) {
  EXPECT_EQ(InfoMaskConstantSetting(IniFile::FromBytes("[Options]\r\nSkin=3\r\n")), kDefaultInfoMaskConstant);
  EXPECT_EQ(InfoMaskConstantSetting(IniFile::FromBytes("[Instrument]\r\nInfoMaskConstant=0x12345678\r\n")),
            0x12345678u);
  // Section and key names are matched without regard to case.
  EXPECT_EQ(InfoMaskConstantSetting(IniFile::FromBytes("[instrument]\r\ninfomaskconstant=0xF0000001\r\n")),
            0xF0000001u);
}

TEST(ConnectionStatusText, StatesAndLanguages) {
  EXPECT_EQ(StatusFor(ConnectionState::Connected, 0).text, "仪器已连接");
  EXPECT_EQ(StatusFor(ConnectionState::Connected, 0).rgb, kStatusGreen);
  EXPECT_EQ(StatusFor(ConnectionState::NotConnected, 2).text, "仪器未连接");
  EXPECT_EQ(StatusFor(ConnectionState::Occupied, 0).text, "仪器已被占用");
  EXPECT_EQ(StatusFor(ConnectionState::Occupied, 2).text, "Device already in using");
  EXPECT_EQ(StatusFor(ConnectionState::Occupied, 1).rgb, kStatusRed);
}

// The device answers command 15 with the masked words of `info`.
TEST(RequestInstrumentInfo, RestoresTheWordsOrFailsWithoutAnInstrument) {
  VirtualHidBackend backend;
  auto device =
      std::make_shared<VirtualHidDevice>(HidDeviceInfo{"", kInstrumentVendorId, kInstrumentProductId, 65});
  const InstrumentInfo info = SampleInfo();
  const uint32_t k = 0x0BADF00D;
  device->SetOutputHandler([&](const HidOutputReport &r) {
    if (r[1] != 0xAA || r[9] != cmd::kInfoRequest) return;
    // The challenge is the first four payload bytes of the request, read little-endian from offset
    // 10.
    const uint32_t challenge =
        uint32_t(r[10]) | uint32_t(r[11]) << 8 | uint32_t(r[12]) << 16 | uint32_t(r[13]) << 24;
    HidReportData header{}, body{};
    uint32_t sum = 0;
    for (size_t w = 0; w < 9; ++w) {
      const uint32_t v = MaskInfoWord(info.words[w], challenge, k);
      for (int b = 0; b < 4; ++b) sum += body[4 * w + b] = uint8_t(v >> (8 * b));
    }
    const uint32_t fields[3] = {36, sum, cmd::kInfoReply};
    for (int i = 0; i < 4; ++i) header[i] = 0xAA, header[4 + i] = 0x55;
    for (int f = 0; f < 3; ++f)
      for (int b = 0; b < 4; ++b) header[8 + 4 * f + b] = uint8_t(fields[f] >> (8 * b));
    // The reply is a 36-byte frame of nine masked words with their byte sum, in the input-header
    // layout the assembler checks.
    device->SendInputReport(header);
    device->SendInputReport(body);
  });
  InstrumentLink link(backend, "QM738-info-test-" + std::to_string(::getpid()));
  // Before any instrument is plugged in, the request fails.
  EXPECT_FALSE(RequestInstrumentInfo(link, k));
  backend.Plug(device);
  ASSERT_EQ(link.HidCtlDeviceChange(), ConnectionState::Connected);
  ASSERT_TRUE(RequestInstrumentInfo(link, k, 2000));
  EXPECT_EQ(link.instrumentInfo.words, info.words);
}

}  // namespace
}  // namespace qm

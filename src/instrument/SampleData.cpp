/*
 * Builds the canned data the virtual instrument serves: accessory read results and the factory
 * print layout block. MakeChipRead turns one ChipRead description into a 1280-byte result: the
 * size field, the supply flag, four voltages, bit timings, the verdict and scheme bytes, and the
 * chip's answers to commands 0x70 to 0x7A at fixed offsets, three of them closed by a check byte.
 * It then records each command with its answer bytes copied back out of the result as traces, and
 * adds log lines. SampleAccessories returns three such reads, a silent read and a copy of the
 * first with an older size field.
 */
#include "instrument/SampleData.h"

#include <algorithm>
#include <bit>
#include <span>

#include "instrument/InstrumentFrames.h"
#include "platform/Gbk.h"

namespace qm::instrument {

namespace {

// Offsets of the read-result fields the instrument fills.
enum : size_t {
  kVccOn = 5,
  kVoltageHigh = 8,
  kVoltageFloating = 12,
  kVoltageLow = 16,
  kVoltageReverse = 20,
  kDataBitTimeA = 24,
  kStopBitTimeA = 28,
  kVerdict = 40,
  kIcScheme = 41,
  kSchemeCode = 42,
  // The answer slots follow one another without gaps: each offset plus its answer's size gives the
  // next offset, e.g. 49 + 6 = 55 for the 0x72 answer.
  kAnswer70 = 43,
  kAnswer7040 = 45,
  kAnswer70C0 = 47,
  kAnswer72 = 49,
  kAnswer74 = 55,
  kAnswer74E = 63,
  kAnswer76 = 71,
  kAnswer78 = 83,
  kAnswer7A = 105,
};
// Each text answer therefore takes 22 bytes, its command byte plus 21, e.g. 83 + 22 = 105.
constexpr size_t kAnswerTextRoom = 21;  // MSN and ASN text room after the answer's first byte
// Result offsets of the six start-bit timings, each written as a u16.
constexpr size_t kStartBitTimes[6] = {128, 160, 256, 384, 576, 928};

struct ChipRead {
  const char *name;
  uint8_t verdict, icScheme, schemeCode;
  std::array<uint8_t, 6> accessoryId;
  uint8_t vid, pid, ver, av;
  std::array<uint8_t, 6> idSn;
  const char *msn;
  const char *asn;
  // Signed values, written into the result as two's-complement u32.
  int32_t voltages[4];
  uint16_t dataBits[2], stopBits[2], startBits[6];
};

void PutBytes(std::array<uint8_t, kReadResultSize> &r, size_t offset, std::span<const uint8_t> bytes) {
  std::copy(bytes.begin(), bytes.end(), r.begin() + offset);
}

void PutText(std::array<uint8_t, kReadResultSize> &r, size_t offset, const char *text) {
  const std::string s(text);
  // At most 20 bytes are copied. Because the result starts zeroed, at least the last byte of the
  // slot stays 0 as a terminator. The 17-character ASN fills bytes 106..122 and leaves 123..126
  // zero.
  std::copy_n(s.begin(), std::min(s.size(), kAnswerTextRoom - 1), r.begin() + offset);
}

// A simple check byte for the made-up chip answers.
uint8_t Crc(std::span<const uint8_t> bytes) {
  uint8_t c = 0;
  // Rotate left by one bit, then XOR the next byte. For {0x74, 0x01}: 0 gives 0x74, then 0x74
  // rotates to 0xE8, and 0xE8 ^ 0x01 = 0xE9.
  for (uint8_t b : bytes) c = uint8_t((c << 1 | c >> 7) ^ b);
  return c;
}

Accessory MakeChipRead(const ChipRead &c) {
  Accessory a;
  a.name = c.name;
  auto &r = a.result;
  // 0x0500 = 1280, written to bytes 0..1 of the result.
  StoreU16(r, 0, kReadResultRecordSize);
  r[kVccOn] = 1;
  const size_t voltageOffsets[4] = {kVoltageHigh, kVoltageFloating, kVoltageLow, kVoltageReverse};
  // For example, -200 is stored as 0xFFFFFF38.
  for (size_t i = 0; i < 4; ++i) StoreU32(r, voltageOffsets[i], uint32_t(c.voltages[i]));
  StoreU16(r, kDataBitTimeA, c.dataBits[0]);
  StoreU16(r, kDataBitTimeA + 2, c.dataBits[1]);
  StoreU16(r, kStopBitTimeA, c.stopBits[0]);
  StoreU16(r, kStopBitTimeA + 2, c.stopBits[1]);
  for (size_t i = 0; i < 6; ++i) StoreU16(r, kStartBitTimes[i], c.startBits[i]);
  r[kVerdict] = c.verdict;
  r[kIcScheme] = c.icScheme;
  r[kSchemeCode] = c.schemeCode;

  // The second byte carries the scheme, e.g. scheme 3 gives 0x13.
  const uint8_t a70[2] = {0x70, uint8_t(0x10 | c.icScheme)};
  const uint8_t a7040[2] = {0x40, 0x01};
  const uint8_t a70C0[2] = {0xC0, 0x02};
  const uint8_t a72[6] = {0x72, 0x00, 0x03, c.verdict, 0x5A, 0xA5};
  uint8_t a74[8] = {0x74};
  std::copy(c.accessoryId.begin(), c.accessoryId.end(), a74 + 1);
  // The check byte covers the first 7 bytes and fills the 8th.
  a74[7] = Crc({a74, 7});
  uint8_t a74E[8] = {0x74, 0x45, 0x00, 0x10, 0x20, 0x30, 0x40, 0};
  a74E[7] = Crc({a74E, 7});
  uint8_t a76[12] = {0x76, c.vid, c.pid, c.ver, c.av};
  std::copy(c.idSn.begin(), c.idSn.end(), a76 + 5);
  a76[11] = Crc({a76, 11});
  PutBytes(r, kAnswer70, a70);
  PutBytes(r, kAnswer7040, a7040);
  PutBytes(r, kAnswer70C0, a70C0);
  PutBytes(r, kAnswer72, a72);
  PutBytes(r, kAnswer74, a74);
  PutBytes(r, kAnswer74E, a74E);
  PutBytes(r, kAnswer76, a76);
  r[kAnswer78] = 0x78;
  PutText(r, kAnswer78 + 1, c.msn);
  r[kAnswer7A] = '{';
  PutText(r, kAnswer7A + 1, c.asn);

  // The chip traffic: one command out, its answer back.
  auto trace = [&](std::vector<uint8_t> sent, size_t offset, size_t size) {
    a.tracesSent.push_back(std::move(sent));
    a.tracesReceived.emplace_back(r.begin() + offset, r.begin() + offset + size);
  };
  trace({0x70}, kAnswer70, 2);
  trace({0x70, 0x40}, kAnswer7040, 2);
  trace({0x70, 0xC0}, kAnswer70C0, 2);
  trace({0x72}, kAnswer72, 6);
  trace({0x74}, kAnswer74, 8);
  trace({0x74, 0x45}, kAnswer74E, 8);
  trace({0x76}, kAnswer76, 12);
  trace({0x78}, kAnswer78, 22);
  trace({0x7A}, kAnswer7A, 22);
  // The first two lines are converted to GBK. The ASN line is plain ASCII, which GBK keeps byte
  // for byte.
  a.logLines = {GbkFromUtf8("开始读码"), GbkFromUtf8("芯片应答正常"), "ASN: " + std::string(c.asn)};
  return a;
}

}  // namespace

std::vector<Accessory> SampleAccessories() {
  std::vector<Accessory> list;
  list.push_back(MakeChipRead({"原装 C48 数据线",
                               1,
                               3,
                               0x00,
                               {0x01, 0x3C, 0x48, 0x00, 0x27, 0x11},
                               0x05,
                               0xAC,
                               0x12,
                               0x01,
                               {0x4C, 0x9A, 0x03, 0x71, 0xE2, 0x58},
                               "C4H72530AHQF1K",
                               "DQ57253HJ0QF1KPAT",
                               {3298, 1652, 14, -200},
                               {52, 104},
                               {208, 211},
                               {26, 27, 26, 25, 26, 27}}));
  list.push_back(MakeChipRead({"山寨 C10B 数据线",
                               2,
                               6,
                               0x1F,
                               {0x01, 0x10, 0x0B, 0x00, 0x00, 0x01},
                               0x05,
                               0xAC,
                               0x10,
                               0x01,
                               {0x00, 0x00, 0x00, 0x00, 0x12, 0x34},
                               "FCD8341PZ7G",
                               "FCD83410PZ7G2HNAK",
                               {3105, 1890, 95, -640},
                               {61, 118},
                               {240, 236},
                               {31, 30, 33, 29, 31, 30}}));
  list.push_back(MakeChipRead({"台湾 N58 数据线",
                               3,
                               7,
                               0x05,
                               {0x01, 0x58, 0x4E, 0x00, 0x09, 0x62},
                               0x05,
                               0xAC,
                               0x11,
                               0x02,
                               {0x5A, 0x17, 0x00, 0x3E, 0x81, 0x0C},
                               "F4Y9261R1MQ",
                               "F4Y92618R1MQ5CXAW",
                               {3270, 1701, 22, -310},
                               {54, 107},
                               {215, 214},
                               {27, 27, 28, 26, 27, 28}}));

  // Nothing answered: the supply is on, the chip stays silent, the verdict is "not read".
  Accessory unread;
  // Like the other names, this one stays UTF-8 for the panel.
  unread.name = "未读（无芯片应答）";
  // The verdict, scheme and answer bytes all stay zero from the value-initialized result. Three
  // 0x70 traces are sent and none received, so a read emits three sent-trace frames with no
  // received traces.
  StoreU16(unread.result, 0, kReadResultRecordSize);
  unread.result[kVccOn] = 1;
  StoreU32(unread.result, kVoltageHigh, 3301);
  StoreU32(unread.result, kVoltageFloating, 3301);
  StoreU32(unread.result, kVoltageLow, 0);
  // -12 is stored as 0xFFFFFFF4.
  StoreU32(unread.result, kVoltageReverse, uint32_t(-12));
  unread.tracesSent = {{0x70}, {0x70}, {0x70}};
  unread.logLines = {GbkFromUtf8("开始读码"), GbkFromUtf8("芯片无应答")};
  list.push_back(std::move(unread));

  // An older firmware's record: same layout, but the size field says 0x0400.
  Accessory old = list.front();
  old.name = "旧固件记录（大小 0x0400）";
  StoreU16(old.result, 0, 0x0400);
  list.push_back(std::move(old));
  return list;
}

std::vector<uint8_t> FactoryLayoutBlock() {
  // Every byte a record does not set stays zero, including record bytes 0..1 and the gaps between
  // fields.
  std::vector<uint8_t> block(kPrintLayoutBlockSize, 0);
  struct Layout {
    std::string name;
    int8_t printer, getCodeMode;
    bool barcode;
    float barcodeLeft, barcodeTop, barcodeHeight;
    int8_t barcodeRotation;
    int32_t narrow, wide;
    bool string;
    float stringLeft, stringTop;
    int8_t font;
    const char *fontName;
    int8_t stringRotation, hZoom, vZoom;
    std::string memo;
  };
  auto put = [&block](size_t index, const Layout &l) {
    // Record i starts at 4 + i * 284. Record 29 starts at 8240 and ends at 8524, the block's size.
    std::span<uint8_t> rec(block.data() + 4 + index * kPrintLayoutSize, kPrintLayoutSize);
    auto text = [&rec](size_t offset, size_t room, const std::string &s) {
      // At most room - 1 bytes are copied, so each text keeps a zero terminator. The name takes
      // bytes 2..52, the font name 93..143 and the memo 180..280.
      std::copy_n(s.begin(), std::min(s.size(), room - 1), rec.begin() + offset);
    };
    // Stores the float's bit pattern as a little-endian u32.
    auto f32 = [&rec](size_t offset, float v) { StoreU32(rec, offset, std::bit_cast<uint32_t>(v)); };
    text(2, 51, l.name);
    rec[53] = uint8_t(l.printer);
    rec[54] = uint8_t(l.getCodeMode);
    rec[55] = l.barcode ? 1 : 0;
    f32(56, l.barcodeLeft);
    f32(60, l.barcodeTop);
    f32(64, l.barcodeHeight);
    rec[68] = uint8_t(l.barcodeRotation);
    StoreU32(rec, 72, uint32_t(l.narrow));
    StoreU32(rec, 76, uint32_t(l.wide));
    rec[80] = l.string ? 1 : 0;
    f32(84, l.stringLeft);
    f32(88, l.stringTop);
    rec[92] = uint8_t(l.font);
    text(93, 51, l.fontName);
    rec[144] = uint8_t(l.stringRotation);
    rec[145] = uint8_t(l.hZoom);
    rec[146] = uint8_t(l.vZoom);
    text(180, 101, l.memo);
  };
  StoreU32(block, 0, 0);  // layout 0 in use
  put(0, {GbkFromUtf8("标准 40x15 全部17位"), 0, 0, true, 3.0f, 1.5f, 8.0f, 0, 2, 4, true, 3.0f, 10.5f, 0, "",
          0, 0, 0, GbkFromUtf8("出厂默认版式")});
  put(1, {GbkFromUtf8("300点 前11位+倒数第2位"), 1, 1, true, 4.5f, 2.0f, 7.5f, 0, 3, 6, true, 4.5f, 10.0f, 1,
          "", 0, 1, 1, GbkFromUtf8("C168/300s 使用")});
  put(2, {GbkFromUtf8("仅字符 中文字体"), 0, 0, false, 0.0f, 0.0f, 0.0f, 0, 2, 4, true, 2.0f, 4.0f, 5, "", 0,
          1, 1, GbkFromUtf8("不打印条码")});
  put(3, {GbkFromUtf8("竖排 90度 下载字体"), 0, 0, true, 20.0f, 2.0f, 10.0f, 1, 2, 5, true, 34.0f, 2.0f, 6,
          "SIMHEI", 1, 0, 0, GbkFromUtf8("下载字体A 为黑体")});
  // Records 4..29 share a GBK prefix followed by i + 1, so record 4 is named with 5. Their memo is
  // empty.
  for (size_t i = 4; i < kPrintLayoutCount; ++i)
    put(i, {GbkFromUtf8("版式") + std::to_string(i + 1), 0, 0, true, 3.0f, 1.5f, 8.0f, 0, 2, 4, true, 3.0f,
            10.5f, 0, "", 0, 0, 0, ""});
  return block;
}

}  // namespace qm::instrument

#pragma once
// The record of one accessory read (payload of command 4, content of ".TRF738" result files) and
// its decoding into the nine result fields and the seventeen engineering lines.
//
// All texts are GBK bytes. Every accessor reads at a fixed offset inside the 1280-byte array and
// is checked against the record's size at compile time; the MSN and ASN texts end at the first NUL
// or at the end of their 22-byte answers, whichever comes first, and show control bytes as '?'.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qm {

inline constexpr size_t kReadResultSize = 1280;
inline constexpr uint16_t kReadResultRecordSize = 0x0500;

struct ReadResult {
  std::array<uint8_t, kReadResultSize> bytes{};

  // A record from received or stored bytes: the first 1280 bytes are taken, missing bytes are zero.
  static ReadResult FromBytes(std::span<const uint8_t> data);

  uint16_t recordSize() const { return U16(0); }
  bool vccOn() const { return bytes[5] != 0; }
  int32_t voltageHigh() const { return I32(8); }
  int32_t voltageFloating() const { return I32(12); }
  int32_t voltageLow() const { return I32(16); }
  int32_t voltageReverse() const { return I32(20); }
  uint16_t dataBitTimeA() const { return U16(24); }
  uint16_t dataBitTimeB() const { return U16(26); }
  uint16_t stopBitTimeA() const { return U16(28); }
  uint16_t stopBitTimeB() const { return U16(30); }
  uint8_t verdict() const { return bytes[40]; }
  uint8_t icScheme() const { return bytes[41]; }
  uint8_t schemeCode() const { return bytes[42]; }

  // The chip answers, shown raw as CMD70 to CMD7A.
  std::span<const uint8_t, 2> answer70() const { return At<43, 2>(); }
  std::span<const uint8_t, 2> answer7040() const { return At<45, 2>(); }
  std::span<const uint8_t, 2> answer70C0() const { return At<47, 2>(); }
  std::span<const uint8_t, 6> answer72() const { return At<49, 6>(); }
  std::span<const uint8_t, 8> answer74() const { return At<55, 8>(); }
  std::span<const uint8_t, 8> answer74E() const { return At<63, 8>(); }
  std::span<const uint8_t, 12> answer76() const { return At<71, 12>(); }
  std::span<const uint8_t, 22> answer78() const { return At<83, 22>(); }
  std::span<const uint8_t, 22> answer7A() const { return At<105, 22>(); }

  // Parts of the answers.
  std::span<const uint8_t, 6> accessoryId() const { return At<56, 6>(); }  // answer74 bytes 1..6
  uint8_t vid() const { return bytes[72]; }
  uint8_t pid() const { return bytes[73]; }
  uint8_t ver() const { return bytes[74]; }
  uint8_t av() const { return bytes[75]; }
  std::span<const uint8_t, 6> idSn() const { return At<76, 6>(); }  // answer76 bytes 5..10
  std::string msn() const { return TextIn(answer78().subspan<1>()); }
  std::string asn() const { return TextIn(answer7A().subspan<1>()); }
  // A live read carries a serial number when the first two bytes of answer7A are both non-zero.
  bool hasAsn() const { return bytes[105] != 0 && bytes[106] != 0; }

  std::array<uint16_t, 6> startBitTimes() const {
    return {U16(128), U16(160), U16(256), U16(384), U16(576), U16(928)};
  }

 private:
  template <size_t Offset, size_t Count>
  std::span<const uint8_t, Count> At() const {
    static_assert(Offset + Count <= kReadResultSize);
    return std::span<const uint8_t, Count>(bytes.data() + Offset, Count);
  }
  uint16_t U16(size_t offset) const {
    return static_cast<uint16_t>(bytes.at(offset) | (bytes.at(offset + 1) << 8));
  }
  int32_t I32(size_t offset) const {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes.at(offset + i)) << (8 * i);
    return static_cast<int32_t>(v);
  }
  // The bytes up to the first NUL, or all of them when there is none; control bytes become '?'.
  static std::string TextIn(std::span<const uint8_t> field);
};

// For each byte two upper-case hexadecimal digits followed by one blank ("12 AB "); empty for none.
std::string HexBytes(std::span<const uint8_t> bytes);

// The chip verdict as shown in the "IC方案：" field, for example 原装C48 or 山寨C10B-1F (GBK).
std::string ChipVerdictText(uint8_t verdict, uint8_t icScheme, uint8_t schemeCode);

// The first 11 characters of the ASN followed by its 16th: ABCDEFGHIJKLMNOPQ gives ABCDEFGHIJKP.
// An ASN of 11 to 15 characters gives its first 11; a shorter one is taken whole.
std::string ShortSerial(std::string_view asn);

// The nine result fields in the order the window fills them: Edit8, Edit1 to Edit7, Edit9.
enum ResultField : size_t {
  kFieldAccessoryId,  // Edit8
  kFieldVid,          // Edit1
  kFieldPid,          // Edit2
  kFieldVer,          // Edit3
  kFieldAv,           // Edit4
  kFieldIdSn,         // Edit5
  kFieldMsn,          // Edit6
  kFieldAsn,          // Edit7
  kFieldIcScheme,     // Edit9
  kResultFieldCount
};
using ResultFields = std::array<std::string, kResultFieldCount>;

// The labels the window shows beside the fields, in ResultField order. UTF-8: they only ever go
// to the screen or to a terminal.
inline constexpr std::array<std::string_view, kResultFieldCount> kResultFieldLabels = {
    "配件ID：", "VID：", "PID:", "VER：", "AV：", "ID-SN:", "MSN:", "ASN：", "IC方案："};

inline constexpr size_t kEngineeringLineCount = 17;
using EngineeringLines = std::array<std::string, kEngineeringLineCount>;

struct DecodedReadResult {
  ResultFields fields;
  EngineeringLines engineeringLines;  // "CMD70  :" ... "开始位时间：", appended to the log as they are
};

// The fields and engineering lines of one record (GBK). Any bytes decode; nothing is validated.
DecodedReadResult DecodeReadResult(const ReadResult &record);

// What "复制序列号到剪贴板" puts on the clipboard after a decode: the first 11 characters of the ASN
// followed by "A" when answer7A starts with "{" and an ASN follows, otherwise empty text (which
// still overwrites the clipboard).
std::string CopyAsnClipboardText(const ReadResult &record);

}  // namespace qm

/*
 * Decodes the fixed-layout read record into the texts the window shows. Received bytes become a
 * record through FromBytes. DecodeReadResult then formats the accessors' values with the
 * hexadecimal helpers, ChipVerdictText and Chinese labels that are converted to GBK once, on first
 * use, and kept in a function-local static. ShortSerial and CopyAsnClipboardText derive short
 * forms of the ASN from the same record.
 */
#include "reading/ReadResult.h"

#include <algorithm>

#include "platform/Gbk.h"

namespace qm {

namespace {

// The Chinese texts of the decoder, converted to GBK once.
struct DecoderTexts {
  std::array<std::string, 4> verdicts{GbkFromUtf8("未读"), GbkFromUtf8("原装"), GbkFromUtf8("山寨"),
                                      GbkFromUtf8("台湾")};
  std::string vccOn = GbkFromUtf8(" 开通VCC：");
  std::string yes = GbkFromUtf8("是");
  std::string no = GbkFromUtf8("否");
  std::string voltageHigh = GbkFromUtf8("接高电压：");
  std::string voltageFloating = GbkFromUtf8("浮空电压：");
  std::string voltageLow = GbkFromUtf8("接低电压：");
  std::string voltageReverse = GbkFromUtf8("反向电压：");
  std::string stopBitTime = GbkFromUtf8("停止位时间：");
  std::string dataBitTime = GbkFromUtf8("数据位时间：");
  std::string startBitTime = GbkFromUtf8("开始位时间：");
};

const DecoderTexts &Texts() {
  // Built on the first call, with the language's thread-safe static initialization, so each GBK
  // conversion runs once per program run.
  static const DecoderTexts texts;
  return texts;
}

// IC scheme names by code; codes without a name (0, 4, 11 and up) add nothing.
constexpr std::array<const char *, 11> kIcSchemes = {"",     "OTH", "E75",       "C48", "",   "C10",
                                                     "C10B", "N58", "C100/C101", "C52", "C91"};

std::string HexByte(uint8_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // High nibble first: 0x1F gives "1F".
  return {kDigits[value >> 4], kDigits[value & 0x0F]};
}

}  // namespace

ReadResult ReadResult::FromBytes(std::span<const uint8_t> data) {
  ReadResult record;
  // Shorter data, such as an empty rawRecord, leaves the rest of the value-initialized array zero;
  // longer data is cut at 1280 bytes.
  const size_t n = std::min(data.size(), kReadResultSize);
  std::copy_n(data.begin(), n, record.bytes.begin());
  return record;
}

std::string ReadResult::TextIn(std::span<const uint8_t> field) {
  const auto end = std::find(field.begin(), field.end(), uint8_t{0});
  std::string text(field.begin(), end);
  // A serial number is one line of the day's files and of the label: a control byte (a CR or LF
  // from a faulty chip) would split it, so it shows as '?'. GBK trail bytes are never below 0x40.
  for (char &c : text)
    if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) c = '?';
  return text;
}

std::string HexBytes(std::span<const uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size() * 3);
  for (const uint8_t b : bytes) {
    text += HexByte(b);
    text += ' ';
  }
  return text;
}

std::string ChipVerdictText(uint8_t verdict, uint8_t icScheme, uint8_t schemeCode) {
  const DecoderTexts &t = Texts();
  // Verdict 0 and codes above 3 give the first text alone, with no scheme name or code.
  if (verdict < 1 || verdict > 3) return t.verdicts[0];
  std::string text = t.verdicts[verdict];
  // Example: verdict 2, icScheme 6 and schemeCode 0x1F give verdicts[2] + "C10B" + "-1F"; verdict
  // 1 gets no code suffix, and codes past the table add no name.
  if (icScheme < kIcSchemes.size()) text += kIcSchemes[icScheme];
  if (verdict == 2 || verdict == 3) {
    text += '-';
    text += HexByte(schemeCode);
  }
  return text;
}

std::string ShortSerial(std::string_view asn) {
  // substr clamps to the view's length, so a short ASN comes back whole; asn[15] is read only when
  // it exists.
  std::string shortSerial(asn.substr(0, 11));
  if (asn.size() >= 16) shortSerial += asn[15];
  return shortSerial;
}

DecodedReadResult DecodeReadResult(const ReadResult &r) {
  const DecoderTexts &t = Texts();
  DecodedReadResult d;

  d.fields[kFieldAccessoryId] = HexBytes(r.accessoryId());
  d.fields[kFieldVid] = HexByte(r.vid());
  d.fields[kFieldPid] = HexByte(r.pid());
  d.fields[kFieldVer] = HexByte(r.ver());
  d.fields[kFieldAv] = HexByte(r.av());
  d.fields[kFieldIdSn] = HexBytes(r.idSn());
  d.fields[kFieldMsn] = r.msn();
  d.fields[kFieldAsn] = r.asn();
  d.fields[kFieldIcScheme] = ChipVerdictText(r.verdict(), r.icScheme(), r.schemeCode());

  std::string startBits;
  for (const uint16_t time : r.startBitTimes()) {
    // Blanks go only between values, with none at the end, unlike HexBytes: times 1 to 6 give "1 2
    // 3 4 5 6".
    if (!startBits.empty()) startBits += ' ';
    startBits += std::to_string(time);
  }
  // The array is aggregate-initialized, so the lines must stay exactly seventeen: a missing one
  // would be left empty without error, and an extra one would not compile.
  d.engineeringLines = {
      "CMD70  :" + HexBytes(r.answer70()),
      "CMD7040:" + HexBytes(r.answer7040()),
      "CMD70C0:" + HexBytes(r.answer70C0()),
      "CMD72  :" + HexBytes(r.answer72()),
      "CMD74  :" + HexBytes(r.answer74()),
      "CMD74E :" + HexBytes(r.answer74E()),
      "CMD76  :" + HexBytes(r.answer76()),
      "CMD78  :" + HexBytes(r.answer78()),
      "CMD7A  :" + HexBytes(r.answer7A()),
      t.vccOn + (r.vccOn() ? t.yes : t.no),
      t.voltageHigh + std::to_string(r.voltageHigh()),
      t.voltageFloating + std::to_string(r.voltageFloating()),
      t.voltageLow + std::to_string(r.voltageLow()),
      t.voltageReverse + std::to_string(r.voltageReverse()),
      // Stop-bit times come before data-bit times, though the record holds them the other way round.
      t.stopBitTime + std::to_string(r.stopBitTimeA()) + " - " + std::to_string(r.stopBitTimeB()),
      t.dataBitTime + std::to_string(r.dataBitTimeA()) + " - " + std::to_string(r.dataBitTimeB()),
      t.startBitTime + startBits,
  };
  return d;
}

std::string CopyAsnClipboardText(const ReadResult &record) {
  // Byte 105 is answer7A's first byte and byte 106 the ASN text's first, so an empty ASN gives
  // empty text; ASN "ABCDEFGHIJKLMNOPQ" gives "ABCDEFGHIJKA".
  if (record.bytes[105] != '{' || record.bytes[106] == 0) return {};
  return record.asn().substr(0, 11) + "A";
}

}  // namespace qm

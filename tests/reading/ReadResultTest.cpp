/*
 * Checks how a raw read-result record becomes display text: DecodeReadResult's fields and numbered
 * engineering lines, the chip verdict table, hex and short-serial formatting, the ASN clipboard
 * text, FromBytes sizing and the log trimming rule. Records are built by patching bytes at fixed
 * offsets with RecordBuilder. The decoder's GBK output goes through Utf8 before each comparison,
 * so expectations are written as UTF-8 literals.
 */
#include <gtest/gtest.h>

#include <functional>

#include "ReadingTestSupport.h"
#include "reading/EngineeringLog.h"
#include "reading/ReadResult.h"

namespace {

using qm::ReadResult;
using qmtest::RecordBuilder;
using qmtest::Utf8;

// One expected text: a field (by ResultField) or an engineering line (by its number, 1 to 17).
struct Expect {
  // Chooses where the index points: into DecodedReadResult::fields when true, into
  // engineeringLines when false.
  bool isField;
  size_t index;
  const char *utf8;
};
Expect Field(qm::ResultField f, const char *utf8) {
  return {true, f, utf8};
}
// Expectations number lines from 1, but the index counts from 0, so Line(10, ...) checks
// engineeringLines[9].
Expect Line(size_t number, const char *utf8) {
  return {false, number - 1, utf8};
}

// Only the texts listed in expect are compared; every other field and line of the case goes
// unchecked.
struct DecodeCase {
  const char *name;
  std::function<void(RecordBuilder &)> build;
  std::vector<Expect> expect;
};

TEST(DecodeReadResultTest, FieldsAndLinesOfSmallRecords) {
  const std::vector<DecodeCase> cases = {
      {"all zero",
       [](RecordBuilder &b) {
         // Overwriting the two bytes set by the builder's constructor leaves a record of only
         // zeros, and verdict 0 gives the unread text, as in the ChipVerdictText table.
         b.Put(0, {0, 0});
       },
       {Field(qm::kFieldAccessoryId, "00 00 00 00 00 00 "), Field(qm::kFieldVid, "00"),
        Field(qm::kFieldPid, "00"), Field(qm::kFieldVer, "00"), Field(qm::kFieldAv, "00"),
        Field(qm::kFieldIdSn, "00 00 00 00 00 00 "), Field(qm::kFieldMsn, ""), Field(qm::kFieldAsn, ""),
        Field(qm::kFieldIcScheme, "未读"), Line(1, "CMD70  :00 00 "),
        Line(9, "CMD7A  :00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "),
        Line(10, " 开通VCC：否"), Line(11, "接高电压：0"), Line(15, "停止位时间：0 - 0"),
        Line(17, "开始位时间：0 0 0 0 0 0")}},
      {"a typical read",
       [](RecordBuilder &b) {
         b.Put(5, {1})
             .Put(40, {1, 3, 0x77})
             .Put(43, {0x12, 0x34, 0xAB, 0xCD, 0x01, 0x02})
             .Put(49, {1, 2, 3, 4, 5, 6})
             .Put(55, {0xF0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xF7})
             .Put(63, {0, 1, 2, 3, 4, 5, 6, 0xEE})
             .Put(71, {0xA0, 0x05, 0xAC, 0x01, 0x0A, 0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x01, 0xA1})
             .Put(83, {0x7B})
             .Text(84, "MSN-7")
             .Asn("ABCDEFGHIJKLMNOPQ");
       },
       {Field(qm::kFieldAccessoryId, "11 22 33 44 55 66 "), Field(qm::kFieldVid, "05"),
        Field(qm::kFieldPid, "AC"), Field(qm::kFieldVer, "01"), Field(qm::kFieldAv, "0A"),
        Field(qm::kFieldIdSn, "DE AD BE EF 00 01 "), Field(qm::kFieldMsn, "MSN-7"),
        Field(qm::kFieldAsn, "ABCDEFGHIJKLMNOPQ"), Field(qm::kFieldIcScheme, "原装C48"),
        Line(1, "CMD70  :12 34 "), Line(2, "CMD7040:AB CD "), Line(3, "CMD70C0:01 02 "),
        Line(4, "CMD72  :01 02 03 04 05 06 "), Line(5, "CMD74  :F0 11 22 33 44 55 66 F7 "),
        Line(6, "CMD74E :00 01 02 03 04 05 06 EE "), Line(7, "CMD76  :A0 05 AC 01 0A DE AD BE EF 00 01 A1 "),
        Line(8, "CMD78  :7B 4D 53 4E 2D 37 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "),
        Line(9, "CMD7A  :7B 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 51 00 00 00 00 "),
        Line(10, " 开通VCC：是")}},
      {"signed voltages, unsigned times, stop bits before data bits",
       [](RecordBuilder &b) {
         b.Put(8, {0x38, 0xFF, 0xFF, 0xFF})  // -200
             .Put(12, {0xE8, 0x03, 0, 0})    // 1000
             .Put(16, {0, 0, 0, 0x80})       // INT32_MIN
             .Put(20, {0xFF, 0xFF, 0xFF, 0x7F})
             .Put(24, {1, 0, 2, 0})        // data bits 1, 2
             .Put(28, {0xFF, 0xFF, 7, 0})  // stop bits 65535, 7
             .Put(128, {1, 0})
             .Put(160, {2, 0})
             .Put(256, {3, 0})
             .Put(384, {0x10, 0x27})
             .Put(576, {5, 0})
             .Put(928, {0xFF, 0xFF});
       },
       {Line(11, "接高电压：-200"), Line(12, "浮空电压：1000"), Line(13, "接低电压：-2147483648"),
        Line(14, "反向电压：2147483647"), Line(15, "停止位时间：65535 - 7"), Line(16, "数据位时间：1 - 2"),
        Line(17, "开始位时间：1 2 3 10000 5 65535")}},
      {"MSN and ASN without NUL end at their answers",
       [](RecordBuilder &b) {
         // The MSN fills 84 to 104 and the ASN fills 106 to 126, with no NUL in either, so each
         // text stops at the end of its own span and the 'X' at 127 stays out of the ASN.
         b.Put(83, {0x7B}).Text(84, "MMMMMMMMMMMMMMMMMMMMM").Asn("AAAAAAAAAAAAAAAAAAAAA").Put(127, {'X'});
       },
       {Field(qm::kFieldMsn, "MMMMMMMMMMMMMMMMMMMMM"), Field(qm::kFieldAsn, "AAAAAAAAAAAAAAAAAAAAA")}},
      {"ASN shown even without the brace",
       [](RecordBuilder &b) { b.Text(105, "#SERIAL"); },
       {Field(qm::kFieldAsn, "SERIAL")}},
      {"knock-off with a scheme that has no name",
       [](RecordBuilder &b) {
         // Scheme 4 has no name, so the text is the verdict word, a dash and the scheme code in
         // two hex digits.
         b.Put(40, {2, 4, 0x0A});
       },
       {Field(qm::kFieldIcScheme, "山寨-0A")}},
  };

  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    RecordBuilder builder;
    c.build(builder);
    const qm::DecodedReadResult d = qm::DecodeReadResult(builder.record);
    for (const auto &e : c.expect) {
      const std::string &actual = e.isField ? d.fields[e.index] : d.engineeringLines[e.index];
      EXPECT_EQ(Utf8(actual), e.utf8) << (e.isField ? "field " : "line ") << e.index;
    }
  }
}

// Compared without Utf8, so this checks the encoding of the output itself.
TEST(DecodeReadResultTest, ChineseTextsAreGbk) {
  // The decoder's texts are GBK bytes, not UTF-8: 未读 is CE B4 B6 C1.
  EXPECT_EQ(qm::ChipVerdictText(0, 0, 0), "\xCE\xB4\xB6\xC1");
}

// Verdicts other than 1, 2 and 3 give the unread text whatever the scheme. Verdict 1 never shows
// the code and drops to the bare word for schemes 11 and 255. Verdicts 2 and 3 always append a
// dash and the code in uppercase hex, even 00.
TEST(ChipVerdictTextTest, Table) {
  struct Case {
    uint8_t verdict, icScheme, schemeCode;
    const char *utf8;
  };
  const Case cases[] = {
      {1, 3, 0x55, "原装C48"},  {2, 6, 0x1F, "山寨C10B-1F"}, {3, 0, 0x05, "台湾-05"},
      {0, 2, 0, "未读"},        {7, 2, 0, "未读"},           {255, 1, 0xFF, "未读"},
      {1, 1, 0, "原装OTH"},     {1, 2, 0, "原装E75"},        {1, 5, 0, "原装C10"},
      {1, 7, 0, "原装N58"},     {1, 8, 0, "原装C100/C101"},  {1, 9, 0, "原装C52"},
      {1, 10, 0xAB, "原装C91"}, {1, 11, 0, "原装"},          {1, 255, 0, "原装"},
      {2, 4, 0x0A, "山寨-0A"},  {3, 255, 0xFF, "台湾-FF"},   {3, 10, 0x00, "台湾C91-00"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Utf8(qm::ChipVerdictText(c.verdict, c.icScheme, c.schemeCode)), c.utf8)
        << int(c.verdict) << "," << int(c.icScheme) << "," << int(c.schemeCode);
  }
}

TEST(HexBytesTest, TwoDigitsAndABlankPerByte) {
  const uint8_t bytes[] = {0x12, 0xAB, 0x00, 0xFF};
  EXPECT_EQ(qm::HexBytes(std::span(bytes, 2)), "12 AB ");
  EXPECT_EQ(qm::HexBytes(bytes), "12 AB 00 FF ");
  EXPECT_EQ(qm::HexBytes({}), "");
}

// A serial of 11 or fewer characters is kept whole, and 15 characters give just the first 11.
// Serials of 16 and 21 characters both give the first 11 plus their 16th character, P.
TEST(ShortSerialTest, Table) {
  const std::pair<const char *, const char *> cases[] = {
      {"ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKP"},
      {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKP"},
      {"ABCDEFGHIJKLMNO", "ABCDEFGHIJK"},
      {"ABCDEFGHIJK", "ABCDEFGHIJK"},
      {"ABCDE", "ABCDE"},
      {"", ""},
      {"ABCDEFGHIJKLMNOPQRSTU", "ABCDEFGHIJKP"},
  };
  for (const auto &[asn, expected] : cases) EXPECT_EQ(qm::ShortSerial(asn), expected) << asn;
}

// The copied text is the first 11 characters of the serial, or fewer, followed by 'A'. It is empty
// unless offset 105 holds '{' and a serial follows it.
TEST(CopyAsnClipboardTextTest, Table) {
  struct Case {
    const char *name;
    std::function<void(RecordBuilder &)> build;
    const char *expected;
  };
  const Case cases[] = {
      {"17 characters", [](RecordBuilder &b) { b.Asn("ABCDEFGHIJKLMNOPQ"); }, "ABCDEFGHIJKA"},
      {"shorter than 11", [](RecordBuilder &b) { b.Asn("ABCDE"); }, "ABCDEA"},
      {"no brace", [](RecordBuilder &b) { b.Text(105, "XABCDEFGHIJKLMNOPQ"); }, ""},
      {"brace without serial", [](RecordBuilder &b) { b.Put(105, {'{'}); }, ""},
      {"all zero", [](RecordBuilder &) {}, ""},
  };
  for (const auto &c : cases) {
    RecordBuilder b;
    c.build(b);
    EXPECT_EQ(qm::CopyAsnClipboardText(b.record), c.expected) << c.name;
  }
}

// FromBytes zero-fills after a short input and drops bytes past index 1279 of a long one; an empty
// input leaves recordSize() at 0.
TEST(ReadResultTest, FromBytesPadsShortAndCutsLongInput) {
  std::vector<uint8_t> shortInput(100, 0xAA);
  const ReadResult fromShort = ReadResult::FromBytes(shortInput);
  EXPECT_EQ(fromShort.bytes[99], 0xAA);
  EXPECT_EQ(fromShort.bytes[100], 0x00);
  EXPECT_EQ(fromShort.bytes[1279], 0x00);

  std::vector<uint8_t> longInput(2000, 0xBB);
  EXPECT_EQ(ReadResult::FromBytes(longInput).bytes[1279], 0xBB);
  EXPECT_EQ(ReadResult::FromBytes({}).recordSize(), 0);
}

// Only the lines above 500 before the append are dropped, so at most 501 lines stand after it; 518
// drops 18.
TEST(EngineeringLogTest, AddLogLineKeepsAtMost500OlderLines) {
  EXPECT_EQ(qm::LinesToDropBeforeAppend(0), 0u);
  EXPECT_EQ(qm::LinesToDropBeforeAppend(500), 0u);   // 501 lines after the append
  EXPECT_EQ(qm::LinesToDropBeforeAppend(501), 1u);   // back to 501
  EXPECT_EQ(qm::LinesToDropBeforeAppend(518), 18u);  // after the decoder's 17 lines
}

}  // namespace

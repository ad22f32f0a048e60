// The layout record and block at byte level, the GBK-safe text cut and the number texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "layouts/LayoutMessages.h"
#include "layouts/LayoutNumbers.h"
#include "layouts/PrintLayout.h"
#include "platform/Gbk.h"

namespace qm {
namespace {

// Builds a little-endian unsigned 32-bit value from four bytes, so stored floats and integers can
// be compared with their bit patterns.
uint32_t Le32At(const PrintLayout &l, size_t offset) {
  return l.bytes[offset] | l.bytes[offset + 1] << 8 | l.bytes[offset + 2] << 16 |
         uint32_t(l.bytes[offset + 3]) << 24;
}

// Each field gets a value of its own, which fixes the offsets of the record. One-byte fields sit
// at 53, 54, 55, 68, 80, 92 and 144 to 146. Floats sit at 56, 60, 64, 84 and 88, and 32-bit
// integers at 72 and 76. Texts start at 2, 93 and 180. All multi-byte values are little-endian.
TEST(PrintLayoutRecord, EveryFieldSitsAtItsOffset) {
  PrintLayout l;
  l.SetName("N");
  l.SetPrinter(1);
  l.SetGetCodeMode(-1);
  l.SetPrintBarcode(true);
  l.SetBarcodeLeftMargin(1.5f);
  l.SetBarcodeTopMargin(2.5f);
  l.SetBarcodeHeight(-3.0f);
  l.SetBarcodeRotation(3);
  l.SetBarcodeNarrowDot(0x01020304);
  l.SetBarcodeWideDot(-2);
  l.SetPrintString(true);
  l.SetStringLeftMargin(4.0f);
  l.SetStringTopMargin(0.1f);
  l.SetFont(12);
  l.SetFontName("F");
  l.SetStringRotation(2);
  l.SetHorizontalZoomIn(23);
  l.SetVerticalZoomIn(-128);
  l.SetMemo("M");

  EXPECT_EQ(l.bytes[2], 'N');
  EXPECT_EQ(l.bytes[53], 1);
  EXPECT_EQ(l.bytes[54], 0xFF);
  EXPECT_EQ(l.bytes[55], 1);
  EXPECT_EQ(Le32At(l, 56), 0x3FC00000u);  // 1.5f
  EXPECT_EQ(Le32At(l, 60), 0x40200000u);  // 2.5f
  EXPECT_EQ(Le32At(l, 64), 0xC0400000u);  // -3.0f
  EXPECT_EQ(l.bytes[68], 3);
  // 0x01020304 is stored as 04 03 02 01, so byte 72 holds the low byte and byte 75 the high byte.
  EXPECT_EQ(l.bytes[72], 0x04);
  EXPECT_EQ(l.bytes[75], 0x01);
  EXPECT_EQ(Le32At(l, 76), 0xFFFFFFFEu);
  EXPECT_EQ(l.bytes[80], 1);
  EXPECT_EQ(Le32At(l, 84), 0x40800000u);  // 4.0f
  EXPECT_EQ(Le32At(l, 88), 0x3DCCCCCDu);  // 0.1f
  EXPECT_EQ(l.bytes[92], 12);
  EXPECT_EQ(l.bytes[93], 'F');
  EXPECT_EQ(l.bytes[144], 2);
  EXPECT_EQ(l.bytes[145], 23);
  // -128 in one byte is 0x80.
  EXPECT_EQ(l.bytes[146], 0x80);
  EXPECT_EQ(l.bytes[180], 'M');
  // Reserved bytes stay zero.
  for (size_t i : {0, 1, 69, 70, 71, 81, 82, 83, 147, 179, 281, 282, 283}) EXPECT_EQ(l.bytes[i], 0) << i;

  // And the getters read the same bytes back.
  EXPECT_EQ(l.Name(), "N");
  EXPECT_EQ(l.GetCodeMode(), -1);
  EXPECT_EQ(l.BarcodeHeight(), -3.0f);
  EXPECT_EQ(l.BarcodeNarrowDot(), 0x01020304);
  EXPECT_EQ(l.BarcodeWideDot(), -2);
  EXPECT_EQ(l.StringTopMargin(), 0.1f);
  EXPECT_EQ(l.VerticalZoomIn(), -128);
  EXPECT_EQ(l.FontName(), "F");
  EXPECT_EQ(l.Memo(), "M");
}

// With no NUL, each getter stops at the end of its field. Name and font name give 51 bytes and the
// memo gives 101, so each width includes a byte for the terminator.
TEST(PrintLayoutRecord, TextsStopAtTheirFieldEvenWithoutNul) {
  PrintLayout l;
  l.bytes.fill('x');  // no NUL anywhere
  EXPECT_EQ(l.Name(), std::string(51, 'x'));
  EXPECT_EQ(l.FontName(), std::string(51, 'x'));
  EXPECT_EQ(l.Memo(), std::string(101, 'x'));
  EXPECT_TRUE(l.PrintBarcode());  // any byte other than 0
}

// The fill of 0xEE shows which bytes the setters write. They keep at most the field width minus
// one, set the rest of the field to zero and stop at the field's end.
TEST(PrintLayoutRecord, TextSettersCutAndZeroFillTheField) {
  PrintLayout l;
  l.bytes.fill(0xEE);
  l.SetName(std::string(60, 'a'));
  EXPECT_EQ(l.Name(), std::string(50, 'a'));
  EXPECT_EQ(l.bytes[52], 0);
  EXPECT_EQ(l.bytes[53], 0xEE) << "the next field is untouched";
  l.SetName("ab");
  for (size_t i = 4; i <= 52; ++i) EXPECT_EQ(l.bytes[i], 0) << i;
  l.SetMemo(std::string(150, 'm'));
  EXPECT_EQ(l.Memo(), std::string(100, 'm'));
  EXPECT_EQ(l.bytes[280], 0);
  EXPECT_EQ(l.bytes[281], 0xEE);
  l.SetFontName(std::string(51, 'f'));
  EXPECT_EQ(l.FontName(), std::string(50, 'f'));
  // Byte 144 is the first byte after the font name field (93 to 143), so a 51-byte font name must
  // not reach it.
  EXPECT_EQ(l.bytes[144], 0xEE);

  // Emptying a name clears its first byte only.
  l.SetName("abc");
  // ClearName writes zero to byte 2 only, so the 'b' at byte 3 is still there.
  l.ClearName();
  EXPECT_EQ(l.Name(), "");
  EXPECT_EQ(l.bytes[3], 'b');
}

// CutGbkText keeps at most max bytes. A lead byte followed by a trail byte counts as one two-byte
// character, and a character that would cross the limit is dropped whole. A lead byte with no
// valid trail counts as a single byte. For example, "A" plus 24 characters takes 49 bytes, so the
// 25th is dropped.
TEST(PrintLayoutRecord, GbkCutNeverSplitsACharacter) {
  const std::string zhong = "\xD6\xD0";  // one GBK character
  std::string thirty;
  for (int i = 0; i < 30; ++i) thirty += zhong;
  struct Case {
    std::string text;
    size_t max;
    size_t kept;
  } cases[] = {
      {std::string(25, 'x'), 50, 25},
      {thirty, 50, 50},                              // 25 characters fit exactly
      {"A" + thirty, 50, 49},                        // the 25th would straddle byte 50: left out whole
      {std::string(49, 'a') + "\x81", 50, 50},       // a lone lead byte at the end is one byte
      {std::string(49, 'a') + "\x81\x7F", 50, 50},   // 0x7F is no trail byte: two single bytes
      {std::string(49, 'a') + zhong + "b", 50, 49},  // straddling pair dropped
      {std::string(48, 'a') + zhong + "b", 50, 50},  // ends exactly on the pair
      {std::string(99, 'm') + "\r\n", 100, 100},     // CR LF are single bytes
  };
  for (const Case &c : cases) EXPECT_EQ(CutGbkText(c.text, c.max).size(), c.kept) << c.text.size();

  // The setters use the same cut.
  PrintLayout l;
  // SetName uses the same cut: 49 bytes are kept, and byte 2 + 49 = 51 holds the NUL.
  l.SetName("A" + thirty);
  EXPECT_EQ(l.Name(), ("A" + thirty).substr(0, 49));
  EXPECT_EQ(l.bytes[51], 0);
}

// A block is a little-endian 32-bit CurrentLayout followed by 30 records of 284 bytes, so slot n
// starts at 4 + n * 284. FE FF FF FF reads as -2. raw is 10 bytes too long, to show that FromBytes
// copies only the block size.
TEST(PrintLayoutBlock, SlotsAndCurrentLayout) {
  std::vector<uint8_t> raw(kPrintLayoutBlockSize + 10);
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = uint8_t(i * 13 + i / 256);
  raw[0] = 0xFE, raw[1] = 0xFF, raw[2] = 0xFF, raw[3] = 0xFF;
  PrintLayoutBlock block = PrintLayoutBlock::FromBytes(raw);
  EXPECT_EQ(block.CurrentLayout(), -2);
  EXPECT_TRUE(std::equal(block.bytes.begin(), block.bytes.end(), raw.begin()));
  const PrintLayout slot7 = block.Layout(7);
  EXPECT_TRUE(std::equal(slot7.bytes.begin(), slot7.bytes.end(), raw.begin() + 4 + 7 * 284));
  EXPECT_EQ(block.Layout(30), PrintLayout{}) << "outside 0..29 reads as zero";

  PrintLayout marked;
  marked.bytes.fill(0x5A);
  const PrintLayoutBlock before = block;
  block.SetLayout(30, marked);
  EXPECT_EQ(block, before) << "outside 0..29 is never written";
  block.SetLayout(29, marked);
  EXPECT_EQ(block.Layout(29), marked);
  EXPECT_EQ(block.bytes[kPrintLayoutBlockSize - 1], 0x5A);
  block.SetCurrentLayout(29);
  EXPECT_EQ(block.bytes[0], 29);
  EXPECT_EQ(block.bytes[3], 0);

  // A short source leaves the rest zero.
  const PrintLayoutBlock shortBlock = PrintLayoutBlock::FromBytes(std::vector<uint8_t>(10, 1));
  EXPECT_EQ(shortBlock.bytes[9], 1);
  EXPECT_EQ(shortBlock.bytes[10], 0);
}

// Accepted: spaces or tabs around the number, a sign, one '.' or ',' with digits on at least one
// side, and an exponent. Rejected: thousands separators, hex, INF, NaN, a trailing CR, and
// overflow beyond double. Underflow gives zero with its sign kept.
TEST(LayoutNumbers, ParseDecimalNumber) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char *text;
    double value;  // NaN: not a number
  } cases[] = {
      {"1.26", 1.26}, {"1,26", 1.26}, {" -0.5 ", -0.5}, {"+3", 3},      {"300.9", 300.9}, {".5", 0.5},
      {"5.", 5},      {"1e2", 100},   {"1.5E-1", 0.15}, {"\t7\t", 7},   {"-0", -0.0},     {"1e-400", 0},
      {"", nan},      {" ", nan},     {"abc", nan},     {"1.2.3", nan}, {"1,2,3", nan},   {"1.2,3", nan},
      {"1 000", nan}, {"1e", nan},    {"e5", nan},      {"-", nan},     {".", nan},       {"INF", nan},
      {"nan", nan},   {"0x10", nan},  {"1e400", nan},   {"12a", nan},   {"1.0\r", nan},
  };
  for (const Case &c : cases) {
    const auto parsed = ParseDecimalNumber(c.text);
    if (std::isnan(c.value)) {
      EXPECT_FALSE(parsed) << '"' << c.text << '"';
    } else {
      ASSERT_TRUE(parsed) << '"' << c.text << '"';
      EXPECT_EQ(*parsed, c.value) << '"' << c.text << '"';
    }
  }
  EXPECT_TRUE(std::signbit(*ParseDecimalNumber("-1e-400")));
  // ParseMillimetres also narrows to float and rejects any value that becomes infinite.
  EXPECT_FALSE(ParseMillimetres("1e39")) << "beyond float32";
  EXPECT_EQ(ParseMillimetres("3.4028235677973362e38"), std::numeric_limits<float>::max()) << "rounds down";
  EXPECT_FALSE(ParseMillimetres("3.4028235677973366e38")) << "halfway to 2^128 rounds to infinity";
  EXPECT_EQ(ParseMillimetres("2.3"), 2.3f);
}

// Decimal text takes a sign and spaces. Hex takes "0x" or "$" and wraps into the signed range, so
// 0xFFFFFFFF gives -1. Decimal text outside the int32 range fails.
TEST(LayoutNumbers, ParseIntegerText) {
  struct Case {
    const char *text;
    std::optional<int32_t> value;
  } cases[] = {
      {"5", 5},
      {" -12 ", -12},
      {"+7", 7},
      {"0x1F", 31},
      {"$ff", 255},
      {"0xFFFFFFFF", -1},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"", std::nullopt},
      {"1.5", std::nullopt},
      {"abc", std::nullopt},
      {"0x", std::nullopt},
      {"1 2", std::nullopt},
  };
  for (const Case &c : cases) EXPECT_EQ(ParseIntegerText(c.text), c.value) << '"' << c.text << '"';
}

// Rounds half away from zero from the float's own value: 0.25f is exact and gives "0.3". A result
// that rounds to zero loses its sign. Values that are not finite print as INF, -INF and NAN.
TEST(LayoutNumbers, FormatOneDecimalRoundsHalfAwayFromZero) {
  struct Case {
    float value;
    const char *text;
  } cases[] = {
      {1.26f, "1.3"},
      {1.3f, "1.3"},
      {0.0f, "0.0"},
      {-0.0f, "0.0"},
      {0.04f, "0.0"},
      {-0.04f, "0.0"},
      {-0.5f, "-0.5"},
      {0.25f, "0.3"},
      {-0.25f, "-0.3"},
      {2.0f, "2.0"},
      {300.9f, "300.9"},
      {12345.67f, "12345.7"},
      {1e10f, "10000000000.0"},
      {std::numeric_limits<float>::infinity(), "INF"},
      {-std::numeric_limits<float>::infinity(), "-INF"},
      {std::numeric_limits<float>::quiet_NaN(), "NAN"},
  };
  for (const Case &c : cases) EXPECT_EQ(FormatOneDecimal(c.value), c.text) << c.value;
  // The largest float still reads back as itself.
  const float max = std::numeric_limits<float>::max();
  // FLT_MAX printed with one decimal still has all its integer digits, so parsing the text gives
  // FLT_MAX exactly.
  EXPECT_EQ(ParseMillimetres(FormatOneDecimal(max)), max);
}

// Prints 15 significant digits without trailing zeros. It uses E notation below 1e-4 and from 1e15
// up, as in "1E-5" and "1E15", and zero keeps its sign.
TEST(LayoutNumbers, FormatGeneral15) {
  struct Case {
    double value;
    const char *text;
  } cases[] = {
      {1.5, "1.5"},
      {2, "2"},
      {static_cast<double>(2.3f), "2.29999995231628"},
      {static_cast<double>(1.26f), "1.25999999046326"},
      {static_cast<double>(0.1f), "0.100000001490116"},
      {-7.25, "-7.25"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {0.000015, "1.5E-5"},
      {100000000000000.0, "100000000000000"},
      {1e15, "1E15"},
      {1234567890123456789.0, "1.23456789012346E18"},
      {0.0, "0"},
      {-0.0, "-0"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
  };
  for (const Case &c : cases) EXPECT_EQ(FormatGeneral15(c.value), c.text);

  // Every float written this way reads back as the same float (15 digits are enough for 24 bits).
  for (float f : {2.3f, 1.26f, 0.1f, 300.9f, -0.05f, 1e-7f, 3.4e38f, 1.17549435e-38f, 123456.789f,
                  std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                  std::numeric_limits<float>::denorm_min()})
    EXPECT_EQ(ParseMillimetres(FormatGeneral15(static_cast<double>(f))), f) << f;
}

// Every message exists as UTF-8 and as GBK bytes. Where a GBK converter exists, the converted
// UTF-8 text must equal the GBK constant; otherwise the test is skipped.
TEST(LayoutMessages, GbkBytesAreTheUtf8Texts) {
  if (!GbkAvailable()) GTEST_SKIP() << "this Qt has no GBK converter";
  EXPECT_EQ(GbkFromUtf8(kLayoutNotConnectedUtf8), kLayoutNotConnectedGbk);
  EXPECT_EQ(GbkFromUtf8(kLayoutReadFailedUtf8), kLayoutReadFailedGbk);
  EXPECT_EQ(GbkFromUtf8(kLayoutDownloadFailedUtf8), kLayoutDownloadFailedGbk);
  EXPECT_EQ(GbkFromUtf8(kBarcodeLeftMarginRangeUtf8), kBarcodeLeftMarginRangeGbk);
  EXPECT_EQ(GbkFromUtf8(kLayoutFileWrongTypeUtf8), kLayoutFileWrongTypeGbk);
  EXPECT_EQ(GbkFromUtf8(kLayoutFileUnknownVersionUtf8), kLayoutFileUnknownVersionGbk);
  EXPECT_EQ(GbkFromUtf8(kLayoutFileNewerVersionUtf8), kLayoutFileNewerVersionGbk);
}

}  // namespace
}  // namespace qm

// Record to window fields and back, and the range check.
#include <gtest/gtest.h>

#include "layouts/LayoutFields.h"
#include "layouts/LayoutMessages.h"

namespace qm {
namespace {

// Fields as a user might leave them: everything set, all values valid.
LayoutFields TypicalFields() {
  // Every field gets a value that CollectLayout accepts. A test can then change one field and
  // blame any failure or changed byte on that change alone. The name uses high bytes so that the
  // copy works on raw bytes, not characters.
  LayoutFields f;
  f.name = "\xB1\xEA\xD7\xBC 40x15";  // 标准 40x15
  f.printer = 1;
  f.getCodeMode = 0;
  f.printBarcode = true;
  f.barcodeLeftMargin = "3.0";
  f.barcodeTopMargin = "1.5";
  f.barcodeHeight = "8.0";
  f.barcodeRotation = 1;
  f.barcodeNarrowDot = "2";
  f.barcodeWideDot = "4";
  f.printString = false;
  f.stringLeftMargin = "3.0";
  f.stringTopMargin = "10.5";
  f.font = 6;
  f.fontName = "SIMHEI";
  f.stringRotation = 3;
  f.horizontalZoomIn = 23;
  f.verticalZoomIn = 0;
  // A memo with CR LF shows that line breaks pass through the collect unchanged and come back from
  // Memo().
  f.memo = "line 1\r\nline 2";
  return f;
}

// The helper uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions
// that return void. A failed collect is reported with its error text, and the caller still gets
// the layout.
PrintLayout Collected(const LayoutFields &f) {
  PrintLayout layout;
  std::string error;
  EXPECT_TRUE(CollectLayout(f, layout, error)) << error;
  return layout;
}

// The round trip is exact only because every margin in TypicalFields already has one decimal.
// ShowLayout writes millimetres with one decimal.
TEST(LayoutFields, CollectThenShowGivesTheFieldsBack) {
  const LayoutFields f = TypicalFields();
  const PrintLayout layout = Collected(f);
  EXPECT_EQ(ShowLayout(layout), f);
  EXPECT_EQ(layout.BarcodeRotation(), 1);
  // Byte 80 holds PrintString, so false is collected as 0.
  EXPECT_EQ(layout.bytes[80], 0);
  EXPECT_EQ(layout.Memo(), "line 1\r\nline 2");
}

// The buffer starts filled with 0xAB, so any byte that CollectLayout leaves unwritten would still
// read 0xAB. The listed offsets are reserved bytes that must be written as zero.
TEST(LayoutFields, CollectStartsFromZeroAndKeepsNothingOfTheBuffer) {
  PrintLayout buffer;
  buffer.bytes.fill(0xAB);
  std::string error;
  ASSERT_TRUE(CollectLayout(TypicalFields(), buffer, error));
  for (size_t i : {0, 1, 69, 70, 71, 81, 82, 83, 147, 160, 179, 281, 282, 283})
    EXPECT_EQ(buffer.bytes[i], 0) << i;
  // The name text fills bytes 2 up to 2 plus its size. From there through byte 52, the end of the
  // name field, every byte must be zero. The typical name is 10 bytes, so bytes 12 to 52 are
  // checked.
  for (size_t i = 2 + TypicalFields().name.size(); i <= 52; ++i) EXPECT_EQ(buffer.bytes[i], 0) << i;
}

// Texts longer than their field are cut: the name and font name to 50 bytes, the memo to 100. Bar
// widths that are not integers, or are empty, are collected as 1. Index fields keep only one byte.
TEST(LayoutFields, CollectCutsTextsAndDefaultsBarWidths) {
  LayoutFields f = TypicalFields();
  f.name = std::string(60, 'n');
  f.fontName = std::string(55, 'f');
  f.memo = std::string(150, 'm');
  f.barcodeNarrowDot = "abc";
  f.barcodeWideDot = "";
  f.printer = -1;
  f.font = 200;  // stored in 8 bits
  const PrintLayout layout = Collected(f);
  EXPECT_EQ(layout.Name(), std::string(50, 'n'));
  EXPECT_EQ(layout.FontName(), std::string(50, 'f'));
  EXPECT_EQ(layout.Memo(), std::string(100, 'm'));
  EXPECT_EQ(layout.BarcodeNarrowDot(), 1);
  EXPECT_EQ(layout.BarcodeWideDot(), 1);
  // A printer index of -1 (no selection) goes into the single byte 53 as 0xFF.
  EXPECT_EQ(layout.bytes[53], 0xFF);
  EXPECT_EQ(layout.bytes[92], 200);

  // Read back as a signed byte, 200 becomes 200 - 256 = -56. For a list of 13 items,
  // ShownItemIndex turns that into -1.
  const LayoutFields shown = ShowLayout(layout);
  EXPECT_EQ(shown.printer, -1) << "no selection stays no selection";
  EXPECT_EQ(shown.font, -56) << "indexes are sign-extended";
  EXPECT_EQ(ShownItemIndex(shown.font, 13), -1);
}

// Collect stores the typed float as it is, and ShowLayout rounds it to one decimal. 1.26 shows as
// "1.3", and 7.25, which is exact in a float, rounds half away from zero to "7.3". Collecting the
// shown text stores 1.3f, and after that the round trip stays the same.
TEST(LayoutFields, MillimetresHaveTheWindowsResolution) {
  LayoutFields f = TypicalFields();
  f.barcodeTopMargin = "1.26";
  f.stringTopMargin = "7,25";  // a comma is a decimal separator too
  const PrintLayout first = Collected(f);
  EXPECT_EQ(first.BarcodeTopMargin(), 1.26f) << "stored as typed";
  EXPECT_EQ(first.StringTopMargin(), 7.25f);
  const LayoutFields shown = ShowLayout(first);
  EXPECT_EQ(shown.barcodeTopMargin, "1.3");
  EXPECT_EQ(shown.stringTopMargin, "7.3");
  const PrintLayout second = Collected(shown);
  EXPECT_EQ(second.BarcodeTopMargin(), 1.3f) << "committing again stores what is shown";
  EXPECT_EQ(ShowLayout(second), shown);
}

// Each of the five millimetre fields gets "1.2mm" in turn. Any one failing parse must stop the
// collect with an error that quotes the text. The buffer, filled with 0x11, must stay byte for
// byte as it was.
TEST(LayoutFields, AMillimetreTextThatIsNoNumberStopsTheCollect) {
  std::string LayoutFields::*const margins[] = {
      &LayoutFields::barcodeLeftMargin, &LayoutFields::barcodeTopMargin, &LayoutFields::barcodeHeight,
      &LayoutFields::stringLeftMargin, &LayoutFields::stringTopMargin};
  for (auto margin : margins) {
    LayoutFields f = TypicalFields();
    f.*margin = "1.2mm";
    PrintLayout buffer;
    buffer.bytes.fill(0x11);
    const PrintLayout before = buffer;
    std::string error;
    EXPECT_FALSE(CollectLayout(f, buffer, error));
    EXPECT_EQ(error, "'1.2mm' is not a valid floating point value");
    EXPECT_EQ(buffer, before) << "the edit buffer is left as it was";
  }
}

// Every byte is 0x02, so the record has no NUL. The texts read to the full width of their fields:
// 51 bytes for the name and 101 for the memo. Check bytes that are not zero read as true, and the
// 32-bit integer shows in decimal.
TEST(LayoutFields, ShowLayoutOfAnyRecord) {
  PrintLayout l;
  l.bytes.fill(0x02);  // no NUL in the texts, every check byte 2, every index 2
  l.SetBarcodeNarrowDot(-7);
  const LayoutFields f = ShowLayout(l);
  EXPECT_EQ(f.name, std::string(51, '\x02'));
  EXPECT_EQ(f.memo, std::string(101, '\x02'));
  EXPECT_TRUE(f.printBarcode);
  EXPECT_TRUE(f.printString);
  EXPECT_EQ(f.barcodeNarrowDot, "-7");
  EXPECT_EQ(f.barcodeLeftMargin, "0.0");  // 0x02020202 is a tiny float
  EXPECT_EQ(f.verticalZoomIn, 2);
}

TEST(LayoutFields, ValidateChecksTheTruncatedBarcodeLeftMargin) {
  struct Case {
    const char *margin;
    bool passes;
  } cases[] = {{"0", true},     {"300", true},  {"300.9", true}, {"-0.5", true}, {"-0.99", true},
               {"150,5", true}, {"301", false}, {"-1", false},   {"1e3", false}, {"-1e300", false}};
  for (const Case &c : cases) {
    LayoutFields f = TypicalFields();
    f.barcodeLeftMargin = c.margin;
    f.barcodeHeight = "not checked";
    std::string message;
    EXPECT_EQ(ValidateLayout(f, message), c.passes) << c.margin;
    EXPECT_EQ(message, c.passes ? "" : kBarcodeLeftMarginRangeGbk) << c.margin;
  }
  LayoutFields f = TypicalFields();
  // A margin that does not parse gives the parse message in place of the range message.
  f.barcodeLeftMargin = "x";
  std::string message;
  EXPECT_FALSE(ValidateLayout(f, message));
  EXPECT_EQ(message, "'x' is not a valid floating point value");
}

// ShownItemIndex returns the value when 0 <= value < items, and -1 otherwise. For example, 24 in a
// list of 24 gives -1.
TEST(LayoutFields, ShownItemIndex) {
  struct Case {
    int value, items, shown;
  } cases[] = {{0, 2, 0}, {1, 2, 1}, {2, 2, -1}, {-1, 2, -1}, {-128, 24, -1}, {23, 24, 23}, {24, 24, -1}};
  for (const Case &c : cases) EXPECT_EQ(ShownItemIndex(c.value, c.items), c.shown) << c.value;
}

}  // namespace
}  // namespace qm

/*
 * Checks the Code 128 encoder and its drawing. The encoder chooses between sets B and C, appends
 * the check value, and expands values into a module string that ends with the stop pattern. The
 * pattern table is checked for shape, and a separate decoder must read symbols painted through
 * PainterBarCanvas. DrawBarModules and DrawCode128 stretch modules to a given length in four
 * rotations, and RecordingCanvas captures each brush change and fill, so tests can check exact
 * edges and colours.
 */
#include "labels/Code128.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QString>
#include <set>
#include <string>
#include <vector>

#include "support/BarcodeDecoding.h"
#include "labels/PainterBarCanvas.h"
#include "platform/qt/QtGbk.h"

namespace qm {
namespace {

// A fill is the half-open rectangle [left, right) x [top, bottom) with the brush colour in force.
struct Fill {
  uint32_t rgb;
  int left, top, right, bottom;
  // The defaulted comparison lets whole vectors of fills be compared in one expectation.
  bool operator==(const Fill &) const = default;
};

// Lets gtest print a fill in failure messages.
std::ostream &operator<<(std::ostream &os, const Fill &f) {
  return os << std::hex << f.rgb << std::dec << " [" << f.left << "," << f.right << ")x[" << f.top << ","
            << f.bottom << ")";
}

// Records every brush change and fill, in order.
class RecordingCanvas : public BarCanvas {
 public:
  void SetSolidBrush(uint32_t rgb) override {
    brush_ = rgb;
    ++brushChanges;
  }
  void FillRect(int left, int top, int right, int bottom) override {
    fills.push_back({brush_, left, top, right, bottom});
  }
  std::vector<Fill> fills;
  int brushChanges = 0;

 private:
  // The starting colour is neither black nor white, so a fill made before any SetSolidBrush would
  // show up.
  uint32_t brush_ = 0x123456;
};

constexpr uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF;

struct EncoderCase {
  std::string text;
  std::vector<int> values;  // empty: rejected
  int check;
  // Module count: eleven per value, check value included, plus 13 for the stop; 15 values give 16
  // * 11 + 13 = 189.
  size_t modules;
};

TEST(Code128, EncodesTextsAndRejectsWhatSetBCannotHold) {
  const std::string gbkChinese = ToGbk(QStringLiteral("条码"));
  const std::vector<EncoderCase> cases = {
      {"ABCDEF01234567890", {104, 33, 34, 35, 36, 37, 38, 99, 1, 23, 45, 67, 89, 100, 16}, 95, 189},
      {"12345", {105, 12, 34, 100, 21}, 54, 79},  // odd run: pairs first, last digit in set B
      {"1234", {105, 12, 34}, 82, 57},
      {"1234567", {105, 12, 34, 56, 100, 23}, 44, 90},
      {"12345678", {105, 12, 34, 56, 78}, 47, 79},
      {"123", {104, 17, 18, 19}, 8, 68},  // runs of two or three digits stay in set B
      {"12", {104, 17, 18}, 54, 57},
      {"AB12CD", {104, 33, 34, 17, 18, 35, 36}, 101, 101},
      {"A1234", {104, 33, 99, 12, 34}, 95, 79},
      {"0", {104, 16}, 17, 46},
      {"ab~", {104, 65, 66, 94}, 68, 68},
      {" ", {104, 0}, 1, 46},
      {"A\x7F", {}, 0, 0},
      {"A\tB", {}, 0, 0},
      {"\x1F", {}, 0, 0},
      {"1234" + gbkChinese, {}, 0, 0},  // the digits are valid, the Chinese bytes are not
      {gbkChinese, {}, 0, 0},
      {"AB\x80", {}, 0, 0},
      {std::string("A\0B", 3), {}, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    if (c.values.empty()) {
      // Any byte outside space to tilde, including DEL, tab, NUL and GBK bytes, makes the whole
      // text fail.
      EXPECT_THROW(Code128Encode(c.text), Code128Error);
      continue;
    }
    std::vector<int> values = Code128Encode(c.text);
    EXPECT_EQ(values, c.values);
    EXPECT_EQ(Code128CheckValue(values), c.check);
    values.push_back(c.check);
    EXPECT_EQ(Code128Modules(values).size(), c.modules);
  }
  // An empty text encodes to no values and raises no error.
  EXPECT_TRUE(Code128Encode("").empty());
}

TEST(Code128, ErrorCarriesTheMessageInGbkAndUtf8) {
  try {
    Code128Encode("\xFF");
    FAIL() << "no error";
  } catch (const Code128Error &e) {
    // what() gives the GBK bytes, and Utf8Message gives the same text for UTF-8 use.
    EXPECT_EQ(std::string(e.what()), ToGbk(QStringLiteral("字符串必须是数字或字母")));
    EXPECT_EQ(Code128Error::Utf8Message(), "字符串必须是数字或字母");
  }
}

TEST(Code128, EvenDigitRunLength) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"", 0},
      {"1", 0},
      {"12", 2},
      {"123", 2},
      {"1234A5", 4},
      {"A12", 0},
      {"12345", 4},
      {"\xB1"
       "23",
       0},
      {"0000000000", 10},
      {"9/", 0},
  };
  for (const auto &[text, n] : cases) EXPECT_EQ(EvenDigitRunLength(text), n) << text;
}

TEST(Code128, PatternTableHasTheStandardShape) {
  const auto &p = Code128Patterns();
  EXPECT_EQ(p[0], "11011001100");
  EXPECT_EQ(p[103], "11010000100");
  EXPECT_EQ(p[104], "11010010000");
  EXPECT_EQ(p[105], "11010011100");
  EXPECT_EQ(p[106], "11000111010");
  std::set<std::string_view> distinct(p.begin(), p.end());
  // All 107 entries, from 0 to 106, are different.
  EXPECT_EQ(distinct.size(), 107u);
  // Every symbol character: 11 modules in three bars and three spaces of 1..4 modules, starting
  // with a bar, with an even number of bar modules (the symbology's self-check).
  for (int v = 0; v < 106; ++v) {
    SCOPED_TRACE(v);
    const std::string_view s = p[static_cast<size_t>(v)];
    ASSERT_EQ(s.size(), 11u);
    ASSERT_EQ(s.front(), '1');
    ASSERT_EQ(s.back(), '0');
    std::vector<int> widths{1};
    for (size_t i = 1; i < s.size(); ++i) {
      if (s[i] == s[i - 1]) {
        ++widths.back();
      } else {
        widths.push_back(1);
      }
    }
    ASSERT_EQ(widths.size(), 6u);
    for (int w : widths) EXPECT_TRUE(w >= 1 && w <= 4);
    // Bars are elements 0, 2 and 4 of the six run widths.
    EXPECT_EQ((widths[0] + widths[2] + widths[4]) % 2, 0);
  }
  // No check value is added, so three symbols take 33 modules, and what follows is only the
  // 13-module stop pattern.
  EXPECT_EQ(Code128Modules({104, 16, 17}).substr(33), "1100011101011");
  // The stop value and negative values are not data and are refused.
  EXPECT_THROW(Code128Modules({104, 106}), std::invalid_argument);
  EXPECT_THROW(Code128Modules({-1}), std::invalid_argument);
}

// Paints a value list (check value appended) at 3 pixels per module with quiet zones.
QImage PaintValues(std::vector<int> values) {
  values.push_back(Code128CheckValue(values));
  const std::string modules = Code128Modules(values);
  const int n = static_cast<int>(modules.size());
  // 60 white pixels on each side serve as quiet zones for the decoder.
  QImage image(3 * n + 120, 80, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  PainterBarCanvas canvas(painter);
  DrawBarModules(canvas, modules, 60, 10, 3 * n, 60, 0);
  return image;
}

// The table against an independent decoder: every set B data value, every set C pair, the switches,
// and a hand-built symbol with the values the encoder never emits (DEL, Code A, Shift, FNC1).
TEST(Code128, IndependentDecoderReadsEveryValue) {
  std::string printable;
  // Every set B data value except DEL, which the encoder refuses.
  for (int c = 0x20; c <= 0x7E; ++c) printable += static_cast<char>(c);
  std::string pairs;
  // "00" to "99" make 200 digits, all encoded as set C pairs.
  for (int v = 0; v < 100; ++v) pairs += std::to_string(v / 10) + std::to_string(v % 10);
  // Letters at both ends force switches from B to C and back.
  for (const std::string &text : {printable, pairs, std::string("X") + pairs + "Y"}) {
    const auto decoded = qmtest::DecodeCode128(PaintValues(Code128Encode(text)));
    ASSERT_TRUE(decoded.has_value()) << text;
    EXPECT_EQ(decoded->bytes, text);
  }
  // Start A, SOH, Code B, DEL, Code A, Shift 'a', NUL, Code C, 42, FNC1 (a GS in the data), Code B 'Z'.
  const auto decoded =
      qmtest::DecodeCode128(PaintValues({103, 65, 100, 95, 101, 98, 65, 64, 99, 42, 102, 100, 58}));
  ASSERT_TRUE(decoded.has_value());
  // The literal is split so that 'a' is not read as part of the hex escape, and the explicit
  // length keeps the NUL.
  EXPECT_EQ(decoded->bytes, std::string("\x01\x7F"
                                        "a",
                                        3) +
                                std::string(1, '\0') + "42\x1DZ");
}

TEST(Code128, ModulesAreStretchedToTheLengthWithExactCumulativeEdges) {
  const std::string text = "ABCDEF01234567890";
  // Lengths of exactly 1 and 2 pixels per module, 327 (1.73 per module), 100 (below one pixel) and
  // 1000.
  for (const int length : {189, 378, 327, 100, 1000}) {
    SCOPED_TRACE(length);
    RecordingCanvas canvas;
    EXPECT_EQ(DrawCode128(text, canvas, 13, 33, length, 41, 0), 0);
    std::vector<int> values = Code128Encode(text);
    values.push_back(Code128CheckValue(values));
    const std::string modules = Code128Modules(values);
    ASSERT_EQ(canvas.fills.size(), modules.size());
    // Every module sets its brush, even next to a module of the same colour.
    EXPECT_EQ(canvas.brushChanges, 189);  // one per module, also within runs
    int edge = 13;
    for (size_t i = 0; i < modules.size(); ++i) {
      const Fill &f = canvas.fills[i];
      EXPECT_EQ(f.rgb, modules[i] == '1' ? kBlack : kWhite);
      EXPECT_EQ(f.left, edge);
      EXPECT_EQ(f.top, 33);
      EXPECT_EQ(f.bottom, 74);
      const int width = f.right - f.left;
      // Each width is the quotient or one more, and the edges run contiguously, so the sum is
      // exactly the length.
      EXPECT_TRUE(width == length / 189 || width == length / 189 + 1) << i;
      if (length % 189 == 0) {
        EXPECT_EQ(width, length / 189);
      }
      edge = f.right;
    }
    EXPECT_EQ(edge, 13 + length);
  }
  RecordingCanvas canvas;
  DrawCode128(text, canvas, 0, 0, 327, 41, 0);
  // Edges 1, 3 and 5 are 327 * k / 189 for k = 1, 2, 3, rounded down, giving widths 1, 2 and 2.
  EXPECT_EQ(canvas.fills[0].right - canvas.fills[0].left, 1);
  EXPECT_EQ(canvas.fills[1].right - canvas.fills[1].left, 2);
  EXPECT_EQ(canvas.fills[2].right - canvas.fills[2].left, 2);
}

TEST(Code128, RotationsPlaceTheModulesFromTheReferenceCorner) {
  struct Case {
    int rotation;
    std::vector<Fill> fills;
  };
  // Modules "10" stretched to 4 pixels (2 each), 3 pixels high, reference point (10, 20).
  const std::vector<Case> cases = {
      {0, {{kBlack, 10, 20, 12, 23}, {kWhite, 12, 20, 14, 23}}},
      {1, {{kBlack, 10, 18, 13, 20}, {kWhite, 10, 16, 13, 18}}},
      {2, {{kBlack, 8, 17, 10, 20}, {kWhite, 6, 17, 8, 20}}},
      {3, {{kBlack, 7, 20, 10, 22}, {kWhite, 7, 22, 10, 24}}},
      {4, {}},
      {5, {}},
      {-1, {}},
  };
  for (const auto &c : cases) {
    RecordingCanvas canvas;
    // Rotations outside 0 to 3 draw nothing and still return 0.
    EXPECT_EQ(DrawBarModules(canvas, "10", 10, 20, 4, 3, c.rotation), 0);
    EXPECT_EQ(canvas.fills, c.fills) << "rotation " << c.rotation;
  }
  // A whole symbol at rotation 1 covers columns [x, x + height) and rows [y - L, y), start at the bottom.
  RecordingCanvas canvas;
  DrawCode128("12345", canvas, 33, 227, 327, 41, 1);
  int top = 1 << 30, bottom = -(1 << 30);
  for (const Fill &f : canvas.fills) {
    EXPECT_EQ(f.left, 33);
    EXPECT_EQ(f.right, 74);
    top = std::min(top, f.top);
    bottom = std::max(bottom, f.bottom);
  }
  // The symbol reaches up from 227 to 227 - 327 = -100.
  EXPECT_EQ(top, -100);
  EXPECT_EQ(bottom, 227);
  // The first fill, the black start of the symbol, lies at the bottom edge.
  EXPECT_EQ(canvas.fills.front().bottom, 227);
  EXPECT_EQ(canvas.fills.front().rgb, kBlack);
}

TEST(Code128, RejectedOrEmptyTextPaintsNothing) {
  for (const std::string &text : {std::string("ABC\x7F"), ToGbk(QStringLiteral("A条码"))}) {
    RecordingCanvas canvas;
    // The text is refused before any brush change or fill.
    EXPECT_THROW(DrawCode128(text, canvas, 0, 0, 300, 40, 0), Code128Error);
    EXPECT_TRUE(canvas.fills.empty());
    EXPECT_EQ(canvas.brushChanges, 0);
  }
  RecordingCanvas canvas;
  // An empty text is not an error, but it paints nothing.
  EXPECT_EQ(DrawCode128("", canvas, 0, 0, 300, 40, 0), 0);
  EXPECT_TRUE(canvas.fills.empty());
}

TEST(Code128, ExtremeArgumentsDoNotOverflow) {
  RecordingCanvas canvas;
  DrawBarModules(canvas, "1", std::numeric_limits<int>::max(), std::numeric_limits<int>::min(),
                 std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), 0);
  ASSERT_EQ(canvas.fills.size(), 1u);
  // The right edge stops at INT_MAX instead of wrapping past it.
  EXPECT_EQ(canvas.fills[0].right, std::numeric_limits<int>::max());
  // Through the painter adapter: inverted or huge rectangles fill nothing or are clipped.
  QImage image(20, 20, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  PainterBarCanvas adapter(painter);
  adapter.SetSolidBrush(0);
  // Right lies left of left, so nothing is filled and (7, 12) stays white.
  adapter.FillRect(10, 10, 5, 15);
  adapter.FillRect(std::numeric_limits<int>::min(), 0, std::numeric_limits<int>::max(), 2);
  // Painting ends before the pixels are read.
  painter.end();
  EXPECT_EQ(image.pixel(7, 12), qRgb(255, 255, 255));
  EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(19, 1), qRgb(0, 0, 0));
  // Row 2 is the exclusive bottom of the clipped rectangle and stays white.
  EXPECT_EQ(image.pixel(19, 2), qRgb(255, 255, 255));
}

}  // namespace
}  // namespace qm

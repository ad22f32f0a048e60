#include "labels/LabelRenderer.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <cmath>
#include <limits>
#include <set>

#include "labels/Code128.h"
#include "platform/qt/QtGbk.h"
#include "support/BarcodeDecoding.h"

namespace qm {
namespace {

TEST(ReadDecimal, TakesTheLongestNumericPrefixWhateverTheLocale) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::pair<std::string, double>> cases = {
      {"41", 41},
      {"41.0", 41},
      {"  2.5", 2.5},
      {"\t7mm", 7},
      {"1,5", 1},
      {"abc", 0},
      {"", 0},
      {"-3.5", -3.5},
      {"+2", 2},
      {"1e2", 100},
      {"2.5E-1", 0.25},
      {"1e", 1},
      {"1e+", 1},
      {"3e-x", 3},
      {".5", 0.5},
      {"5.", 5},
      {".", 0},
      {"-", 0},
      {"- 1", 0},
      {"1.2.3", 1.2},
      {"0x10", 0},
      {"inf", 0},
      {"nan", 0},
      {"1e99999", inf},
      {"-1e99999", -inf},
      {"1e-99999", 0},
      {"0.000e99999", 0},
  };
  for (const auto &[text, value] : cases) EXPECT_EQ(ReadDecimal(text), value) << '"' << text << '"';
}

TEST(MmTextToPixels, TruncatesTowardZeroAndStaysInRange) {
  EXPECT_EQ(MmTextToPixels("0.3", 10, 1.0f), 3);  // needs the exact decimal, not 0.29999...
  EXPECT_EQ(MmTextToPixels("-1.7", 400, 50.0f), -13);
  EXPECT_EQ(MmTextToPixels("1e30", 400, 50.0f), kMaxLabelPixels);
  EXPECT_EQ(MmTextToPixels("-1e99999", 400, 50.0f), -kMaxLabelPixels);
  EXPECT_EQ(MmTextToPixels("5", 400, 0.0f), kMaxLabelPixels);
  EXPECT_EQ(MmTextToPixels("0", 400, 0.0f), 0);
}

// A 50 x 30 mm label at 203 dpi: the page the print job gets from a label printer.
constexpr int kW = 400, kH = 240;
const float kWmm = static_cast<float>(kW / 203.0 * 25.4);
const float kHmm = static_cast<float>(kH / 203.0 * 25.4);

TEST(LabelGeometry, DefaultLabelOnA203DpiPageInEachOrientation) {
  struct Case {
    int rotate;
    std::optional<LabelGeometry> geometry;
  };
  // BL 13, BT 33, BW 327, BH 41, TL 82, TT 82, font -15.
  const std::vector<Case> cases = {
      {0, LabelGeometry{13, 33, 0, 327, 41, 82, 82, 0, -15}},
      {1, LabelGeometry{33, 227, 1, 327, 41, 82, 158, 900, -15}},
      {2, LabelGeometry{387, 207, 2, 327, 41, 318, 158, 1800, -15}},
      {3, LabelGeometry{367, 13, 3, 327, 41, 318, 82, 2700, -15}},
      {-1, std::nullopt},
      {4, std::nullopt},
  };
  LabelSettings s = DefaultLabelSettings();
  for (const auto &c : cases) {
    s.rotateIndex = c.rotate;
    EXPECT_EQ(ComputeLabelGeometry(s, kW, kH, kWmm, kHmm), c.geometry) << "rotate " << c.rotate;
  }
}

TEST(LabelGeometry, AxesKeepTheirOwnFactorsAndBadFieldsCountAsZero) {
  LabelSettings s = DefaultLabelSettings();
  s.barcodeLeftMargin = "10";  // horizontal: 10 px/mm
  s.barcodeTopMargin = "10";   // vertical: 20 px/mm
  s.barcodeWidth = "abc";
  s.barcodeHeight = "";
  s.textLeftMargin = "1,5";
  s.textTopMargin = "-1";
  s.fontHeight = "0.5";
  const auto g = ComputeLabelGeometry(s, 500, 1000, 50.0f, 50.0f);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->barX, 100);
  EXPECT_EQ(g->barY, 200);
  EXPECT_EQ(g->barLength, 0);
  EXPECT_EQ(g->barHeight, 0);
  EXPECT_EQ(g->textX, 10);
  EXPECT_EQ(g->textY, -20);
  EXPECT_EQ(g->fontHeight, -10);
  // The factors stay on the physical axes when the design is turned.
  s.rotateIndex = 1;
  const auto r = ComputeLabelGeometry(s, 500, 1000, 50.0f, 50.0f);
  EXPECT_EQ(r->barX, 200);
  EXPECT_EQ(r->barY, 900);
  // A page of zero millimetres gives clamped numbers, not undefined behaviour.
  const auto z = ComputeLabelGeometry(DefaultLabelSettings(), 400, 240, 0.0f, 0.0f);
  ASSERT_TRUE(z);
  EXPECT_EQ(z->barLength, kMaxLabelPixels);
}

TEST(LabelFont, HeightRules) {
  EXPECT_EQ(LabelFont("DejaVu Sans", -15, 8).pixelSize(), 15);
  // A positive height is the cell height, so the em size is smaller.
  const int em = LabelFont("DejaVu Sans", 40, 8).pixelSize();
  EXPECT_LT(em, 40);
  EXPECT_GT(em, 25);
  EXPECT_EQ(LabelFont("DejaVu Sans", 0, 10).pixelSize(), 42);  // 12 pt = 4.23 mm
  EXPECT_EQ(LabelFont("DejaVu Sans", -15, 8).family(), "DejaVu Sans");
}

QImage Page(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::red);
  return image;
}

QRect InkRect(const QImage &image, const QRect &area) {
  QRect ink;
  for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y) {
    for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x) {
      if (image.pixel(x, y) != qRgb(255, 255, 255)) ink |= QRect(x, y, 1, 1);
    }
  }
  return ink;
}

bool AllWhite(const QImage &image) {
  return InkRect(image, image.rect()).isNull();
}

QImage Render(const LabelSettings &s, int w = kW, int h = kH, float wmm = kWmm, float hmm = kHmm) {
  QImage image = Page(w, h);
  QPainter painter(&image);
  DrawLabel(s, painter, w, h, wmm, hmm);
  return image;
}

TEST(DrawLabel, PaintsTheSymbolPixelExactAndTheTextBelowItsReferencePoint) {
  LabelSettings s = DefaultLabelSettings();
  s.fontName = "DejaVu Sans";
  const QImage image = Render(s);
  std::vector<int> values = Code128Encode(s.text);
  values.push_back(Code128CheckValue(values));
  const std::string modules = Code128Modules(values);
  for (int x = 0; x < kW; ++x) {
    // Bar code in columns [13, 340), rows [33, 74); its columns are white right above and below.
    const bool inSymbol = x >= 13 && x < 340;
    // The module that covers column x: the largest m with m * 327 / 189 <= x - 13.
    int m = 0;
    while (inSymbol && m + 1 < 189 && (m + 1) * 327 / 189 <= x - 13) ++m;
    const QRgb expected =
        inSymbol && modules[static_cast<size_t>(m)] == '1' ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
    ASSERT_EQ(image.pixel(x, 33), expected) << x;
    ASSERT_EQ(image.pixel(x, 73), expected) << x;
    ASSERT_EQ(image.pixel(x, 32), qRgb(255, 255, 255)) << x;
    ASSERT_EQ(image.pixel(x, 74), qRgb(255, 255, 255)) << x;
  }
  // The text's ink starts at or after its reference point (82, 82), about one line high
  // (antialiasing may colour the pixel left of it, as Windows' rasteriser does).
  const QRect text = InkRect(image, QRect(0, 75, kW, kH - 75));
  ASSERT_FALSE(text.isNull());
  EXPECT_GE(text.left(), 82 - 1);
  EXPECT_GE(text.top(), 82);
  EXPECT_LE(text.top(), 82 + 5);
  EXPECT_LE(text.bottom(), 82 + 18);
  EXPECT_GT(text.width(), 100);
}

TEST(DrawLabel, RotatedTextRunsFromItsCornerInTheTurnedDirection) {
  // A square page so that every orientation keeps the text inside; bar code off.
  LabelSettings s = DefaultLabelSettings();
  s.fontName = "DejaVu Sans";
  s.printBarcode = false;
  s.text = "ABCDEF";
  const int n = 400;
  for (int rotate = 0; rotate < 4; ++rotate) {
    s.rotateIndex = rotate;
    const auto g = ComputeLabelGeometry(s, n, n, 50.0f, 50.0f);
    const QImage image = Render(s, n, n, 50.0f, 50.0f);
    const QRect ink = InkRect(image, image.rect());
    ASSERT_FALSE(ink.isNull());
    SCOPED_TRACE(rotate);
    const int x = g->textX, y = g->textY;
    // Distances of the ink's corner nearest to the reference point (the cell's top-left corner in
    // the text's own frame), and whether the text runs horizontally.
    int across = 0, along = 0;
    bool horizontal = true;
    switch (rotate) {
      case 0:  // along +x, cell below
        along = ink.left() - x, across = ink.top() - y;
        break;
      case 1:  // upward, cell to the right
        along = y - 1 - ink.bottom(), across = ink.left() - x, horizontal = false;
        break;
      case 2:  // along -x, cell above
        along = x - 1 - ink.right(), across = y - 1 - ink.bottom();
        break;
      case 3:  // downward, cell to the left
        along = ink.top() - y, across = x - 1 - ink.right(), horizontal = false;
        break;
    }
    EXPECT_GE(along, -1);
    EXPECT_LE(along, 4);
    EXPECT_GE(across, -1);
    EXPECT_LE(across, 6);
    EXPECT_EQ(ink.width() > ink.height(), horizontal);
  }
}

TEST(DrawLabel, BlankLabelsAndTheEncoderError) {
  LabelSettings s = DefaultLabelSettings();
  s.text.clear();
  EXPECT_TRUE(AllWhite(Render(s)));
  s = DefaultLabelSettings();
  s.rotateIndex = -1;
  EXPECT_TRUE(AllWhite(Render(s)));
  s = DefaultLabelSettings();
  s.printBarcode = s.printText = false;
  EXPECT_TRUE(AllWhite(Render(s)));

  // A Chinese character: with the bar code the error propagates after the white fill and nothing
  // else is drawn; with the text only the text is drawn.
  s = DefaultLabelSettings();
  s.text = ToGbk(QStringLiteral("条码123"));
  QImage image = Page(kW, kH);
  {
    QPainter painter(&image);
    EXPECT_THROW(DrawLabel(s, painter, kW, kH, kWmm, kHmm), Code128Error);
    EXPECT_THROW(CheckLabel(s), Code128Error);
    // The painter's state was restored also on the error path.
    EXPECT_EQ(painter.font(), QFont());
  }
  EXPECT_TRUE(AllWhite(image));
  s.printBarcode = false;
  EXPECT_FALSE(AllWhite(Render(s)));
  EXPECT_NO_THROW(CheckLabel(s));
}

TEST(DrawLabel, Rotation90OnALandscapePageRunsPastTheTopEdge) {
  LabelSettings s = DefaultLabelSettings();
  s.rotateIndex = 1;
  s.printText = false;
  const QImage image = Render(s);
  const QRect ink = InkRect(image, image.rect());
  // Columns 33..73, rows up to 226; the rows above 0 are clipped (the top visible module may be a space).
  EXPECT_EQ(ink.left(), 33);
  EXPECT_EQ(ink.right(), 73);
  EXPECT_EQ(ink.bottom(), 226);
  EXPECT_LT(ink.top(), 10);
  // The start pattern (bar, bar, space, bar ...) is at the bottom.
  EXPECT_EQ(image.pixel(40, 226), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(40, 227), qRgb(255, 255, 255));
}

// The default label rendered at 300 dpi and read back by ZXing in all four orientations. The bar
// code's left margin is widened to leave the decoder a quiet zone; turned labels go on a page fed
// the other way round so that the 41 mm symbol fits.
TEST(DrawLabel, IndependentDecoderReadsTheDefaultLabelInEveryOrientation) {
  std::set<int> orientations;
  for (int rotate = 0; rotate < 4; ++rotate) {
    SCOPED_TRACE(rotate);
    LabelSettings s = DefaultLabelSettings();
    s.rotateIndex = rotate;
    s.barcodeLeftMargin = "4.0";
    const bool portrait = rotate % 2 == 1;
    const int w = portrait ? 354 : 591, h = portrait ? 591 : 354;
    const float wmm = static_cast<float>(w / 300.0 * 25.4), hmm = static_cast<float>(h / 300.0 * 25.4);
    const auto g = ComputeLabelGeometry(s, w, h, wmm, hmm);
    const BarcodeReadability r = AssessBarcode(s.text, *g, w, h);
    EXPECT_FALSE(r.Warn()) << ReadabilityLine(r).toStdString();
    const auto decoded = qmtest::DecodeCode128(Render(s, w, h, wmm, hmm));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->bytes, s.text);
    orientations.insert(decoded->orientation);
  }
  EXPECT_EQ(orientations.size(), 4u);  // the symbol really was turned each time
}

TEST(Readability, ModulesDotsAndWarnings) {
  LabelSettings s = DefaultLabelSettings();
  auto g = ComputeLabelGeometry(s, kW, kH, kWmm, kHmm);
  BarcodeReadability r = AssessBarcode(s.text, *g, kW, kH);
  EXPECT_EQ(r.modules, 189);
  EXPECT_NEAR(r.dotsPerModule, 327.0 / 189, 1e-12);
  EXPECT_TRUE(r.tooNarrow);
  EXPECT_FALSE(r.outsidePage);
  EXPECT_EQ(ReadabilityLine(r), QStringLiteral("模块数 189，每模块 1.73 点"));
  // 1.73 dots: modules of 1 and 2 dots at random, which dot alignment would make even.
  EXPECT_TRUE(r.alignmentHelps);
  EXPECT_EQ(ReadabilityWarning(r),
            QStringLiteral("条码模块过窄，可能无法扫描；建议勾选“条码按打印机点对齐”"));

  // Rotation 90 on this landscape page leaves the top edge; "0" has 46 modules, 7.11 dots each.
  s.rotateIndex = 1;
  g = ComputeLabelGeometry(s, kW, kH, kWmm, kHmm);
  r = AssessBarcode("0", *g, kW, kH);
  EXPECT_EQ(r.modules, 46);
  EXPECT_FALSE(r.tooNarrow);
  EXPECT_TRUE(r.outsidePage);
  EXPECT_EQ(ReadabilityWarning(r), QStringLiteral("条码超出打印区域"));

  // Exactly 2 dots per module and touching the page edges is fine.
  const LabelGeometry exact{0, 0, 0, 92, 10, 0, 0, 0, -15};
  r = AssessBarcode("0", exact, 92, 10);
  EXPECT_FALSE(r.Warn());
  EXPECT_TRUE(ReadabilityWarning(r).isEmpty());
  for (const LabelGeometry &turned :
       {LabelGeometry{0, 92, 1, 92, 10, 0, 0, 0, 0}, LabelGeometry{92, 10, 2, 92, 10, 0, 0, 0, 0},
        LabelGeometry{10, 0, 3, 92, 10, 0, 0, 0, 0}}) {
    const int w = turned.barRotation == 2 ? 92 : 10, h = turned.barRotation == 2 ? 10 : 92;
    EXPECT_FALSE(AssessBarcode("0", turned, w, h).outsidePage) << turned.barRotation;
    EXPECT_TRUE(AssessBarcode("0", turned, w - 1, h - 1).outsidePage) << turned.barRotation;
  }

  // Nothing to say about a text that has no symbol.
  EXPECT_EQ(AssessBarcode("", exact, 92, 10).modules, 0);
  EXPECT_EQ(AssessBarcode("\x7F", exact, 92, 10).modules, 0);
  EXPECT_TRUE(ReadabilityLine(AssessBarcode("", exact, 92, 10)).isEmpty());
}

}  // namespace
}  // namespace qm

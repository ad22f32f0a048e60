// Labels put on a printer's dots: modules of whole dots, the calibration offset, reading the symbol
// back before printing, and the section "LabelQuality" of the options file.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPoint>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "labels/BarcodeReadBack.h"
#include "labels/Code128.h"
#include "labels/LabelQuality.h"
#include "labels/LabelRenderer.h"
#include "platform/IniFile.h"

namespace qm {
namespace {

// A 50 x 30 mm label page at a printer resolution.
struct Page {
  int w, h, dpi;
  float Wmm() const { return static_cast<float>(w / static_cast<double>(dpi) * 25.4); }
  float Hmm() const { return static_cast<float>(h / static_cast<double>(dpi) * 25.4); }
};

QImage Render(const LabelSettings &s, const Page &p, const LabelOutput &output) {
  QImage image(p.w, p.h, QImage::Format_RGB32);
  image.fill(Qt::red);  // DrawLabel must paint the whole page
  QPainter painter(&image);
  DrawLabel(s, painter, p.w, p.h, p.Wmm(), p.Hmm(), output);
  return image;
}

// '1' for a black pixel, '0' for white, along a line of the image.
std::string Pixels(const QImage &image, int x, int y, int dx, int dy, int count) {
  std::string line;
  for (int i = 0; i < count; ++i, x += dx, y += dy) {
    const QRgb c = image.pixel(x, y) & 0xFFFFFF;
    line += c == 0 ? '1' : c == 0xFFFFFF ? '0' : '?';
  }
  return line;
}

std::string Widened(const std::string &modules, int dots) {
  std::string out;
  for (char m : modules) out.append(static_cast<size_t>(dots), m);
  return out;
}

std::string ModulesOf(const std::string &text) {
  std::vector<int> values = Code128Encode(text);
  values.push_back(Code128CheckValue(values));
  return Code128Modules(values);
}

TEST(DotAlignment, EveryModuleGetsTheSameWholeDotsFromTheSetPosition) {
  const std::string text = "ABCDEF01234567890";  // 189 modules
  const std::string modules = ModulesOf(text);
  ASSERT_EQ(modules.size(), 189u);
  const struct {
    Page page;
    const char *width;  // mm
    int setLength;      // the stretched symbol's dots
    int moduleDots;     // expected when aligned
  } cases[] = {
      {{400, 240, 203}, "41.0", 327, 1},   // the default label: 1.73 dots stretched
      {{591, 354, 300}, "41.0", 484, 2},   // 2.56
      {{800, 480, 406}, "41.0", 655, 3},   // 3.46
      {{1181, 709, 600}, "41.0", 968, 5},  // 5.12
      {{400, 240, 203}, "47.4", 378, 2},   // exactly 2 dots: alignment changes nothing
      {{400, 240, 203}, "20", 159, 1},     // shorter than one dot a module: still 1, longer than set
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.page.dpi << " dpi, " << c.width << " mm");
    LabelSettings s = DefaultLabelSettings();
    s.text = text;
    s.printText = false;
    s.barcodeWidth = c.width;
    const auto plain = ComputeLabelGeometry(s, c.page.w, c.page.h, c.page.Wmm(), c.page.Hmm());
    ASSERT_TRUE(plain);
    ASSERT_EQ(plain->barLength, c.setLength);
    const int length = c.moduleDots * 189;
    for (int rotate = 0; rotate < 4; ++rotate) {
      SCOPED_TRACE(testing::Message() << "rotation " << rotate);
      s.rotateIndex = rotate;
      // A tall page, so that the symbol fits in every orientation.
      const Page page{c.page.w, c.page.w, c.page.dpi};
      const auto g = ComputeLabelGeometry(s, page.w, page.h, page.Wmm(), page.Hmm(), LabelOutput{true, 0, 0});
      ASSERT_TRUE(g);
      EXPECT_EQ(g->barLength, length);
      const QImage image = Render(s, page, LabelOutput{true, 0, 0});
      // Read the symbol from its reference corner along its reading direction, one dot beyond
      // each end: white, the modules widened to whole dots, white.
      const int mid = g->barHeight / 2;
      int x = 0, y = 0, dx = 0, dy = 0;
      switch (rotate) {
        case 0:
          x = g->barX - 1, y = g->barY + mid, dx = 1;
          break;
        case 1:
          x = g->barX + mid, y = g->barY, dy = -1;
          break;
        case 2:
          x = g->barX, y = g->barY - 1 - mid, dx = -1;
          break;
        case 3:
          x = g->barX - 1 - mid, y = g->barY - 1, dy = 1;
          break;
      }
      EXPECT_EQ(Pixels(image, x, y, dx, dy, length + 2), '0' + Widened(modules, c.moduleDots) + '0');
      // The reference corner is the one the margins set, unmoved by the alignment.
      const auto stretched = ComputeLabelGeometry(s, page.w, page.h, page.Wmm(), page.Hmm());
      EXPECT_EQ(QPoint(g->barX, g->barY), QPoint(stretched->barX, stretched->barY));
    }
  }
  // No set length, no symbol.
  EXPECT_EQ(DotAlignedModuleWidth(0, 189), 0);
  EXPECT_EQ(DotAlignedModuleWidth(-5, 189), 0);
  EXPECT_EQ(Code128ModuleCount("\x7F"), 0);
  EXPECT_EQ(Code128ModuleCount(""), 0);
}

TEST(DotAlignment, ReadabilityTellsEvenModulesAndStopsSuggestingAlignment) {
  const Page p{400, 240, 203};
  LabelSettings s = DefaultLabelSettings();
  const auto plain = AssessBarcode(s.text, *ComputeLabelGeometry(s, p.w, p.h, p.Wmm(), p.Hmm()), p.w, p.h);
  EXPECT_TRUE(plain.alignmentHelps);
  EXPECT_FALSE(plain.evenModules);
  const auto aligned = AssessBarcode(
      s.text, *ComputeLabelGeometry(s, p.w, p.h, p.Wmm(), p.Hmm(), LabelOutput{true, 0, 0}), p.w, p.h);
  EXPECT_FALSE(aligned.alignmentHelps);
  EXPECT_TRUE(aligned.evenModules);
  EXPECT_EQ(ReadabilityLine(aligned), QStringLiteral("模块数 189，每模块 1 点（模块等宽）"));
  // Stretched over 2.56 dots at 300 dpi the symbol reads well enough: no suggestion.
  const Page p300{591, 354, 300};
  EXPECT_FALSE(
      AssessBarcode(s.text, *ComputeLabelGeometry(s, p300.w, p300.h, p300.Wmm(), p300.Hmm()), p300.w, p300.h)
          .alignmentHelps);
}

TEST(LabelOutput, OffsetMovesTheWholeLabelAlongThePageAxesInEveryRotation) {
  const Page p{400, 240, 203};
  EXPECT_EQ(OffsetMmToPixels(1.0, p.w, p.Wmm()), 8);  // 7.99 dots
  EXPECT_EQ(OffsetMmToPixels(-0.5, p.h, p.Hmm()), -4);
  EXPECT_EQ(OffsetMmToPixels(0.1, p.w, p.Wmm()), 1);  // one decimal is one dot at 203 dpi
  EXPECT_EQ(OffsetMmToPixels(1.0, p.w, 0.0f), kMaxLabelPixels);
  EXPECT_EQ(OffsetMmToPixels(0.0, p.w, 0.0f), 0);

  // Offsets far beyond any page, and a symbol longer than any page, stay defined: the label leaves
  // the page, nothing overflows.
  const double inf = std::numeric_limits<double>::infinity();
  for (const LabelOutput &far : {LabelOutput{true, 1e300, -1e300}, LabelOutput{true, inf, -inf},
                                 LabelOutput{false, std::nan(""), 0}}) {
    LabelSettings s = DefaultLabelSettings();
    s.barcodeWidth = "1e30";
    const auto g = ComputeLabelGeometry(s, p.w, p.h, p.Wmm(), p.Hmm(), far);
    ASSERT_TRUE(g);
    EXPECT_LE(g->barLength, kMaxLabelPixels);
    EXPECT_FALSE(Render(s, p, far).isNull());
    EXPECT_EQ(ReadBackBarcode(s, p.w, p.h, p.Wmm(), p.Hmm(), far).status,
              BarcodeReadBack::Status::kUnreadable);
  }

  for (int rotate = 0; rotate < 4; ++rotate) {
    SCOPED_TRACE(testing::Message() << "rotation " << rotate);
    LabelSettings s = DefaultLabelSettings();
    s.rotateIndex = rotate;
    s.barcodeWidth = "20";  // so that the turned symbol stays on the page
    const QImage base = Render(s, p, LabelOutput{});
    const QImage moved = Render(s, p, LabelOutput{false, 1.0, -0.5});
    // Every pixel of the moved label is the base label's pixel 8 dots left and 4 dots down, or
    // white where that lies off the page.
    int differences = 0;
    for (int y = 0; y < p.h; ++y) {
      for (int x = 0; x < p.w; ++x) {
        const int sx = x - 8, sy = y + 4;
        const QRgb expected = sx >= 0 && sy < p.h ? base.pixel(sx, sy) : qRgb(255, 255, 255);
        differences += moved.pixel(x, y) != expected;
      }
    }
    EXPECT_EQ(differences, 0);
    EXPECT_NE(moved, base);
  }
}

TEST(BarcodeReadBack, ReadsTheLabelAsThePrinterGetsIt) {
  const Page p203{400, 240, 203};
  const std::string asn = "JQ4ZKXW7RPMDTNVHC";  // 17 letters and one digit: 222 modules
  const struct {
    const char *what;
    Page page;
    const char *width;
    const char *left;
    int rotate;
    bool aligned;
    BarcodeReadBack::Status status;
  } cases[] = {
      {"stretched over 1.3 dots", p203, "35", "1.7", 0, false, BarcodeReadBack::Status::kUnreadable},
      {"the same aligned", p203, "35", "1.7", 0, true, BarcodeReadBack::Status::kReadable},
      {"the default label aligned", p203, "41.0", "1.7", 0, true, BarcodeReadBack::Status::kReadable},
      {"300 dpi stretched", {591, 354, 300}, "41.0", "1.7", 0, false, BarcodeReadBack::Status::kReadable},
      {"turned 270 degrees on a tall page",
       {240, 400, 203},
       "41.0",
       "1.7",
       3,
       true,
       BarcodeReadBack::Status::kReadable},
      {"an A4 page at 600 dpi",
       {4961, 7016, 600},
       "41.0",
       "1.7",
       0,
       false,
       BarcodeReadBack::Status::kReadable},
      {"half off the page", p203, "41.0", "30", 0, true, BarcodeReadBack::Status::kUnreadable},
      {"entirely off the page", p203, "41.0", "60", 0, true, BarcodeReadBack::Status::kUnreadable},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    LabelSettings s = DefaultLabelSettings();
    s.text = asn;
    s.barcodeWidth = c.width;
    s.barcodeLeftMargin = c.left;
    s.rotateIndex = c.rotate;
    const BarcodeReadBack r =
        ReadBackBarcode(s, c.page.w, c.page.h, c.page.Wmm(), c.page.Hmm(), LabelOutput{c.aligned, 0, 0});
    EXPECT_EQ(r.status, c.status);
    if (c.status == BarcodeReadBack::Status::kReadable) {
      EXPECT_EQ(r.decoded, asn);
    }
    // The whole page decodes the same way as the region the check renders (label-sized pages).
    if (c.page.w * c.page.h <= 1000000) {
      const std::optional<std::string> whole = DecodeCode128(Render(s, c.page, LabelOutput{c.aligned, 0, 0}));
      EXPECT_EQ(whole == asn, c.status == BarcodeReadBack::Status::kReadable);
    }
  }

  // Nothing to read: no bar code drawn.
  LabelSettings s = DefaultLabelSettings();
  s.printBarcode = false;
  EXPECT_EQ(ReadBackBarcode(s, 400, 240, p203.Wmm(), p203.Hmm(), {}).status,
            BarcodeReadBack::Status::kNoSymbol);
  s = DefaultLabelSettings();
  s.text.clear();
  EXPECT_EQ(ReadBackBarcode(s, 400, 240, p203.Wmm(), p203.Hmm(), {}).status,
            BarcodeReadBack::Status::kNoSymbol);
  s = DefaultLabelSettings();
  s.rotateIndex = -1;
  EXPECT_EQ(ReadBackBarcode(s, 400, 240, p203.Wmm(), p203.Hmm(), {}).status,
            BarcodeReadBack::Status::kNoSymbol);
  // A text the encoder refuses is refused here too.
  s = DefaultLabelSettings();
  s.text = "\xB2\xE2";
  EXPECT_THROW(ReadBackBarcode(s, 400, 240, p203.Wmm(), p203.Hmm(), {}), Code128Error);
}

TEST(LabelQuality, SectionOfItsOwnReadAndWritten) {
  // Defaults, and a file that never had the section keeps it out while nothing is set.
  IniFile ini = IniFile::FromBytes("[Print]\r\nedText=A\r\n");
  EXPECT_EQ(ReadLabelQuality(ini), LabelQuality{});
  EXPECT_TRUE(LabelQuality{}.verifyBeforePrint);
  EXPECT_FALSE(LabelQuality{}.dotAligned);
  WriteLabelQuality(ini, LabelQuality{});
  EXPECT_EQ(ini.Serialize(), "[Print]\r\nedText=A\r\n");

  LabelQuality q;
  q.dotAligned = true;
  q.verifyBeforePrint = false;
  q.SetOffset("QM738-Label", {5, -12});
  q.SetOffset("Office", {-100, 100});
  q.SetOffset("qm738-label", {7, -3});  // the same printer: letter case does not count
  q.SetOffset("", {1, 1});              // no printer: nothing to keep
  q.SetOffset("Wide", {250, -250});     // clamped to +-10 mm
  ASSERT_EQ(q.offsets.size(), 3u);
  EXPECT_EQ(q.OffsetFor("QM738-LABEL"), (PrinterOffset{7, -3}));
  EXPECT_EQ(q.OffsetFor("Wide"), (PrinterOffset{100, -100}));
  EXPECT_EQ(q.OffsetFor("Unknown"), PrinterOffset{});
  const LabelOutput out = q.OutputFor("qm738-label");
  EXPECT_TRUE(out.dotAligned);
  EXPECT_DOUBLE_EQ(out.offsetXMm, 0.7);
  EXPECT_DOUBLE_EQ(out.offsetYMm, -0.3);

  WriteLabelQuality(ini, q);
  EXPECT_EQ(ini.Serialize(),
            "[Print]\r\nedText=A\r\n"
            "[LabelQuality]\r\nDotAligned=1\r\nVerifyBeforePrint=0\r\nOffsetCount=3\r\n"
            "OffsetPrinter1=QM738-Label\r\nOffsetX1=0.7\r\nOffsetY1=-0.3\r\n"
            "OffsetPrinter2=Office\r\nOffsetX2=-10.0\r\nOffsetY2=10.0\r\n"
            "OffsetPrinter3=Wide\r\nOffsetX3=10.0\r\nOffsetY3=-10.0\r\n");
  EXPECT_EQ(ReadLabelQuality(ini), q);
  // Once there, the section is kept up to date also when everything is back at its default.
  WriteLabelQuality(ini, LabelQuality{});
  EXPECT_EQ(ReadLabelQuality(ini), LabelQuality{});

  // Hand-edited files: values rounded to one decimal and clamped, junk as 0, a name's first entry
  // counts, entries without a name are skipped, and a huge count reads no more than exist.
  const IniFile edited = IniFile::FromBytes(
      "[LabelQuality]\r\nDotAligned=yes\r\nVerifyBeforePrint=0\r\nOffsetCount=2147483647\r\n"
      "OffsetPrinter1=A\r\nOffsetX1=0.25\r\nOffsetY1=-1.04\r\n"
      "OffsetPrinter2=a\r\nOffsetX2=3\r\n"
      "OffsetX3=4\r\n"
      "OffsetPrinter4=B\r\nOffsetX4=abc\r\nOffsetY4=1e999\r\n"
      "OffsetPrinter5=C\r\nOffsetX5=-12\r\n");
  const LabelQuality e = ReadLabelQuality(edited);
  EXPECT_FALSE(e.dotAligned);  // not an integer: the default
  EXPECT_FALSE(e.verifyBeforePrint);
  ASSERT_EQ(e.offsets.size(), 3u);
  EXPECT_EQ(e.OffsetFor("A"), (PrinterOffset{3, -10}));  // 0.25 -> 0.3 (half away from zero)
  EXPECT_EQ(e.OffsetFor("B"), PrinterOffset{});
  EXPECT_EQ(e.OffsetFor("C"), (PrinterOffset{-100, 0}));
  EXPECT_EQ(OffsetTenthsToText(-5), "-0.5");
  EXPECT_EQ(OffsetTenthsToText(0), "0.0");
}

}  // namespace
}  // namespace qm

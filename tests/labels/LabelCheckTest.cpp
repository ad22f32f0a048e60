// What is said about a label before it is printed: the note under the print dialog's preview
// (and qm738-tool's), the problems of the settings, and the templates that are refused.
#include "labels/LabelCheck.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <string>
#include <vector>

namespace qm {
namespace {

// The 50 x 30 mm label printer at 203 dpi.
constexpr int kW = 400, kH = 240;
// The sizes in millimetres come from the dots at 203 dpi and 25.4 mm an inch: 400 dots give about
// 50.0 mm and 240 dots about 30.0 mm, so the page handed to the checks agrees with kW and kH.
const float kWmm = static_cast<float>(kW / 203.0 * 25.4);
const float kHmm = static_cast<float>(kH / 203.0 * 25.4);

// Each NumberText outcome is covered: a whole number (blanks and an exponent allowed), a number
// followed by more text ("41,5" stops at the comma, "1e" at the bare exponent), blank input, and
// text that has no number at its start.
TEST(LabelCheck, NumberTexts) {
  const struct {
    const char *text;
    NumberText kind;
  } cases[] = {
      {"41.0", NumberText::kNumber},
      {" -1.5e1 ", NumberText::kNumber},
      {".5", NumberText::kNumber},
      {"41,5", NumberText::kLeadingNumber},
      {"2.5mm", NumberText::kLeadingNumber},
      {"1e", NumberText::kLeadingNumber},
      {"", NumberText::kEmpty},
      {"  ", NumberText::kEmpty},
      {"abc", NumberText::kNoNumber},
      {"-", NumberText::kNoNumber},
      {".", NumberText::kNoNumber},
      {"mm2", NumberText::kNoNumber},
  };
  // The quotes around the text make the empty and the blank case tell apart in a failure message.
  for (const auto &c : cases) EXPECT_EQ(ClassifyNumberText(c.text), c.kind) << '"' << c.text << '"';
}

TEST(LabelCheck, NoteTellsThePrintedSymbolAndWarnsOnlyAboutWhatGoesWrong) {
  const struct {
    const char *what;
    void (*change)(LabelSettings &);
    // dotAligned is the first LabelOutput field; it chooses between stretched modules and
    // whole-dot modules with the width said to be shortened or lengthened.
    bool dotAligned;
    const char *line;
    std::vector<std::string> warnings;
  } cases[] = {
      {"default, stretched: reads back although below 2 dots",
       [](LabelSettings &) {},
       false,
       "模块数 189，每模块 1.73 点，条码宽度 40.9 mm",
       {}},
      {"default, dot-aligned: shorter, and said why",
       [](LabelSettings &) {},
       true,
       "模块数 189，每模块 1 点（模块等宽），条码宽度 23.6 mm（设定 41.0 mm，按打印机点对齐缩短）",
       {}},
      {"less than a dot a module, dot-aligned: longer",
       [](LabelSettings &s) { s.barcodeWidth = "20"; },
       true,
       "模块数 189，每模块 1 点（模块等宽），条码宽度 23.6 mm（设定 20.0 mm，按打印机点对齐加长）",
       {}},
      {"1.26 dots stretched: does not read back",
       [](LabelSettings &s) {
         // Seventeen characters give 222 modules; 35 mm is 279 dots, so 279 / 222 = 1.26 dots a
         // module, which the note calls unreadable and answers with the dot-alignment hint.
         s.text = "JQ4ZKXW7RPMDTNVHC";
         s.barcodeWidth = "35";
       },
       false,
       "模块数 222，每模块 1.26 点，条码宽度 34.9 mm",
       {"条码无法识读（条码模块过窄）", "建议勾选“条码按打印机点对齐”"}},
      {"width no number",
       [](LabelSettings &s) { s.barcodeWidth = "abc"; },
       false,
       "",
       {"条码宽度“abc”不是数字"}},
      {"width empty", [](LabelSettings &s) { s.barcodeWidth = ""; }, true, "", {"条码宽度未填写"}},
      {"width with a decimal comma",
       [](LabelSettings &s) { s.barcodeWidth = "41,5"; },
       false,
       "模块数 189，每模块 1.73 点，条码宽度 40.9 mm",
       {"条码宽度“41,5”不是有效数字，按 41 计算"}},
      {"width under one dot",
       [](LabelSettings &s) { s.barcodeWidth = "0.1"; },
       false,
       "",
       {"条码宽度不足 1 点，条码不会打印"}},
      {"height no number, text height no number (12 points then: too large)",
       [](LabelSettings &s) {
         s.barcodeHeight = "x";
         // The warning quotes the field decoded back from GBK. With the text height unreadable,
         // the 12-point fallback no longer fits the 30 mm page.
         s.fontHeight = "\xB8\xDF";  // 高 in GBK
       },
       false,
       "",
       {"条码高度“x”不是数字", "字体高度“高”不是数字", "字符超出打印区域"}},
      {"fields of a part not drawn are not checked",
       [](LabelSettings &s) {
         // With the bar code off, its width is not checked, so "abc" yields no warning and no
         // module line.
         s.printBarcode = false;
         s.barcodeWidth = "abc";
       },
       false,
       "",
       {}},
      {"rotation outside the list", [](LabelSettings &s) { s.rotateIndex = 7; }, false, "", {"旋转角度无效"}},
      {"text the encoder refuses",
       [](LabelSettings &s) { s.text = "\xD6\xD0"; },
       false,
       "",
       {"条码内容无效：字符串必须是数字或字母"}},
      {"90 degrees: the 50 mm design leaves the 30 mm page",
       [](LabelSettings &s) {
         // Index 1 turns the design by 90 degrees: the 40.9 mm symbol then runs across the 30 mm
         // side, and the 3 mm text leaves the page as well.
         s.rotateIndex = 1;
         s.fontHeight = "3.0";
       },
       false,
       "模块数 189，每模块 1.73 点，条码宽度 40.9 mm",
       {"条码超出打印区域", "字符超出打印区域"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from fresh defaults, so one case's change never carries into the next.
    LabelSettings s = DefaultLabelSettings();
    c.change(s);
    const LabelNote note = DescribeLabel(s, kW, kH, kWmm, kHmm, LabelOutput{c.dotAligned, 0, 0});
    EXPECT_EQ(note.line, c.line);
    EXPECT_EQ(note.warnings, c.warnings);
  }
  // Empty parts are dropped and the rest are joined with a full-width semicolon.
  EXPECT_EQ(JoinNote({"a", "", "b"}), "a；b");
}

// The bounds the text check uses are where DrawLabel puts the ink, in every rotation.
TEST(LabelCheck, TextBoundsAreTheDrawnInk) {
  for (int rotate = 0; rotate < 4; ++rotate) {
    // Italic and underline change where the ink falls, so both are checked in each rotation.
    for (bool italicUnderlined : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << "rotation " << rotate << (italicUnderlined ? ", italic, underlined" : ""));
      LabelSettings s = DefaultLabelSettings();
      s.printBarcode = false;
      s.rotateIndex = rotate;
      s.italic = s.underline = italicUnderlined;
      s.textLeftMargin = s.textTopMargin = "12";
      QImage image(kW, kW, QImage::Format_Grayscale8);  // square, so the text fits every way
      const float sideMm = kWmm;
      {
        QPainter painter(&image);
        DrawLabel(s, painter, kW, kW, sideMm, sideMm);
      }
      QRect ink;
      // The ink rectangle grows to cover every pixel that is not pure white.
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
          if (qGray(image.pixel(x, y)) < 255) ink |= QRect(x, y, 1, 1);
      ASSERT_FALSE(ink.isEmpty());
      const QRectF bounds = LabelTextBounds(s, *ComputeLabelGeometry(s, kW, kW, sideMm, sideMm), kW, sideMm);
      // Antialiasing may colour one pixel beyond the glyph outlines.
      EXPECT_NEAR(bounds.left(), ink.left(), 1.5);
      EXPECT_NEAR(bounds.top(), ink.top(), 1.5);
      // QRect::right() is the last column inside the rectangle, whereas QRectF::right() is its far
      // edge, hence the +1.
      EXPECT_NEAR(bounds.right(), ink.right() + 1, 1.5);
      EXPECT_NEAR(bounds.bottom(), ink.bottom() + 1, 1.5);
    }
  }
}

TEST(LabelCheck, TemplatesThatGiveNoLabelAreRefusedWithTheDialogsTexts) {
  QTemporaryDir dir;
  // The helper returns the path so that cases can be written inline. A failed open is recorded as
  // a failure but does not stop the test.
  const auto write = [&](const char *name, const std::string &bytes) {
    const std::string path = dir.filePath(name).toStdString();
    QFile f(QString::fromStdString(path));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return path;
  };
  const struct {
    std::string path;
    const char *reason;  // empty: accepted
  } cases[] = {
      {dir.filePath("missing.PNT").toStdString(), "文件不存在"},
      {write("garbage.PNT", std::string("\x89PNG\r\n\x1a\n\0\0binary", 16)), "[Print]"},
      {write("rotate.PNT", "[Print]\r\ncbRotate=7\r\n"), "旋转角度无效（cbRotate=7）"},
      {write("mode.PNT", "[Print]\r\ncbGetCodeMode=2\r\n"), "取码方式无效（cbGetCodeMode=2）"},
      {write("good.PNT", "[Print]\r\ncbRotate=3\r\nedBarcodeWidth=abc\r\n"), ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    PrintSettings settings;
    // The marker text shows that a refused template leaves the settings as they were.
    settings.label.text = "KEEP";
    std::string reason;
    const bool loaded = LoadUsablePrintTemplate(c.path, settings, reason);
    // An empty reason marks a template that must load.
    EXPECT_EQ(loaded, *c.reason == '\0');
    if (!loaded) {
      // The reason only has to contain the expected text, so the binary file passes when its
      // reason mentions the missing "[Print]" section.
      EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
      EXPECT_EQ(settings.label.text, "KEEP");
    } else {
      // Loaded as it stands: a field that is no number is said, not refused.
      EXPECT_EQ(settings.label.rotateIndex, 3);
      EXPECT_EQ(PrintSettingsProblems(settings), std::vector<std::string>{"条码宽度“abc”不是数字"});
    }
  }
  // The refusal text puts the path in quotes and places the reason after a full-width colon.
  EXPECT_EQ(TemplateRefusalText("/tmp/a.PNT", "旋转角度无效（cbRotate=7）"),
            "无法打开模板文件“/tmp/a.PNT”：旋转角度无效（cbRotate=7）");
  PrintSettings noMode = DefaultPrintSettings();
  noMode.getCodeMode = -1;
  noMode.label.rotateIndex = -1;
  // Both fields out of range give two problems, with the code mode always listed before the
  // rotation.
  EXPECT_EQ(PrintSettingsProblems(noMode), (std::vector<std::string>{"取码方式无效", "旋转角度无效"}));
}

}  // namespace
}  // namespace qm

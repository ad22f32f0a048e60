// The print dialog: its controls, the settings it loads and saves, templates and the preview.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "PrintDialogFixture.h"
#include "labels/Code128.h"
#include "labels/PrintSettings.h"
#include "labels/ui/LabelPreview.h"
#include "skins/SkinColours.h"

namespace qmtest {
namespace {

using qm::PrintSettings;

QStringList Items(const QComboBox *box) {
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  return items;
}

QByteArray ReadAll(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

using PrintDialog = PrintDialogFixture;

TEST_F(PrintDialog, ControlsCaptionsAndInitialValuesBeforeTheFirstLoad) {
  qm::TfmPrintPreview &dlg = Open(/*runFormCreate=*/false);
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("打印条码"));
  EXPECT_EQ(dlg.size(), QSize(904, 587));
  EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize());
  auto *panel1 = Child<QWidget>("Panel1");
  auto *panel2 = Child<QWidget>("Panel2");
  auto *paintBox = Child<QWidget>("pbPrintPreview");
  ASSERT_TRUE(panel1 && panel2 && paintBox);
  EXPECT_EQ(panel1->geometry(), QRect(0, 0, 377, 587));
  EXPECT_EQ(paintBox->parentWidget(), panel2);

  const struct {
    const char *name;
    QString caption;
  } captions[] = {
      {"spSkinLinkLabel1", QStringLiteral("打印机属性")},
      {"cbPrintBarcode", QStringLiteral("打印条码")},
      {"cbPrintText", QStringLiteral("打印字符")},
      {"cbBold", QStringLiteral("粗体")},
      {"cbItalic", QStringLiteral("斜体")},
      {"cbUnderline", QStringLiteral("下划线")},
      {"cbPrintPass", QStringLiteral("测试结果OK才打印")},
      {"cbPrintDifferent", QStringLiteral("条码不同才打印")},
      {"spSkinButton2", QStringLiteral("打开模板")},
      {"spSkinButton1", QStringLiteral("打印")},
      {"spSkinButton3", QStringLiteral("模板另存为")},
      {"cbHighQuality", QStringLiteral("高品质预览图像")},
  };
  for (const auto &c : captions) {
    QWidget *w = Child<QWidget>(c.name);
    ASSERT_NE(w, nullptr);
    const QString text = w->property("text").toString();
    EXPECT_EQ(text, c.caption) << c.name;
  }
  EXPECT_TRUE(Child<QLabel>("spSkinLinkLabel1")->font().underline());
  EXPECT_TRUE(Child<QCheckBox>("cbPrintPass")->isHidden());
  EXPECT_EQ(Items(Child<QComboBox>("cbGetCodeMode")),
            QStringList({QStringLiteral("ASN全部17位"), QStringLiteral("ASN前11位+倒数第2位")}));
  EXPECT_EQ(Items(Child<QComboBox>("cbRotate")),
            QStringList({QStringLiteral("0度(左上角)"), QStringLiteral("90度(左下角)"),
                         QStringLiteral("180度(右下角)"), QStringLiteral("270度(右上角)")}));

  // The left panel lists its controls top to bottom in this order.
  const char *order[] = {"cbPrinter",   "spSkinLinkLabel1", "cbGetCodeMode",       "edText",
                         "cbRotate",    "cbPrintBarcode",   "edBarcodeLeftMargin", "edBarcodeHeight",
                         "cbPrintText", "edTextLeftMargin", "cbFontName",          "edFontHeight",
                         "cbItalic",    "cbPrintDifferent", "spSkinButton1",       "cbHighQuality"};
  int lastY = -1;
  for (const char *name : order) {
    QWidget *w = Child<QWidget>(name);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->parentWidget(), panel1) << name;
    EXPECT_GT(w->y(), lastY) << name;
    EXPECT_LE(w->geometry().right(), 377) << name;
    lastY = w->y();
  }

  // Initial values: a 16-character text, no rotation, nothing ticked, the designed distances.
  EXPECT_EQ(Child<QLineEdit>("edText")->text(), QStringLiteral("ABCDEF0123456789"));
  EXPECT_EQ(Child<QComboBox>("cbGetCodeMode")->currentIndex(), 0);
  EXPECT_EQ(Child<QComboBox>("cbRotate")->currentIndex(), -1);
  for (QCheckBox *box : dlg.findChildren<QCheckBox *>())
    EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
  const std::pair<const char *, const char *> fields[] = {
      {"edBarcodeLeftMargin", "1.7"}, {"edBarcodeTopMargin", "4.2"}, {"edBarcodeHeight", "5.2"},
      {"edBarcodeWidth", "41"},       {"edTextLeftMargin", "6.2"},   {"edTextTopMargin", "10.3"},
      {"edFontHeight", "2.0"},
  };
  for (const auto &[name, value] : fields)
    EXPECT_EQ(Child<QLineEdit>(name)->text(), QString::fromLatin1(value)) << name;

  // Chinese captions need a font with the glyphs: two different characters must not draw alike.
  const auto draw = [&](const QString &text) {
    QLabel label(text);
    label.setFont(dlg.font());
    label.resize(40, 30);
    QImage image(label.size(), QImage::Format_RGB32);
    label.render(&image);
    return image;
  };
  EXPECT_NE(draw(QStringLiteral("打")), draw(QStringLiteral("印")));
}

TEST_F(PrintDialog, FirstStartWithoutOptionsFileGivesTheDefaultsAndKeepsThePrinter) {
  printer_->current = 0;  // the platform's current printer
  qm::TfmPrintPreview &dlg = Open();
  EXPECT_FALSE(QFile::exists(QString::fromStdString(optionsPath_)));

  auto *fonts = Child<QComboBox>("cbFontName");
  const QStringList families = qm::InstalledFontFamilies();
  ASSERT_FALSE(families.isEmpty());
  EXPECT_EQ(Items(fonts), families);
  EXPECT_EQ(Items(Child<QComboBox>("cbPrinter")), QStringList({"Office A4", "Label"}));

  PrintSettings expected = qm::DefaultPrintSettings();
  expected.printer = QStringLiteral("Office A4");
  expected.label.fontName = qm::ResolveListEntry(QStringLiteral("Arial"), families);
  EXPECT_EQ(dlg.CurrentSettings(), expected);
  EXPECT_EQ(printer_->current, 0);
  EXPECT_EQ(Child<QComboBox>("cbRotate")->currentText(), QStringLiteral("0度(左上角)"));
  EXPECT_EQ(Child<QLineEdit>("edText")->text(), QStringLiteral("ABCDEF01234567890"));
}

TEST_F(PrintDialog, ClosingWritesTheNineteenKeysInOrderAndKeepsOtherSections) {
  const QString options = QString::fromStdString(optionsPath_);
  WriteAll(options, "[Options]\r\nSkinIndex=7\r\n");
  qm::TfmPrintPreview &dlg = Open();
  Child<QLineEdit>("edText")->setText(QStringLiteral("QM12345"));
  Child<QCheckBox>("cbPrintDifferent")->setChecked(true);
  Child<QComboBox>("cbRotate")->setCurrentIndex(2);
  dlg.show();
  dlg.close();  // the window's close button; Escape and the other ways end in the same place
  EXPECT_FALSE(dlg.isVisible());

  const QString font = Child<QComboBox>("cbFontName")->currentText();
  const QByteArray expected =
      "[Options]\r\nSkinIndex=7\r\n"
      "[Print]\r\n"
      "cbPrinter=Label\r\n"
      "cbGetCodeMode=0\r\n"
      "edText=QM12345\r\n"
      "cbRotate=2\r\n"
      "cbPrintBarcode=1\r\n"
      "edBarcodeLeftMargin=1.7\r\n"
      "edBarcodeTopMargin=4.2\r\n"
      "edBarcodeHeight=5.2\r\n"
      "edBarcodeWidth=41.0\r\n"
      "cbPrintText=1\r\n"
      "edTextLeftMargin=10.3\r\n"
      "edTextTopMargin=10.3\r\n"
      "cbFontName=" +
      font.toUtf8() +
      "\r\n"
      "edFontHeight=2.0\r\n"
      "cbBold=0\r\n"
      "cbItalic=0\r\n"
      "cbUnderline=0\r\n"
      "cbPrintPass=0\r\n"
      "cbPrintDifferent=1\r\n";
  EXPECT_EQ(ReadAll(options), expected);

  // Closing again after a change replaces the values in place.
  Child<QLineEdit>("edText")->setText(QStringLiteral("NEXT"));
  dlg.reject();
  const QByteArray again = ReadAll(options);
  EXPECT_TRUE(again.startsWith("[Options]\r\nSkinIndex=7\r\n[Print]\r\ncbPrinter=Label\r\n"));
  EXPECT_TRUE(again.contains("\r\nedText=NEXT\r\ncbRotate=2\r\n"));
  EXPECT_EQ(again.size(), expected.size() - 3);
}

TEST_F(PrintDialog, TemplatesAreSavedAndOpenedThroughTheFileDialogs) {
  qm::TfmPrintPreview &dlg = Open();
  Child<QLineEdit>("edText")->setText(QStringLiteral("T-0001"));
  Child<QComboBox>("cbGetCodeMode")->setCurrentIndex(1);
  Child<QLineEdit>("edBarcodeWidth")->setText(QStringLiteral("45"));
  Child<QCheckBox>("cbBold")->setChecked(true);
  const PrintSettings saved = dlg.CurrentSettings();

  dialogs_.answer = Path("label.PNT");
  QTest::mouseClick(Child<QPushButton>("spSkinButton3"), Qt::LeftButton);
  ASSERT_EQ(dialogs_.asked.size(), 1u);
  EXPECT_EQ(dialogs_.asked[0].filter, QStringLiteral("Print Files(*.PNT)|*.PNT|All files(*.*)|*.*"));
  EXPECT_EQ(dialogs_.asked[0].defaultSuffix, QStringLiteral("PNT"));
  EXPECT_FALSE(dialogs_.asked[0].confirmOverwrite);
  EXPECT_EQ(qm::LoadPrintSettings(dialogs_.answer.toStdString()), saved);

  // Another PC: a template that names a printer in other letter case selects it; one naming a
  // printer that is not installed keeps the current printer and applies everything else; keys
  // missing from a template take their defaults, not the values in effect.
  const struct {
    QByteArray file;
    int printerAfter;
    QString text;
  } cases[] = {
      {"[Print]\r\ncbPrinter=office a4\r\nedText=A1\r\n", 0, "A1"},
      {"[Print]\r\ncbPrinter=Gone\r\nedText=B2\r\n", 0, "B2"},
      {"[Print]\r\nedText=\r\n", 0, ""},
  };
  for (const auto &c : cases) {
    WriteAll(Path("other.PNT"), c.file);
    dialogs_.answer = Path("other.PNT");
    QTest::mouseClick(Child<QPushButton>("spSkinButton2"), Qt::LeftButton);
    EXPECT_EQ(printer_->current, c.printerAfter) << c.file.constData();
    PrintSettings expected = qm::DefaultPrintSettings();
    expected.printer = QStringLiteral("Office A4");
    expected.label.fontName = qm::ResolveListEntry(QStringLiteral("Arial"), qm::InstalledFontFamilies());
    expected.label.text = c.text.toStdString();
    EXPECT_EQ(dlg.CurrentSettings(), expected) << c.file.constData();
  }

  // Opening the saved template brings everything back; a cancelled dialog changes nothing.
  dialogs_.answer = Path("label.PNT");
  QTest::mouseClick(Child<QPushButton>("spSkinButton2"), Qt::LeftButton);
  EXPECT_EQ(dlg.CurrentSettings(), saved);
  EXPECT_EQ(printer_->current, 1);
  dialogs_.answer.clear();
  QTest::mouseClick(Child<QPushButton>("spSkinButton2"), Qt::LeftButton);
  QTest::mouseClick(Child<QPushButton>("spSkinButton3"), Qt::LeftButton);
  EXPECT_EQ(dlg.CurrentSettings(), saved);
  EXPECT_EQ(dialogs_.asked.size(), 7u);
}

QRgb Pixel(const QImage &image, int x, int y) {
  return image.pixel(x, y) & 0xFFFFFF;
}

TEST_F(PrintDialog, PreviewShowsThePrinterPageScaledCentredFramedAndShadowed) {
  qm::TfmPrintPreview &dlg = Open();
  const qm::PreviewPlacement placement = qm::PlacePreview(QSize(525, 585), 400, 240);
  EXPECT_EQ(placement.scale, 1.2875f);
  EXPECT_EQ(placement.rect, QRect(5, 138, 515, 309));

  const auto render = [&](QSize box) {
    QImage image(box, QImage::Format_RGB32);
    image.fill(QColor(0x12, 0x34, 0x56));  // the panel's background must stay untouched
    QPainter painter(&image);
    dlg.RenderPreview(painter, box);
    return image;
  };
  const QImage image = render(QSize(525, 585));
  const QRgb black = 0x000000, white = 0xFFFFFF, background = 0x123456;
  const struct {
    int x, y;
    QRgb colour;
  } probes[] = {
      {4, 137, black},    // frame, top-left corner
      {520, 447, black},  // frame, bottom-right corner
      {5, 138, white},    // page, top-left pixel
      {519, 446, white},  // page, bottom-right pixel
      {23, 190, black},   // first bar of the start character: page (14, 40)
      {521, 449, black},  // shadow
      {522, 140, black},  // shadow along the right side
      {521, 139, background}, {523, 300, background}, {6, 449, background}, {3, 300, background},
  };
  for (const auto &p : probes) EXPECT_EQ(Pixel(image, p.x, p.y), p.colour) << p.x << "," << p.y;

  // Exposures draw the kept image; a change of the settings or of the printer renders again.
  const int renders = dlg.Preview().RenderCount();
  render(QSize(525, 585));
  render(QSize(525, 585));
  EXPECT_EQ(dlg.Preview().RenderCount(), renders);
  Child<QLineEdit>("edBarcodeTopMargin")->setText(QStringLiteral("5"));
  render(QSize(525, 585));
  EXPECT_EQ(dlg.Preview().RenderCount(), renders + 1);
  auto *printers = Child<QComboBox>("cbPrinter");
  printers->setCurrentIndex(0);
  emit printers->activated(0);  // what a user's choice in the list sends
  EXPECT_EQ(printer_->current, 0);
  const QImage a4 = render(QSize(525, 585));
  EXPECT_EQ(dlg.Preview().RenderCount(), renders + 2);
  const qm::PreviewPlacement a4Place = qm::PlacePreview(QSize(525, 585), 2480, 3508);
  EXPECT_EQ(Pixel(a4, a4Place.rect.left() - 1, a4Place.rect.top() - 1), black);
  EXPECT_EQ(Pixel(a4, 4, 137), background);

  // The plain stretch keeps only black and white; the high-quality preview smooths.
  printers->setCurrentIndex(1);
  emit printers->activated(1);
  Child<QCheckBox>("cbPrintText")->setChecked(false);
  const auto greys = [&] {
    const QImage page = render(QSize(525, 585)).copy(placement.rect);
    int n = 0;
    for (int y = 0; y < page.height(); ++y)
      for (int x = 0; x < page.width(); ++x) n += Pixel(page, x, y) != black && Pixel(page, x, y) != white;
    return n;
  };
  EXPECT_EQ(greys(), 0);
  Child<QCheckBox>("cbHighQuality")->setChecked(true);
  EXPECT_GT(greys(), 100);

  // The paint box itself paints the same way at its own size.
  auto *paintBox = Child<QWidget>("pbPrintPreview");
  const QImage shown = paintBox->grab().toImage();
  const QRect r = qm::PlacePreview(paintBox->size(), 400, 240).rect;
  EXPECT_EQ(Pixel(shown, r.left() - 1, r.top() - 1), black);
  EXPECT_EQ(Pixel(shown, r.left() + 1, r.top() + 1), white);

  // Without any printer a note takes the page's place.
  printer_->queues.clear();
  printer_->current = -1;
  const QImage none = render(QSize(525, 585));
  EXPECT_EQ(Pixel(none, 4, 137), background);
  int written = 0;
  for (int y = 0; y < none.height(); ++y)
    for (int x = 0; x < none.width(); ++x) written += Pixel(none, x, y) != background;
  EXPECT_GT(written, 50);
}

TEST_F(PrintDialog, InvalidTextKeepsEveryKeyAndIsBoxedOncePerTextAfterAPause) {
  qm::TfmPrintPreview &dlg = Open();
  dlg.show();
  auto *text = Child<QLineEdit>("edText");
  const QString message = QString::fromUtf8(qm::kCode128ErrorUtf8);
  const auto repaint = [&] {
    QImage image(525, 585, QImage::Format_RGB32);
    QPainter painter(&image);
    dlg.RenderPreview(painter, image.size());
    painter.end();
    QCoreApplication::processEvents();
  };
  const auto type = [&](const QString &keys) {
    for (const QChar key : keys) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(key));
      QApplication::sendEvent(text, &press);
      repaint();
    }
  };

  // Typing: every key lands, the note under the preview tells at once, no box while typing.
  text->setFocus();
  text->clear();
  type(QStringLiteral("AB中文x"));
  EXPECT_EQ(text->text(), QStringLiteral("AB中文x"));
  EXPECT_TRUE(messages_.shown.isEmpty());
  EXPECT_TRUE(Child<QLabel>("lbReadability")->text().contains(message));
  // The pause brings one box; repaints and other settings with the same text bring no more.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !messages_.shown.isEmpty(); }, 5000));
  EXPECT_EQ(messages_.shown, QStringList({message}));
  Child<QLineEdit>("edBarcodeHeight")->setText(QStringLiteral("8"));
  repaint();
  QTest::qWait(qm::TfmPrintPreview::kInvalidTextPauseMs + 200);
  EXPECT_EQ(messages_.shown.size(), 1);

  // A changed invalid text is boxed again once typing pauses; leaving the field counts as a pause.
  type(QStringLiteral("2"));
  Child<QLineEdit>("edBarcodeWidth")->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return messages_.shown.size() == 2; }, 500));
  // Valid again, then the first invalid text once more: boxed again.
  text->setText(QStringLiteral("OK1"));
  repaint();
  text->setText(QStringLiteral("条码"));
  repaint();
  ASSERT_TRUE(QTest::qWaitFor([&] { return messages_.shown.size() == 3; }, 5000));

  // With the bar code switched off any text is drawn and nothing is reported.
  Child<QCheckBox>("cbPrintBarcode")->setChecked(false);
  text->setText(QStringLiteral("中文"));
  repaint();
  QTest::qWait(qm::TfmPrintPreview::kInvalidTextPauseMs + 200);
  EXPECT_EQ(messages_.shown.size(), 3);
}

TEST_F(PrintDialog, RefusedTemplateChangesNothingAndNamesTheFile) {
  qm::TfmPrintPreview &dlg = Open();
  Child<QLineEdit>("edText")->setText(QStringLiteral("KEEP-01"));
  Child<QCheckBox>("cbBold")->setChecked(true);
  const PrintSettings before = dlg.CurrentSettings();
  WriteAll(Path("empty.PNT"), "");
  WriteAll(Path("garbage.PNT"), QByteArray("\x89PNG\r\n\x1a\n\x00\x00binary", 16));
  WriteAll(Path("other.PNT"), "[Options]\r\nSkinIndex=3\r\n");
  // Values outside their lists would give a blank label or no code mode.
  WriteAll(Path("rotate.PNT"), "[Print]\r\ncbRotate=7\r\n");
  WriteAll(Path("mode.PNT"), "[Print]\r\ncbGetCodeMode=-2\r\n");
  const struct {
    const char *file;
    const char *reason;
  } cases[] = {
      {"missing.PNT", "文件不存在"},
      {"empty.PNT", "[Print]"},
      {"garbage.PNT", "[Print]"},
      {"other.PNT", "[Print]"},
      {"rotate.PNT", "旋转角度无效（cbRotate=7）"},
      {"mode.PNT", "取码方式无效（cbGetCodeMode=-2）"},
  };
  for (const auto &c : cases) {
    messages_.shown.clear();
    dialogs_.answer = Path(c.file);
    QTest::mouseClick(Child<QPushButton>("spSkinButton2"), Qt::LeftButton);
    ASSERT_EQ(messages_.shown.size(), 1) << c.file;
    EXPECT_TRUE(messages_.shown[0].contains(QString::fromLatin1(c.file))) << messages_.shown[0].toStdString();
    EXPECT_TRUE(messages_.shown[0].contains(QString::fromUtf8(c.reason))) << messages_.shown[0].toStdString();
    EXPECT_EQ(dlg.CurrentSettings(), before) << c.file;
    EXPECT_EQ(printer_->current, 1) << c.file;
  }

  // The options file is taken as it is; a value outside its list is said under the preview
  // instead of leaving a silent blank label.
  WriteAll(Path("Options.ini"), "[Print]\r\ncbRotate=7\r\n");
  dlg.LoadPrintSettings(optionsPath_);
  EXPECT_TRUE(Child<QLabel>("lbReadability")->text().contains(QStringLiteral("旋转角度无效")));
}

TEST_F(PrintDialog, ReadabilityNoteTellsThePrintedSymbolAndWhatWillGoWrong) {
  Open();
  auto *note = Child<QLabel>("lbReadability");
  const auto says = [note](const char *text) { return note->text().contains(QString::fromUtf8(text)); };
  // The default text: 189 modules stretched over 327 dots. It reads back, so nothing is warned.
  EXPECT_TRUE(says("模块数 189，每模块 1.73 点，条码宽度 40.9 mm")) << note->text().toStdString();
  EXPECT_FALSE(says("<span")) << note->text().toStdString();
  // Dot-aligned: one dot a module at 203 dpi, what is printed and why the field says otherwise.
  Child<QCheckBox>("cbDotAligned")->setChecked(true);
  EXPECT_TRUE(
      says("模块数 189，每模块 1 点（模块等宽），条码宽度 23.6 mm（设定 41.0 mm，按打印机点对齐缩短）"))
      << note->text().toStdString();
  EXPECT_FALSE(says("<span")) << note->text().toStdString();
  EXPECT_EQ(Child<QLineEdit>("edBarcodeWidth")->text(), QStringLiteral("41.0"));
  // A width that is no number is named; the bar code is not measured at 0 dots.
  Child<QLineEdit>("edBarcodeWidth")->setText(QStringLiteral("abc"));
  EXPECT_TRUE(says("条码宽度“abc”不是数字")) << note->text().toStdString();
  EXPECT_FALSE(says("模块数")) << note->text().toStdString();
  Child<QLineEdit>("edBarcodeWidth")->setText(QStringLiteral("41.0"));
  // Turned by 90 degrees the 50 mm design runs off the 30 mm page: both parts are said.
  Child<QCheckBox>("cbDotAligned")->setChecked(false);
  Child<QLineEdit>("edFontHeight")->setText(QStringLiteral("3.0"));
  Child<QComboBox>("cbRotate")->setCurrentIndex(1);
  EXPECT_TRUE(says("条码超出打印区域")) << note->text().toStdString();
  EXPECT_TRUE(says("字符超出打印区域")) << note->text().toStdString();
}

TEST_F(PrintDialog, WarningsTakeTheirColourFromTheSkinAndFollowASkinChange) {
  Open();
  Child<QLineEdit>("edBarcodeWidth")->setText(QStringLiteral("abc"));
  const auto warningColour = [&](const char *label) {
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("color:(#[0-9a-fA-F]{6})")).match(Child<QLabel>(label)->text());
    return m.hasMatch() ? QColor(m.captured(1)) : QColor();
  };
  // A failed "打印" shows its line in the same colour.
  printer_->failWith = QStringLiteral("打印机“Label”无法开始打印作业");
  QTest::mouseClick(Child<QPushButton>("spSkinButton1"), Qt::LeftButton);

  const QPalette original = QApplication::palette();
  struct Restore {
    QPalette palette;
    ~Restore() { QApplication::setPalette(palette); }
  } restore{original};
  for (const auto &[window, text] : {std::pair{QColor(0xf0, 0xf0, 0xf0), QColor(0x10, 0x10, 0x10)},
                                     std::pair{QColor(0x1e, 0x1e, 0x2a), QColor(0xee, 0xee, 0xee)},
                                     std::pair{QColor(0x60, 0x10, 0x10), QColor(0xff, 0xff, 0xff)}}) {
    QPalette skin(original);
    skin.setColor(QPalette::Window, window);
    skin.setColor(QPalette::WindowText, text);
    // A new skin changes nothing in the settings: the note must follow the palette by itself.
    QApplication::setPalette(skin);
    QCoreApplication::processEvents();  // the palette reaches the widgets as an event
    for (const char *label : {"lbReadability", "lbPrintResult"}) {
      const QColor colour = warningColour(label);
      ASSERT_TRUE(colour.isValid()) << label << " " << Child<QLabel>(label)->text().toStdString();
      EXPECT_GE(qm::ContrastRatio(colour, window), 4.5) << label << " " << colour.name().toStdString();
    }
  }
}

TEST_F(PrintDialog, PrinterPropertiesDialogChangesThePrinterOnlyWhenConfirmed) {
  qm::TfmPrintPreview &dlg = Open();
  auto *printers = Child<QComboBox>("cbPrinter");
  auto *link = Child<QLabel>("spSkinLinkLabel1");
  printer_->dialogAccepts = false;
  printer_->dialogChooses = 0;
  QTest::mouseClick(link, Qt::LeftButton);
  EXPECT_EQ(printer_->dialogsShown, 1);
  EXPECT_EQ(printer_->current, 1);
  EXPECT_EQ(printers->currentIndex(), 1);

  printer_->dialogAccepts = true;
  QTest::mouseClick(link, Qt::LeftButton);
  EXPECT_EQ(printer_->current, 0);
  EXPECT_EQ(printers->currentText(), QStringLiteral("Office A4"));
  // The preview follows with the new page.
  QImage image(525, 585, QImage::Format_RGB32);
  image.fill(Qt::gray);
  QPainter painter(&image);
  dlg.RenderPreview(painter, image.size());
  const QRect a4 = qm::PlacePreview(image.size(), kA4Page.widthPx, kA4Page.heightPx).rect;
  EXPECT_EQ(Pixel(image, a4.left() - 1, a4.top() - 1), 0x000000u);
  EXPECT_EQ(Pixel(image, a4.left(), a4.top()), 0xFFFFFFu);
}

}  // namespace
}  // namespace qmtest

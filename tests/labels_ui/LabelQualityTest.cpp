// The print dialog's options for labels that scan: dot alignment, the decode check before printing
// (automatic and from "打印"), and the per-printer calibration offset, on the recording printer.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "PrintDialogFixture.h"
#include "labels/LabelQuality.h"
#include "labels/LabelRenderer.h"
#include "support/BarcodeDecoding.h"
#include "support/SpoolerSupport.h"

namespace qmtest {
namespace {

// Records like RecordingMessages, and answers questions as told.
class AnsweringMessages : public RecordingMessages {
 public:
  bool Question(QWidget *, const QString &text) override {
    shown << text;
    ++questions;
    return answer;
  }
  bool answer = false;
  int questions = 0;
};

QByteArray ReadAll(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The preview of a page at scale 1: a paint box 10 pixels larger than the page shows it 1:1.
QImage PreviewAtFullSize(qm::TfmPrintPreview &dlg, const qm::PrinterPage &page) {
  QImage box(page.widthPx + 10, page.heightPx + 10, QImage::Format_RGB32);
  QPainter painter(&box);
  dlg.RenderPreview(painter, box.size());
  painter.end();
  return box.copy(5, 5, page.widthPx, page.heightPx);
}

// First black pixel scanning right along a row, and down along a column; -1 when none.
int FirstBlackInRow(const QImage &image, int y) {
  for (int x = 0; x < image.width(); ++x)
    if ((image.pixel(x, y) & 0xFFFFFF) == 0) return x;
  return -1;
}
int FirstBlackInColumn(const QImage &image, int x) {
  for (int y = 0; y < image.height(); ++y)
    if ((image.pixel(x, y) & 0xFFFFFF) == 0) return y;
  return -1;
}

using LabelQualityDialog = PrintDialogFixture;

TEST_F(LabelQualityDialog, NewControlsSitBesideTheDesignedOnesAndStartAsTheirDefaults) {
  qm::TfmPrintPreview &dlg = Open(/*runFormCreate=*/false);
  EXPECT_EQ(Child<QCheckBox>("cbDotAligned")->text(), QStringLiteral("条码按打印机点对齐"));
  EXPECT_EQ(Child<QCheckBox>("cbVerifyBarcode")->text(), QStringLiteral("打印前校验条码"));
  for (const char *name : {"seOffsetX", "seOffsetY"}) {
    auto *box = Child<QDoubleSpinBox>(name);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->minimum(), -10.0) << name;
    EXPECT_EQ(box->maximum(), 10.0) << name;
    EXPECT_EQ(box->decimals(), 1) << name;
  }
  // No visible control of the left panel overlaps another or leaves the panel.
  auto *panel1 = Child<QWidget>("Panel1");
  std::vector<QWidget *> shown;
  for (QWidget *w : panel1->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
    if (!w->isHidden()) shown.push_back(w);
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_TRUE(QRect(0, 0, 377, 587).contains(shown[i]->geometry())) << shown[i]->objectName().toStdString();
    for (size_t j = i + 1; j < shown.size(); ++j) {
      EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
          << shown[i]->objectName().toStdString() << " / " << shown[j]->objectName().toStdString() << " "
          << shown[i]->property("text").toString().toStdString() << " / "
          << shown[j]->property("text").toString().toStdString();
    }
  }

  // The first load: the check on, the alignment off (the designed output), no offset.
  dlg.FormCreate();
  EXPECT_FALSE(Child<QCheckBox>("cbDotAligned")->isChecked());
  EXPECT_TRUE(Child<QCheckBox>("cbVerifyBarcode")->isChecked());
  EXPECT_EQ(Child<QDoubleSpinBox>("seOffsetX")->value(), 0.0);
  EXPECT_EQ(Child<QDoubleSpinBox>("seOffsetY")->value(), 0.0);
  EXPECT_EQ(dlg.CurrentQuality(), qm::LabelQuality{});
}

TEST_F(LabelQualityDialog, PrintedPageAndPreviewAreTheSameAlignedAndMovedLabel) {
  qm::TfmPrintPreview &dlg = Open();
  Child<QCheckBox>("cbPrintText")->setChecked(false);  // the symbol alone, pixel for pixel
  auto *note = Child<QLabel>("lbReadability");
  // The default label on the 203 dpi printer: 1.73 dots a module, stretched.
  EXPECT_TRUE(note->text().contains(QStringLiteral("每模块 1.73 点"))) << note->text().toStdString();
  Child<QCheckBox>("cbDotAligned")->setChecked(true);
  EXPECT_TRUE(note->text().contains(QStringLiteral("模块数 189，每模块 1 点（模块等宽）")))
      << note->text().toStdString();
  EXPECT_FALSE(note->text().contains(QStringLiteral("建议")));
  Child<QDoubleSpinBox>("seOffsetX")->setValue(1.0);
  Child<QDoubleSpinBox>("seOffsetY")->setValue(-0.5);

  ASSERT_TRUE(dlg.PrintLabel().Printed());
  ASSERT_EQ(printer_->printed.size(), 1u);
  const QImage printed = printer_->printed[0].image;
  const qm::LabelOutput output{true, 1.0, -0.5};
  EXPECT_EQ(dlg.CurrentLabelOutput(), output);
  QImage expected(kLabelPage.widthPx, kLabelPage.heightPx, QImage::Format_RGB32);
  {
    QPainter painter(&expected);
    qm::DrawLabel(dlg.CurrentLabelSettings(), painter, kLabelPage.widthPx, kLabelPage.heightPx,
                  qm::PageMillimetres(kLabelPage.widthPx, kLabelPage.dpiX),
                  qm::PageMillimetres(kLabelPage.heightPx, kLabelPage.dpiY), output);
  }
  EXPECT_EQ(printed, expected);
  EXPECT_EQ(PreviewAtFullSize(dlg, kLabelPage), printed);
  EXPECT_EQ(DecodedText(printed), std::optional<std::string>("ABCDEF01234567890"));
}

TEST_F(LabelQualityDialog, UnreadableLabelIsRefusedAutomaticallyAndPrintedFromTheDialogOnlyWhenConfirmed) {
  AnsweringMessages messages;
  qm::MessageService::Replace(&messages);
  const std::string asn = "JQ4ZKXW7RPMDTNVHC";  // 222 modules: 1.26 dots each over 35 mm
  const struct {
    const char *what;
    bool verify;
    bool aligned;
    const char *left;  // bar code left margin, mm
    bool fromDialog;   // "打印" instead of the automatic printing after a read
    bool answer;       // to the question
    size_t pages;
    int questions;
    QString problem;  // PrintAfterRead's text contains this (automatic only)
  } cases[] = {
      {"automatic, unreadable", true, false, "1.7", false, false, 0, 0,
       QStringLiteral("条码无法识读，未打印（可勾选“条码按打印机点对齐”或加大条码宽度）")},
      {"automatic, aligned", true, true, "1.7", false, false, 1, 0, QString()},
      {"automatic, check off", false, false, "1.7", false, false, 1, 0, QString()},
      {"automatic, aligned but off the page", true, true, "30", false, false, 0, 0,
       QStringLiteral("条码超出打印区域")},
      {"dialog, unreadable, not confirmed", true, false, "1.7", true, false, 0, 1, QString()},
      {"dialog, unreadable, confirmed", true, false, "1.7", true, true, 1, 1, QString()},
      {"dialog, aligned", true, true, "1.7", true, false, 1, 0, QString()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    printer_->printed.clear();
    messages.shown.clear();
    messages.questions = 0;
    messages.answer = c.answer;
    qm::TfmPrintPreview &dlg = Open();
    Child<QCheckBox>("cbVerifyBarcode")->setChecked(c.verify);
    Child<QCheckBox>("cbDotAligned")->setChecked(c.aligned);
    Child<QLineEdit>("edBarcodeWidth")->setText(QStringLiteral("35"));
    Child<QLineEdit>("edBarcodeLeftMargin")->setText(QString::fromLatin1(c.left));
    if (c.fromDialog) {
      Child<QLineEdit>("edText")->setText(QString::fromStdString(asn));
      QTest::mouseClick(Child<QPushButton>("spSkinButton1"), Qt::LeftButton);
    } else {
      const QString problem = dlg.PrintAfterRead(asn, asn.substr(0, 11) + asn[15], true);
      if (c.problem.isEmpty()) {
        EXPECT_EQ(problem, QString());
      } else {
        EXPECT_TRUE(problem.contains(c.problem)) << problem.toStdString();
      }
      EXPECT_TRUE(messages.shown.isEmpty());  // no window during automatic printing
    }
    EXPECT_EQ(messages.questions, c.questions);
    if (c.questions) {
      EXPECT_TRUE(
          messages.shown.value(0).startsWith(QStringLiteral("条码无法识读（可勾选“条码按打印机点对齐”")))
          << messages.shown.value(0).toStdString();
    }
    ASSERT_EQ(printer_->printed.size(), c.pages);
    if (c.pages) {
      // What the check said is what a decoder finds on the printed page.
      const bool readable = c.aligned;
      EXPECT_EQ(DecodedText(printer_->printed[0].image) == asn, readable);
    }
  }
}

TEST_F(LabelQualityDialog, CalibrationMovesThePrintedBarsOfItsPrinterOnlyAndIsKept) {
  const auto printBars = [&](qm::TfmPrintPreview &dlg) {
    printer_->printed.clear();
    EXPECT_TRUE(dlg.PrintLabel().Printed());
    EXPECT_EQ(printer_->printed.size(), 1u);
    const QImage &image = printer_->printed.back().image;
    // The start character's first bar: its left edge on a row through the bars, its top edge in
    // its first column.
    const int left = FirstBlackInRow(image, image.height() / 6);
    return QPoint(left, left < 0 ? -1 : FirstBlackInColumn(image, left));
  };
  qm::TfmPrintPreview &dlg = Open();
  Child<QCheckBox>("cbDotAligned")->setChecked(true);
  const QPoint designed = printBars(dlg);
  EXPECT_EQ(designed, QPoint(13, 33));  // 1.7 and 4.2 mm at 203 dpi

  auto *x = Child<QDoubleSpinBox>("seOffsetX");
  auto *y = Child<QDoubleSpinBox>("seOffsetY");
  x->setValue(1.0);   // 7.99 dots to the right
  y->setValue(-0.5);  // 4 dots up
  EXPECT_EQ(printBars(dlg), designed + QPoint(8, -4));
  x->setValue(-1.6);  // the bars come up against the page edge: 13 - 13 dots
  y->setValue(0.1);
  EXPECT_EQ(printBars(dlg), designed + QPoint(-13, 1));

  // Another printer has its own calibration, none yet; the first keeps its own.
  auto *printers = Child<QComboBox>("cbPrinter");
  printers->setCurrentIndex(0);
  emit printers->activated(0);
  EXPECT_EQ(x->value(), 0.0);
  EXPECT_EQ(y->value(), 0.0);
  EXPECT_EQ(dlg.CurrentLabelOutput(), (qm::LabelOutput{true, 0, 0}));
  printers->setCurrentIndex(1);
  emit printers->activated(1);
  EXPECT_EQ(x->value(), -1.6);
  EXPECT_EQ(y->value(), 0.1);

  // The decode check sees the offset too: a symbol 20 mm from the left edge fits the page, pushed
  // 10 mm further right it does not.
  Child<QLineEdit>("edBarcodeLeftMargin")->setText(QStringLiteral("20"));
  x->setValue(0.0);
  EXPECT_EQ(dlg.PrintAfterRead("ABCDEF01234567890", "ABCDEF01234", true), QString());
  x->setValue(10.0);
  const QString problem = dlg.PrintAfterRead("ABCDEF01234567891", "ABCDEF01234", true);
  EXPECT_TRUE(problem.contains(QStringLiteral("条码超出打印区域"))) << problem.toStdString();
  Child<QLineEdit>("edBarcodeLeftMargin")->setText(QStringLiteral("1.7"));
  x->setValue(-1.6);

  // Kept in the options file's own section when the dialog closes, not in templates.
  dialogs_.answer = Path("label.PNT");
  QTest::mouseClick(Child<QPushButton>("spSkinButton3"), Qt::LeftButton);
  EXPECT_FALSE(ReadAll(Path("label.PNT")).contains("LabelQuality"));
  dlg.reject();
  const QByteArray options = ReadAll(QString::fromStdString(optionsPath_));
  EXPECT_TRUE(
      options.contains("[LabelQuality]\r\nDotAligned=1\r\nVerifyBeforePrint=1\r\nOffsetCount=1\r\n"
                       "OffsetPrinter1=Label\r\nOffsetX1=-1.6\r\nOffsetY1=0.1\r\n"))
      << options.toStdString();
  qm::TfmPrintPreview &again = Open();
  EXPECT_TRUE(Child<QCheckBox>("cbDotAligned")->isChecked());
  EXPECT_EQ(Child<QDoubleSpinBox>("seOffsetX")->value(), -1.6);
  EXPECT_EQ(Child<QDoubleSpinBox>("seOffsetY")->value(), 0.1);
  EXPECT_EQ(printBars(again), designed + QPoint(-13, 1));
}

// ---- Through a real spooler --------------------------------------------------------------------

// The calibration reaches the paper: two labels through the 203 dpi CUPS queue, the second moved by
// 2.0 mm right and 1.0 mm down, rasterised from their PDFs at 600 dpi.
TEST(LabelQuality_Spooler, OffsetMovesTheBarsOnTheSpooledPage) {
  const QString queue = QStringLiteral("QM738-Label");
  if (const auto missing = MissingQueues({queue})) GTEST_SKIP() << missing->toStdString();
  if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
    GTEST_SKIP() << "pdftoppm (poppler-utils) not installed";

  std::unique_ptr<qm::LabelPrinter> system = qm::CreateSystemLabelPrinter();
  ASSERT_TRUE(system->SetCurrentIndex(static_cast<int>(system->PrinterNames().indexOf(queue))));
  RecordingMessages messages;
  qm::MessageService::Replace(&messages);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  qm::TfmPrintPreview dlg(nullptr, dir.filePath("Options.ini").toStdString(), std::move(system));
  dlg.findChild<QCheckBox *>("cbDotAligned")->setChecked(true);
  // Texts of this run tell its PDFs from those of other jobs in the same folder.
  const qint64 stamp = QDateTime::currentMSecsSinceEpoch() % 1000000000LL;
  const auto printed = [&](double x, double y, qint64 serial) {
    dlg.findChild<QDoubleSpinBox *>("seOffsetX")->setValue(x);
    dlg.findChild<QDoubleSpinBox *>("seOffsetY")->setValue(y);
    const std::string text = QStringLiteral("QM%1").arg(serial, 9, 10, QChar(u'0')).toStdString();
    const QDateTime since = QDateTime::currentDateTime().addSecs(-1);
    EXPECT_EQ(dlg.PrintAfterRead(text, "unused", true), QString());
    const QString pdf = WaitForDecodedPdf(since, text, dir.path());
    EXPECT_FALSE(pdf.isEmpty()) << "no PDF decoded to " << text;
    const QString png = dir.filePath(QStringLiteral("offset-%1").arg(serial));
    RunTool(QStringLiteral("pdftoppm"),
            {"-r", "600", "-png", "-singlefile", "-x", "0", "-y", "0", "-W", "1890", "-H", "1181", pdf, png});
    return QImage(png + QStringLiteral(".png")).convertToFormat(QImage::Format_Grayscale8);
  };
  const QImage plain = printed(0, 0, stamp);
  const QImage moved = printed(2.0, 1.0, stamp + 1);
  qm::MessageService::Replace(nullptr);
  ASSERT_FALSE(plain.isNull());
  ASSERT_FALSE(moved.isNull());
  EXPECT_TRUE(messages.shown.isEmpty());

  // The start bar's left edge on a row through both symbols (7.5 mm down), then its top edge.
  const auto startBar = [](const QImage &image) {
    const int row = static_cast<int>(7.5 / 25.4 * 600);
    int left = -1;
    for (int x = 0; x < image.width() && left < 0; ++x)
      if (qGray(image.pixel(x, row)) < 128) left = x;
    int top = -1;
    for (int y = 0; y < image.height() && top < 0 && left >= 0; ++y)
      if (qGray(image.pixel(left + 2, y)) < 128) top = y;
    return QPoint(left, top);
  };
  const QPoint shift = startBar(moved) - startBar(plain);
  // 16 and 8 printer dots (2.0 and 1.0 mm at 203 dpi) are 47.3 and 23.6 pixels at 600 dpi.
  EXPECT_NEAR(shift.x(), 16 * 600.0 / 203, 2.0) << startBar(plain).x() << " -> " << startBar(moved).x();
  EXPECT_NEAR(shift.y(), 8 * 600.0 / 203, 2.0) << startBar(plain).y() << " -> " << startBar(moved).y();
}

}  // namespace
}  // namespace qmtest

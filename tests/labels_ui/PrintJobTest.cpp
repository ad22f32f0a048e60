// The print job and the automatic printing after a read, on a recording printer; and one label
// through a real CUPS spooler into a PDF, decoded again.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include "PrintDialogFixture.h"
#include "labels/Code128.h"
#include "labels/LabelRenderer.h"
#include "labels/ui/LabelPrinter.h"
#include "platform/qt/QtGbk.h"
#include "support/ModalHelpers.h"
#include "support/SpoolerSupport.h"

namespace qmtest {
namespace {

QImage DrawnLabel(const qm::LabelSettings &settings, const qm::PrinterPage &page) {
  QImage image(page.widthPx, page.heightPx, QImage::Format_RGB32);
  QPainter painter(&image);
  qm::DrawLabel(settings, painter, page.widthPx, page.heightPx, qm::PageMillimetres(page.widthPx, page.dpiX),
                qm::PageMillimetres(page.heightPx, page.dpiY));
  return image;
}

using PrintJob = PrintDialogFixture;

TEST_F(PrintJob, PrintsOnePageOfThePrintablePageAsTheJobQM738) {
  // The 50 x 30 mm label at twice the dots, so that the default text has enough dots per module.
  printer_->queues[1].page = {800, 480, 406, 406};
  qm::TfmPrintPreview &dlg = Open();
  QTest::mouseClick(Child<QPushButton>("spSkinButton1"), Qt::LeftButton);
  ASSERT_EQ(printer_->printed.size(), 1u);
  const PrintedPage &p = printer_->printed[0];
  EXPECT_EQ(p.docName, QStringLiteral("QM-738"));
  EXPECT_EQ(p.printer, QStringLiteral("Label"));
  // The label fills the printable page, millimetres taken at the printer's own resolution: the
  // job draws exactly what the preview renders.
  EXPECT_EQ(p.image, DrawnLabel(dlg.CurrentLabelSettings(), p.page));
  EXPECT_EQ(DecodedText(p.image), std::optional<std::string>("ABCDEF01234567890"));
  EXPECT_TRUE(messages_.shown.isEmpty());
  // "打印" says what it did in the line under the preview.
  EXPECT_TRUE(Child<QLabel>("lbPrintResult")->text().contains(QStringLiteral("已打印 1 张标签到“Label”")))
      << Child<QLabel>("lbPrintResult")->text().toStdString();

  // An empty text prints a blank page.
  Child<QLineEdit>("edText")->clear();
  EXPECT_TRUE(dlg.PrintLabel().Printed());
  ASSERT_EQ(printer_->printed.size(), 2u);
  QImage white(800, 480, QImage::Format_RGB32);
  white.fill(Qt::white);
  EXPECT_EQ(printer_->printed[1].image, white);
}

TEST_F(PrintJob, PrintAfterReadSetsTheTextAndPrintsAsTheOptionsSay) {
  const std::string asn = "F0T7123456789ABCD";  // 17 characters
  const std::string shortSerial = "F0T71234567C";
  const std::string other = "F0T7123456789ABCE";
  const struct {
    const char *what;
    bool autoPrint;
    bool printDifferent;
    int codeMode;
    std::vector<std::string> reads;  // ASNs in order; the short serial follows the rule
    size_t pages;
    QString finalText;
  } cases[] = {
      {"no automatic printing", false, false, 0, {asn, asn}, 0, QString::fromStdString(asn)},
      {"no automatic printing, short serial", false, true, 1, {asn}, 0, QString::fromStdString(shortSerial)},
      {"every read", true, false, 0, {asn, asn}, 2, QString::fromStdString(asn)},
      {"only a changed text", true, true, 0, {asn, asn, other, other, asn}, 3, QString::fromStdString(asn)},
      {"short serial, changed only", true, true, 1, {asn, asn}, 1, QString::fromStdString(shortSerial)},
      {"no code mode selected: the whole ASN", true, false, -1, {asn}, 1, QString::fromStdString(asn)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    printer_->printed.clear();
    qm::TfmPrintPreview &dlg = Open();
    Child<QCheckBox>("cbPrintDifferent")->setChecked(c.printDifferent);
    Child<QComboBox>("cbGetCodeMode")->setCurrentIndex(c.codeMode);
    // Every read that was to print and did not says why.
    size_t said = 0;
    for (const std::string &read : c.reads) {
      const std::string shortOfRead = read.substr(0, 11) + read.substr(15, 1);
      const QString note = dlg.PrintAfterRead(read, shortOfRead, c.autoPrint);
      if (note.isEmpty()) continue;
      ++said;
      EXPECT_TRUE(note.contains(QStringLiteral("未打印（已勾选“条码不同才打印”）"))) << note.toStdString();
      EXPECT_TRUE(note.contains(Child<QLineEdit>("edText")->text())) << note.toStdString();
    }
    EXPECT_EQ(Child<QLineEdit>("edText")->text(), c.finalText);
    EXPECT_EQ(printer_->printed.size(), c.pages);
    EXPECT_EQ(said, c.autoPrint ? c.reads.size() - c.pages : 0);
    for (const PrintedPage &p : printer_->printed) EXPECT_EQ(p.docName, QStringLiteral("QM-738"));
  }
  EXPECT_TRUE(messages_.shown.isEmpty());

  // The same-text test compares against whatever the text was, also typed by the user.
  qm::TfmPrintPreview &dlg = Open();
  Child<QCheckBox>("cbPrintDifferent")->setChecked(true);
  Child<QLineEdit>("edText")->setText(QString::fromStdString(asn));
  printer_->printed.clear();
  EXPECT_FALSE(dlg.PrintAfterRead(asn, shortSerial, true).isEmpty());
  EXPECT_TRUE(printer_->printed.empty());
}

TEST_F(PrintJob, ReprintLeavesTheDialogAloneAndTheNextReadStillPrints) {
  printer_->queues[1].page = {800, 480, 406, 406};
  qm::TfmPrintPreview &dlg = Open();
  Child<QCheckBox>("cbPrintDifferent")->setChecked(true);
  const std::string a = "F0T7123456789ABCD", b = "F0T7123456X89ABCD";
  const auto shortOf = [](const std::string &asn) { return asn.substr(0, 11) + asn.substr(15, 1); };
  for (int codeMode : {0, 1}) {
    SCOPED_TRACE(codeMode);
    printer_->printed.clear();
    Child<QComboBox>("cbGetCodeMode")->setCurrentIndex(codeMode);
    const std::string printedA = codeMode == 1 ? shortOf(a) : a;
    EXPECT_EQ(dlg.PrintAfterRead(a, shortOf(a), true), QString());
    EXPECT_EQ(dlg.PrintAfterRead(b, shortOf(b), true), QString());
    const qm::PrintSettings before = dlg.CurrentSettings();

    // An earlier read printed again: its own text on the page, the dialog untouched.
    EXPECT_EQ(dlg.ReprintLabel(a, shortOf(a)), QString());
    EXPECT_EQ(dlg.CurrentSettings(), before);
    ASSERT_EQ(printer_->printed.size(), 3u);
    EXPECT_EQ(DecodedText(printer_->printed[2].image), std::optional<std::string>(printedA));

    // The next read of that accessory is compared with the live text, so it prints.
    EXPECT_EQ(dlg.PrintAfterRead(a, shortOf(a), true), QString());
    ASSERT_EQ(printer_->printed.size(), 4u);
    EXPECT_EQ(DecodedText(printer_->printed[3].image), std::optional<std::string>(printedA));
  }
}

TEST_F(PrintJob, FailuresPrintNothingAndAreReportedWithoutWindowsWhenAutomatic) {
  qm::TfmPrintPreview &dlg = Open();
  const std::string chinese = qm::ToGbk(QStringLiteral("条码12345"));

  // A text the encoder refuses: no job at all, a problem text for the main window, and the
  // dialog's own button shows nothing (the preview has reported the text already).
  const QString rejected = dlg.PrintAfterRead(chinese, chinese, true);
  EXPECT_TRUE(rejected.contains(QString::fromUtf8(qm::kCode128ErrorUtf8))) << rejected.toStdString();
  EXPECT_EQ(dlg.PrintLabel().status, qm::PrintResult::Status::kRejected);
  QTest::mouseClick(Child<QPushButton>("spSkinButton1"), Qt::LeftButton);
  EXPECT_TRUE(printer_->printed.empty());
  EXPECT_TRUE(messages_.shown.isEmpty());
  auto *result = Child<QLabel>("lbPrintResult");
  EXPECT_TRUE(result->text().contains(QStringLiteral("标签未打印"))) << result->text().toStdString();
  // Without the bar code the same text prints.
  Child<QCheckBox>("cbPrintBarcode")->setChecked(false);
  EXPECT_EQ(dlg.PrintAfterRead(chinese, chinese, true), QString());
  EXPECT_EQ(printer_->printed.size(), 1u);
  Child<QCheckBox>("cbPrintBarcode")->setChecked(true);

  // The printer layer refuses the job: the read reports it, the button shows it.
  printer_->printed.clear();
  printer_->failWith = QStringLiteral("打印机“Label”无法开始打印作业");
  const QString failed = dlg.PrintAfterRead("ABC123", "ABC123", true);
  EXPECT_TRUE(failed.startsWith(printer_->failWith)) << failed.toStdString();
  EXPECT_TRUE(messages_.shown.isEmpty());
  QTest::mouseClick(Child<QPushButton>("spSkinButton1"), Qt::LeftButton);
  ASSERT_EQ(messages_.shown.size(), 1);
  EXPECT_TRUE(messages_.shown[0].startsWith(printer_->failWith));
  EXPECT_TRUE(result->text().contains(printer_->failWith.toHtmlEscaped())) << result->text().toStdString();

  // No printer installed.
  messages_.shown.clear();
  printer_->failWith.clear();
  printer_->queues.clear();
  printer_->current = -1;
  const QString none = dlg.PrintAfterRead("ABC124", "ABC124", true);
  EXPECT_TRUE(none.contains(QStringLiteral("未安装打印机"))) << none.toStdString();
  EXPECT_EQ(dlg.PrintAfterRead("ABC125", "ABC125", false), QString());  // nothing was to be printed
  QTest::mouseClick(Child<QPushButton>("spSkinButton1"), Qt::LeftButton);
  EXPECT_EQ(messages_.shown.size(), 1);
  EXPECT_TRUE(printer_->printed.empty());
}

// ---- Through a real spooler --------------------------------------------------------------------

TEST(PrintJob_Spooler, PrintDialogChoiceBecomesTheCurrentPrinterWithItsPage) {
  const QString pdf = QStringLiteral("QM738-PDF"), label = QStringLiteral("QM738-Label");
  if (const auto missing = MissingQueues({pdf, label})) GTEST_SKIP() << missing->toStdString();
  std::unique_ptr<qm::LabelPrinter> printer = qm::CreateSystemLabelPrinter();
  const QStringList names = printer->PrinterNames();
  ASSERT_TRUE(printer->SetCurrentIndex(static_cast<int>(names.indexOf(pdf))));
  const std::optional<qm::PrinterPage> a4 = printer->CurrentPage();
  ASSERT_TRUE(a4.has_value());
  EXPECT_EQ(a4->dpiX, 300);

  const auto answer = [&](bool accept) {
    WhenModalAppears([&, accept](QWidget *w) {
      if (auto *list = w->findChild<QComboBox *>(QStringLiteral("printers"))) {
        EXPECT_EQ(list->findText(QStringLiteral("Print to File (PDF)")), -1);
        list->setCurrentIndex(list->findText(label));
      } else {
        ADD_FAILURE() << "no printer list in the print dialog";
      }
      auto *dialog = qobject_cast<QDialog *>(w);
      accept ? dialog->accept() : dialog->reject();
    });
  };
  answer(false);
  EXPECT_FALSE(printer->ShowPrintDialog(nullptr));
  EXPECT_EQ(printer->CurrentIndex(), names.indexOf(pdf));
  EXPECT_EQ(printer->CurrentPage(), a4);

  answer(true);
  EXPECT_TRUE(printer->ShowPrintDialog(nullptr));
  EXPECT_EQ(printer->CurrentIndex(), names.indexOf(label));
  EXPECT_EQ(printer->CurrentPage(), std::optional<qm::PrinterPage>(qm::PrinterPage{400, 240, 203, 203}));
}

TEST(PrintJob_Spooler, LabelReachesCupsAsJobQM738AndDecodes) {
  const QString queue = QStringLiteral("QM738-Label");
  if (const auto missing = MissingQueues({queue})) GTEST_SKIP() << missing->toStdString();
  if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty() ||
      QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
    GTEST_SKIP() << "pdftoppm/pdfinfo (poppler-utils) not installed";

  std::unique_ptr<qm::LabelPrinter> system = qm::CreateSystemLabelPrinter();
  ASSERT_TRUE(system->SetCurrentIndex(static_cast<int>(system->PrinterNames().indexOf(queue))));
  // The queue's own page and resolution: 50 x 30 mm at 203 dpi.
  EXPECT_EQ(system->CurrentPage(), std::optional<qm::PrinterPage>(qm::PrinterPage{400, 240, 203, 203}));

  RecordingMessages messages;
  qm::MessageService::Replace(&messages);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  qm::TfmPrintPreview dlg(nullptr, dir.filePath("Options.ini").toStdString(), std::move(system));
  // The default 41 mm symbol of 17 characters has only 1.7 dots per module at 203 dpi; a text of
  // 12 characters (two in set B, ten digits in set C: 123 modules) over 45 mm gives 2.9.
  // A text of this run tells its PDF from those of other jobs in the same folder.
  const QString text =
      QStringLiteral("QM%1").arg(QDateTime::currentMSecsSinceEpoch() % 10000000000LL, 10, 10, QChar(u'0'));
  dlg.findChild<QLineEdit *>("edBarcodeWidth")->setText(QStringLiteral("45"));
  dlg.findChild<QLineEdit *>("edBarcodeHeight")->setText(QStringLiteral("10"));
  dlg.findChild<QLineEdit *>("edBarcodeLeftMargin")->setText(QStringLiteral("2"));
  dlg.findChild<QLineEdit *>("edBarcodeTopMargin")->setText(QStringLiteral("3"));
  dlg.findChild<QLineEdit *>("edTextTopMargin")->setText(QStringLiteral("16"));

  // File times have a resolution of a second on some file systems.
  const QDateTime since = QDateTime::currentDateTime().addSecs(-1);
  EXPECT_EQ(dlg.PrintAfterRead(text.toStdString(), "unused", true), QString());
  qm::MessageService::Replace(nullptr);
  EXPECT_TRUE(messages.shown.isEmpty());

  // Wait for cups-pdf, then decode every new PDF of the job name until one carries our text.
  const QString found = WaitForDecodedPdf(since, text.toStdString(), dir.path());
  ASSERT_FALSE(found.isEmpty()) << "no PDF in " << PdfFolder().toStdString() << " decoded to "
                                << text.toStdString();
  EXPECT_TRUE(QFileInfo(found).fileName().startsWith(QStringLiteral("QM-738"))) << found.toStdString();
  const QString info = RunTool(QStringLiteral("pdfinfo"), {found});
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("(?m)^Title:\\s+\\(?QM-738\\)?\\s*$"))))
      << info.toStdString();
  // The page is the label's 50 x 30 mm (141.73 x 85.04 pt).
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+141\\.\\d+ x 85\\.\\d+ pts"))))
      << info.toStdString();
}

}  // namespace
}  // namespace qmtest

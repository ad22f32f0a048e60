// Reads that print labels: the main window, the print dialog and the virtual instrument together,
// on a recording printer and, when the private CUPS daemon is up, through a real spooler.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QStandardPaths>
#include <QTableWidget>

#include "E2eSupport.h"
#include "RecordingPrinter.h"
#include "app/Application.h"
#include "labels/ui/LabelPrinter.h"
#include "labels/ui/TfmPrintPreview.h"
#include "platform/Gbk.h"
#include "support/SpoolerSupport.h"

namespace qmtest {
namespace {

class AutoPrint : public PrintingFixture {
 protected:
  void TickAutoPrint(bool on) { window->findChild<QCheckBox *>("cbPrintBarcode")->setChecked(on); }
  QString LabelText() { return preview->findChild<QLineEdit *>("edText")->text(); }
};

TEST_F(AutoPrint, EachReadPrintsItsAsnUnlessUnticked) {
  device.SelectAccessory(0);
  ASSERT_TRUE(ReadAndWaitFor("DQ57253HJ0QF1KPAT"));
  EXPECT_EQ(LabelText(), "DQ57253HJ0QF1KPAT");  // the label text follows every read
  EXPECT_TRUE(printer->pages.empty());

  TickAutoPrint(true);
  ASSERT_TRUE(ReadAndWaitFor("DQ57253HJ0QF1KPAT"));
  device.SelectAccessory(1);
  ASSERT_TRUE(ReadAndWaitFor("FCD83410PZ7G2HNAK"));
  ASSERT_EQ(printer->pages.size(), 2u);
  EXPECT_EQ(printer->pages[0].docName, "QM-738");
  EXPECT_EQ(DecodedText(printer->pages[0].image), std::optional<std::string>("DQ57253HJ0QF1KPAT"));
  EXPECT_EQ(DecodedText(printer->pages[1].image), std::optional<std::string>("FCD83410PZ7G2HNAK"));

  // A read without a serial number prints nothing and leaves the label text alone.
  device.SelectAccessory(3);
  PressRead();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Field("Edit9") == "未读"; }, 5000));
  EXPECT_EQ(printer->pages.size(), 2u);
  EXPECT_EQ(LabelText(), "FCD83410PZ7G2HNAK");
}

TEST_F(AutoPrint, SameLabelOnlyOnceWhenAskedAndShortSerialByCodeMode) {
  TickAutoPrint(true);
  preview->findChild<QCheckBox *>("cbPrintDifferent")->setChecked(true);
  preview->findChild<QComboBox *>("cbGetCodeMode")->setCurrentIndex(1);
  device.SelectAccessory(0);
  ASSERT_TRUE(ReadAndWaitFor("DQ57253HJ0QF1KPAT"));
  ASSERT_TRUE(ReadAndWaitFor("DQ57253HJ0QF1KPAT"));
  ASSERT_EQ(printer->pages.size(), 1u);
  EXPECT_EQ(LabelText(), "DQ57253HJ0QA");
  EXPECT_EQ(DecodedText(printer->pages[0].image), std::optional<std::string>("DQ57253HJ0QA"));

  preview->findChild<QCheckBox *>("cbPrintDifferent")->setChecked(false);
  ASSERT_TRUE(ReadAndWaitFor("DQ57253HJ0QF1KPAT"));
  EXPECT_EQ(printer->pages.size(), 2u);
}

TEST_F(AutoPrint, AFailedPrintIsNotSilentButKeepsTheBenchGoing) {
  TickAutoPrint(true);
  printer->problem = QStringLiteral("打印机“Label”已不可用，标签未打印");
  ASSERT_TRUE(ReadAndWaitFor("DQ57253HJ0QF1KPAT"));
  EXPECT_TRUE(window->findChild<QLabel *>("spSkinStatusPanel1")->text().contains(printer->problem));
  EXPECT_TRUE(Log().contains(printer->problem));
  EXPECT_TRUE(messages.shown.isEmpty());  // no modal box during automatic printing
  // The read itself is kept.
  EXPECT_EQ(window->Records().RecordList(), std::vector<std::string>{"DQ57253HJ0QF1KPAT"});
}

// The whole road through a real spooler: a read with "PC打印条码" ticked prints one label on the
// A4 PDF queue at 300 dpi, whose bar code decodes to the read's ASN.
using AutoPrint_Spooler = MainWindowFixture;

TEST_F(AutoPrint_Spooler, ReadPrintsALabelThatDecodesToTheAsn) {
  const QString queue = QStringLiteral("QM738-PDF");
  if (const auto missing = MissingQueues({queue})) GTEST_SKIP() << missing->toStdString();
  if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
    GTEST_SKIP() << "pdftoppm (poppler-utils) not installed";

  auto system = qm::CreateSystemLabelPrinter();
  ASSERT_TRUE(system->SetCurrentIndex(static_cast<int>(system->PrinterNames().indexOf(queue))));
  qm::TfmPrintPreview preview(window.get(), dataDir.filePath("Options.ini").toStdString(), std::move(system));
  qm::ConnectPrintDialog(*window, preview);
  window->findChild<QCheckBox *>("cbPrintBarcode")->setChecked(true);

  const QDateTime since = QDateTime::currentDateTime().addSecs(-1);
  device.SelectAccessory(2);
  ASSERT_TRUE(ReadAndWaitFor("F4Y92618R1MQ5CXAW"));
  EXPECT_TRUE(messages.shown.isEmpty());
  const QString found = WaitForDecodedPdf(since, "F4Y92618R1MQ5CXAW", dataDir.path());
  EXPECT_FALSE(found.isEmpty()) << "no PDF in " << PdfFolder().toStdString() << " decoded to the ASN";
}

}  // namespace
}  // namespace qmtest

namespace qmtest {
namespace {

// Today's reads through the whole window: every read is listed with its printed mark, a repeat is
// said in the status bar and the log, and a listed read can be printed again.
TEST_F(AutoPrint, TodaysReadsListRepeatsAndReprint) {
  TickAutoPrint(true);
  device.SelectAccessory(0);
  ASSERT_TRUE(ReadAndWaitFor("DQ57253HJ0QF1KPAT"));
  TickAutoPrint(false);
  ASSERT_TRUE(ReadAndWaitFor("DQ57253HJ0QF1KPAT"));
  const QString repeat = QStringLiteral("重复读码：DQ57253HJ0QF1KPAT");
  EXPECT_TRUE(window->findChild<QLabel *>("spSkinStatusPanel1")->text().startsWith(repeat));
  EXPECT_TRUE(Log().contains(repeat));
  ASSERT_EQ(printer->pages.size(), 1u);

  const auto &rows = window->Records().Reads().Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0].printed);
  EXPECT_FALSE(rows[1].printed);
  EXPECT_TRUE(rows[1].duplicate);

  window->findChild<QAction *>("menuTodayReads")->trigger();
  auto *list = window->findChild<QTableWidget *>("lvReads");
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->isVisible());
  EXPECT_EQ(list->rowCount(), 2);
  list->selectRow(1);
  window->findChild<QPushButton *>("btnReprint")->click();
  ASSERT_EQ(printer->pages.size(), 2u);
  EXPECT_EQ(DecodedText(printer->pages[1].image), std::optional<std::string>("DQ57253HJ0QF1KPAT"));
  EXPECT_TRUE(window->Records().Reads().Rows()[1].printed);
}

}  // namespace
}  // namespace qmtest

namespace qmtest {
namespace {

// Reprinting an earlier read leaves the print dialog's live label text alone: with "条码不同才打印"
// the next read of that accessory still prints, and a read that is left out says so.
TEST_F(AutoPrint, ReprintLeavesTheLiveLabelAloneAndASkippedPrintIsSaid) {
  TickAutoPrint(true);
  preview->findChild<QCheckBox *>("cbPrintDifferent")->setChecked(true);
  device.SelectAccessory(0);
  ASSERT_TRUE(ReadAndWaitFor("DQ57253HJ0QF1KPAT"));
  device.SelectAccessory(1);
  ASSERT_TRUE(ReadAndWaitFor("FCD83410PZ7G2HNAK"));
  ASSERT_EQ(printer->pages.size(), 2u);

  window->findChild<QAction *>("menuTodayReads")->trigger();
  auto *list = window->findChild<QTableWidget *>("lvReads");
  ASSERT_NE(list, nullptr);
  list->selectRow(0);
  window->findChild<QPushButton *>("btnReprint")->click();
  ASSERT_EQ(printer->pages.size(), 3u);
  EXPECT_EQ(DecodedText(printer->pages[2].image), std::optional<std::string>("DQ57253HJ0QF1KPAT"));
  EXPECT_EQ(LabelText(), "FCD83410PZ7G2HNAK");

  device.SelectAccessory(0);
  ASSERT_TRUE(ReadAndWaitFor("DQ57253HJ0QF1KPAT"));
  EXPECT_EQ(printer->pages.size(), 4u);

  // The same accessory once more: left out, and said in the status bar and the log.
  ASSERT_TRUE(ReadAndWaitFor("DQ57253HJ0QF1KPAT"));
  EXPECT_EQ(printer->pages.size(), 4u);
  const QString skipped = QStringLiteral("未打印（已勾选“条码不同才打印”）");
  const QString status = window->findChild<QLabel *>("spSkinStatusPanel1")->text();
  EXPECT_TRUE(status.contains(skipped)) << status.toStdString();
  EXPECT_TRUE(Log().contains(skipped));
}

}  // namespace
}  // namespace qmtest

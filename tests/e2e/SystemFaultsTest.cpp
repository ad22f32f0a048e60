// The fault matrix of the PC side: a data folder that cannot be written, is full or is deleted
// while the program runs; the printer taken away between the preview and the print; the program
// killed right after a read; serial numbers with control bytes; label texts GBK cannot hold.
#include <signal.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <filesystem>
#include <fstream>

#include "E2eSupport.h"
#include "RecordingPrinter.h"
#include "app/Application.h"
#include "labels/Code128.h"
#include "labels/ui/TfmPrintPreview.h"
#include "reading/ReadResult.h"
#include "reading/ReadsStore.h"
#include "reading/RecordStore.h"

namespace qmtest {
namespace {

constexpr char kAsn0[] = "DQ57253HJ0QF1KPAT";
constexpr char kAsn1[] = "FCD83410PZ7G2HNAK";
constexpr char kAsn2[] = "F4Y92618R1MQ5CXAW";
constexpr const char *kAsns[] = {kAsn0, kAsn1, kAsn2};

class SystemFaults : public PrintingFixture {
 public:
  QString Note() { return window->findChild<QLabel *>("spSkinStatusPanel1")->text(); }
  std::string RecordsFolder() { return window->Records().RecordsFolder(); }
  std::vector<std::string> RecordLinesOnDisk() {
    return qm::RecordStore(dataDir.path().toStdString(), qm::RecordStore::Today()).RecordList();
  }
};

// Reads while the day's files cannot be written keep everything in memory and say so; the first
// read after the folder is writable again writes them all.
TEST_F(SystemFaults, UnwritableFullOrDeletedDataFolderLosesNoRead) {
  namespace fs = std::filesystem;
  const struct {
    const char *name;
    std::function<void()> fail, heal;
  } cases[] = {
      {"records folder replaced by a file (read-only for root too)",
       [&] {
         fs::remove_all(RecordsFolder());
         std::ofstream(RecordsFolder()) << "x";
       },
       [&] { fs::remove(RecordsFolder()); }},
#ifndef _WIN32  // a full disk is played with a file size limit, which Windows does not have
      {"disk full (no file may grow)",
       [&] {
         ::signal(SIGXFSZ, SIG_IGN);
         const rlimit none{0, RLIM_INFINITY};
         ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
       },
       [&] {
         const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
         ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &unlimited), 0);
       }},
#endif
      {"data folder deleted while running", [&] { fs::remove_all(dataDir.path().toStdString()); }, [] {}},
  };
  std::vector<std::string> expected;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    c.fail();
    device.SelectAccessory(expected.size() % 3);
    const char *asn = expected.size() % 3 == 0 ? kAsn0 : expected.size() % 3 == 1 ? kAsn1 : kAsn2;
    ASSERT_TRUE(ReadAndWaitFor(asn));
    expected.push_back(asn);
    // A deleted folder is made again at once; the others keep the read until they can be written.
    if (std::string(c.name).find("deleted") != std::string::npos) {
      EXPECT_EQ(RecordLinesOnDisk(), expected);
    } else {
      EXPECT_TRUE(Note().startsWith(QStringLiteral("记录未能保存，下次读码时重试"))) << Note().toStdString();
    }
    EXPECT_TRUE(messages.shown.isEmpty());  // the bench is not stopped by a box
    c.heal();
    device.SelectAccessory(expected.size() % 3);
    asn = expected.size() % 3 == 0 ? kAsn0 : expected.size() % 3 == 1 ? kAsn1 : kAsn2;
    ASSERT_TRUE(ReadAndWaitFor(asn));
    expected.push_back(asn);
    EXPECT_FALSE(Note().startsWith(QStringLiteral("记录未能保存"))) << Note().toStdString();
    EXPECT_EQ(RecordLinesOnDisk(), expected);
    EXPECT_EQ(ReadFile(dataDir.filePath("SN.TXT").toStdString()).size(), 14u);
  }
  const qm::RecordStore again(dataDir.path().toStdString(), qm::RecordStore::Today());
  EXPECT_EQ(again.Reads().Rows().size(), expected.size());
}

TEST_F(SystemFaults, PrinterMissingOrRemovedBeforeThePrintKeepsTheRead) {
  window->findChild<QCheckBox *>("cbPrintBarcode")->setChecked(true);
  ASSERT_TRUE(ReadAndWaitFor(kAsn0));
  ASSERT_EQ(printer->pages.size(), 1u);
  printer->removed = true;  // taken away after the preview showed it
  device.SelectAccessory(1);
  ASSERT_TRUE(ReadAndWaitFor(kAsn1));
  EXPECT_EQ(printer->pages.size(), 1u);
  EXPECT_TRUE(Note().contains(QStringLiteral("未安装打印机，标签未打印"))) << Note().toStdString();
  EXPECT_TRUE(messages.shown.isEmpty());
  EXPECT_EQ(window->Records().RecordList(), (std::vector<std::string>{kAsn0, kAsn1}));
  const std::vector<qm::ReadRow> &rows = window->Records().Reads().Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0].printed);
  EXPECT_FALSE(rows[1].printed);
}

TEST_F(SystemFaults, SerialNumberWithControlBytesStaysOneLine) {
  std::vector<qm::instrument::Accessory> accessories = qm::instrument::SampleAccessories();
  qm::instrument::Accessory &a = accessories[0];
  const char asn[] =
      "DQ57\r\n25\x7F"
      "3HJ\0TAIL";
  std::fill(a.result.begin() + 106, a.result.begin() + 127, uint8_t{0});
  std::copy(asn, asn + sizeof asn - 1, a.result.begin() + 106);
  device.SetAccessories(accessories);
  ASSERT_TRUE(ReadAndWaitFor("DQ57??25?3HJ"));
  EXPECT_EQ(RecordLinesOnDisk(), std::vector<std::string>{"DQ57??25?3HJ"});
  const qm::RecordStore again(dataDir.path().toStdString(), qm::RecordStore::Today());
  ASSERT_EQ(again.Reads().Rows().size(), 1u);
  EXPECT_EQ(again.Reads().Rows()[0].asn, "DQ57??25?3HJ");
  EXPECT_EQ(ReadFile(dataDir.filePath("SN.TXT").toStdString()), "DQ57??25?3H\r\n");
}

TEST_F(SystemFaults, LabelTextThatGbkCannotHoldIsRefusedWithTheEncodersMessage) {
  auto *text = preview->findChild<QLineEdit *>("edText");
  preview->findChild<QCheckBox *>("cbPrintBarcode")->setChecked(false);  // text only: no encoder runs
  for (const QString &refused : {QStringLiteral("AB한"), QStringLiteral("序列😀1")}) {
    text->setText(refused);
    EXPECT_FALSE(preview->TextFitsGbk());
    const qm::PrintResult result = preview->PrintLabel();
    EXPECT_EQ(result.status, qm::PrintResult::Status::kRejected) << refused.toStdString();
    EXPECT_TRUE(result.problem.contains(QString::fromUtf8(qm::kCode128ErrorUtf8)));
    EXPECT_TRUE(preview->findChild<QLabel *>("lbReadability")
                    ->text()
                    .contains(QString::fromUtf8(qm::kCode128ErrorUtf8)));
  }
  EXPECT_TRUE(printer->pages.empty());
  text->setText(QStringLiteral("序列号ü€"));  // all of it is GBK
  EXPECT_TRUE(preview->TextFitsGbk());
  EXPECT_EQ(preview->PrintLabel().status, qm::PrintResult::Status::kPrinted);
  EXPECT_EQ(printer->pages.size(), 1u);
}

// Killed right after a read (SIGKILL: no handler, no close event), the day's record, the reads
// file and SN.TXT hold every read that was shown, and are whole. The reads run in a child copy of
// this test program, which says each ASN on its standard output as it appears.
TEST(KilledAfterARead, DayFilesHoldEveryShownRead) {
  const QByteArray childDir = qgetenv("QM_KILLED_CHILD_DIR");
  if (!childDir.isEmpty()) GTEST_SKIP() << "run by the parent test";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (int killAfter : {1, 3, 6}) {
    const QString data = dir.filePath(QString::number(killAfter));
    ASSERT_TRUE(QDir().mkpath(data));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QM_KILLED_CHILD_DIR"), data);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=KilledAfterARead_Child.*"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForStarted(5000));
    std::vector<std::string> shown;
    QByteArray pending;
    const auto takeShown = [&] {
      pending += child.readAllStandardOutput();
      int eol;
      while ((eol = pending.indexOf('\n')) >= 0) {
        QByteArray line = pending.left(eol);
        pending.remove(0, eol + 1);
        if (line.endsWith('\r')) line.chop(1);  // a Windows child ends its lines with CR LF
        if (line.startsWith("SHOWN ")) shown.push_back(line.mid(6).toStdString());
      }
    };
    while (static_cast<int>(shown.size()) < killAfter) {
      ASSERT_TRUE(child.waitForReadyRead(20000)) << "child said " << pending.toStdString();
      takeShown();
    }
#ifdef _WIN32
    child.kill();  // TerminateProcess: the program gets no chance to save anything either
#else
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
#endif
    child.waitForFinished(5000);
    takeShown();  // what it said before the kill landed

    // The child goes on reading after it says a read, so the kill may land while the next read's
    // files are written: each file then holds that read or not, independently of the others.
    const std::string next = kAsns[shown.size() % 3];
    const qm::RecordStore again(data.toStdString(), qm::RecordStore::Today());
    const std::vector<std::string> &lines = again.RecordList();
    ASSERT_GE(lines.size(), shown.size());
    ASSERT_LE(lines.size(), shown.size() + 1);
    EXPECT_TRUE(std::equal(shown.begin(), shown.end(), lines.begin())) << killAfter;
    if (lines.size() > shown.size()) {
      EXPECT_EQ(lines.back(), next);
    }
    EXPECT_TRUE(again.Reads().EarlierRowsLoaded());
    const std::vector<qm::ReadRow> &rows = again.Reads().Rows();
    ASSERT_GE(rows.size(), shown.size());
    ASSERT_LE(rows.size(), shown.size() + 1);
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].asn, i < shown.size() ? shown[i] : next);
    const std::string sn = ReadFile(QDir(data).filePath("SN.TXT").toStdString());
    EXPECT_TRUE(sn == qm::ShortSerial(shown.back()) + "\r\n" || sn == qm::ShortSerial(next) + "\r\n") << sn;
  }
}

// The child: reads the three sample accessories in turn for as long as it lives.
class KilledAfterARead_Child : public MainWindowFixture {};

TEST_F(KilledAfterARead_Child, DISABLED_ReadsUntilKilled) {
  const QByteArray childDir = qgetenv("QM_KILLED_CHILD_DIR");
  if (childDir.isEmpty()) GTEST_SKIP() << "started by KilledAfterARead only";
  window.reset();
  // The child is killed, so nothing would remove the fixture's own folder: the parent's is used.
  dataDir.remove();
  qm::MainWindowOptions options = qm::DefaultMainWindowOptions();
  options.occupancyMutexName = "QM738-killed-" + std::to_string(::getpid());
  options.infoMaskConstant = device.InfoMaskConstant();
  options.devicePollMs = 50;
  options.identifyIntervalMs = 100;
  options.dataDir = childDir.toStdString();
  options.autoFirmwareCheck = false;
  window = std::make_unique<qm::TfmMain>(backend, options);
  window->show();
  for (size_t i = 0;; ++i) {
    device.SelectAccessory(i % 3);
    ASSERT_TRUE(ReadAndWaitFor(kAsns[i % 3]));
    std::printf("SHOWN %s\n", kAsns[i % 3]);
    std::fflush(stdout);
  }
}

}  // namespace
}  // namespace qmtest

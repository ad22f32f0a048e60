// The whole main window against the virtual instrument: from the "读码" button to the screen, the
// engineering log, "SN.TXT", the day's record file and result files.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QLabel>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <sstream>

#include "E2eSupport.h"
#include "app/TfmMain.h"
#include "database/ReadsDatabase.h"
#include "instrument/VirtualInstrument.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/MessageService.h"

namespace qm {
namespace {

using qmtest::ReadFile;
using ReadEndToEnd = qmtest::MainWindowFixture;

TEST_F(ReadEndToEnd, ReadShowsFieldsLogsAndRecordsAtOnce) {
  window->findChild<QCheckBox *>("cbCopyAsn")->setChecked(true);
  device.SelectAccessory(0);  // genuine C48
  ASSERT_TRUE(ReadAndWaitFor("DQ57253HJ0QF1KPAT"));
  EXPECT_EQ(Field("Edit9"), "原装C48");
  EXPECT_FALSE(Field("Edit8").isEmpty());
  EXPECT_TRUE(Log().contains("发送:"));
  EXPECT_TRUE(Log().contains("收到:"));
  EXPECT_TRUE(Log().contains("CMD7A  :"));
  EXPECT_TRUE(Log().contains("开始位时间："));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "DQ57253HJ0QA");

  // On disk at once: the short serial and the day's record list.
  const std::string sn = ReadFile(window->Dispatcher().SnFilePath());
  EXPECT_EQ(sn.substr(0, 12), "DQ57253HJ0QA");
  EXPECT_EQ(ReadFile(window->Records().RecordFilePath()), "DQ57253HJ0QF1KPAT\r\n");

  device.SelectAccessory(1);  // knock-off
  ASSERT_TRUE(ReadAndWaitFor("FCD83410PZ7G2HNAK"));
  EXPECT_EQ(Field("Edit9"), "山寨C10B-1F");
  EXPECT_EQ(ReadFile(window->Records().RecordFilePath()), "DQ57253HJ0QF1KPAT\r\nFCD83410PZ7G2HNAK\r\n");
}

TEST_F(ReadEndToEnd, ReadReachesTheDatabaseWithItsInstrumentAndShowsAgainAsRead) {
  std::string error;
  std::unique_ptr<db::ReadsDatabase> database =
      db::ReadsDatabase::Open(dataDir.filePath("reads.db").toStdString(), error);
  ASSERT_TRUE(database) << error;
  window->UseReadsDatabase(std::move(database), "bench-1", "");
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->Link().instrumentInfo.serialNumber() != 0; }, 5000));

  device.SelectAccessory(2);
  ASSERT_TRUE(ReadAndWaitFor("F4Y92618R1MQ5CXAW"));
  const QString shownLog = Log();
  const std::optional<db::ReadPage> page = window->ReadsDb()->Query(db::ReadFilter{}, 10);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->rows.size(), 1u);
  const std::optional<db::StoredRead> stored = window->ReadsDb()->Get(page->rows[0].id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->asn, "F4Y92618R1MQ5CXAW");
  EXPECT_EQ(stored->bench, "bench-1");
  EXPECT_EQ(stored->instrumentSerial, std::to_string(device.Identity().serialNumber));
  // The stored record shows the same fields as the live read.
  EXPECT_EQ(std::vector<uint8_t>(stored->rawRecord.begin(), stored->rawRecord.end()),
            std::vector<uint8_t>(window->Dispatcher().currentResult().bytes.begin(),
                                 window->Dispatcher().currentResult().bytes.end()));
}

TEST_F(ReadEndToEnd, OldFirmwareRecordAsksForAnUpdateAndRecordsNothing) {
  device.SelectAccessory(4);
  PressRead();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.shown.isEmpty(); }, 5000));
  EXPECT_EQ(messages.shown[0], "无法显示结果,请更新固件,更新方法：重启软件,选择更新固件！");
  EXPECT_TRUE(Field("Edit7").isEmpty());
  EXPECT_TRUE(window->Records().RecordList().empty());
}

TEST_F(ReadEndToEnd, SavedResultReopensWithTheSameFieldsAndLines) {
  device.SelectAccessory(2);
  ASSERT_TRUE(ReadAndWaitFor("F4Y92618R1MQ5CXAW"));
  QStringList fields;
  for (const char *name : {"Edit8", "Edit1", "Edit2", "Edit3", "Edit4", "Edit5", "Edit6", "Edit7", "Edit9"})
    fields << Field(name);
  const QStringList logLines = Log().split('\n');
  const QStringList decoded = logLines.mid(logLines.size() - 17);

  dialogs.path = dataDir.filePath("read.TRF738");
  window->findChild<QAction *>("N2")->trigger();
  window->findChild<QPushButton *>("spSkinButton2")->click();  // "全部清除"
  for (QLineEdit *edit : window->findChildren<QLineEdit *>()) edit->clear();

  window->findChild<QAction *>("N1")->trigger();
  QStringList reopened;
  for (const char *name : {"Edit8", "Edit1", "Edit2", "Edit3", "Edit4", "Edit5", "Edit6", "Edit7", "Edit9"})
    reopened << Field(name);
  EXPECT_EQ(reopened, fields);
  EXPECT_EQ(Log().split('\n'), decoded);
  EXPECT_EQ(window->Records().RecordList().size(), 1u);  // an opened file is not recorded again
  // Until the next live read the status bar says that a file is shown.
  auto *status = window->findChild<QLabel *>("spSkinStatusPanel1");
  EXPECT_EQ(status->text(), QStringLiteral("文件：read.TRF738"));
  ASSERT_TRUE(ReadAndWaitFor("F4Y92618R1MQ5CXAW"));
  // (The same ASN again: the status bar now says it is a repeat of today's first read.)
  EXPECT_FALSE(status->text().startsWith(QStringLiteral("文件："))) << status->text().toStdString();

  // The open error reaches the user as a message in the program's own words.
  dialogs.path = dataDir.filePath("missing/none.TRF738");
  window->findChild<QAction *>("N1")->trigger();
  ASSERT_EQ(messages.shown.size(), 1);
  EXPECT_EQ(messages.shown[0], QStringLiteral("无法打开文件“%1”：文件不存在").arg(dialogs.path));
}

// A note about one read (a repeat of an earlier read, a result from a file) goes as soon as the
// next read comes, also when that one brings no note of its own.
TEST_F(ReadEndToEnd, NextReadReplacesTheNoteOfTheOneBefore) {
  auto *status = window->findChild<QLabel *>("spSkinStatusPanel1");
  const QString buildDate = status->text();
  ASSERT_TRUE(buildDate.startsWith(QStringLiteral("更新日期: ")));
  device.SelectAccessory(0);
  ASSERT_TRUE(ReadAndWaitFor("DQ57253HJ0QF1KPAT"));
  ASSERT_TRUE(ReadAndWaitFor("DQ57253HJ0QF1KPAT"));
  ASSERT_TRUE(status->text().startsWith(QStringLiteral("重复读码：DQ57253HJ0QF1KPAT")))
      << status->text().toStdString();
  device.SelectAccessory(1);  // read for the first time today
  ASSERT_TRUE(ReadAndWaitFor("FCD83410PZ7G2HNAK"));
  EXPECT_EQ(status->text(), buildDate);

  dialogs.path = dataDir.filePath("first.TRF738");
  window->findChild<QAction *>("N2")->trigger();
  window->findChild<QAction *>("N1")->trigger();
  ASSERT_EQ(status->text(), QStringLiteral("文件：first.TRF738"));
  device.SelectAccessory(2);
  ASSERT_TRUE(ReadAndWaitFor("F4Y92618R1MQ5CXAW"));
  EXPECT_EQ(status->text(), buildDate);
  EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.join('|').toStdString();
}

TEST_F(ReadEndToEnd, UnplugZeroesTheInformationAndReplugIdentifiesAgain) {
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->Link().instrumentInfo.serialNumber() != 0; }, 5000));
  device.Unplug();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window->Link().HasReader(); }, 3000));
  EXPECT_EQ(window->Link().instrumentInfo.serialNumber(), 0u);
  device.Plug();
  EXPECT_TRUE(QTest::qWaitFor([&] { return window->Link().instrumentInfo.serialNumber() != 0; }, 3000));
}

}  // namespace
}  // namespace qm

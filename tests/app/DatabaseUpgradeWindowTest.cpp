// Starting with a reads database of an older schema: a busy window says it is being upgraded while
// the window's thread goes on, and the main window then uses the upgraded file.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <vector>

#include "app/Application.h"
#include "database/ReadsDatabase.h"
#include "instrument/VirtualInstrument.h"
#include "platform/ui/MessageService.h"
#include "support/RecordingMessages.h"

namespace qm {
namespace {

// The texts of every busy window of the database that is shown.
class WaitWindowRecorder : public QObject {
 public:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::Show && watched->objectName() == "readsDatabaseWait") {
      auto *window = static_cast<QWidget *>(watched);
      const QLabel *text = window->findChild<QLabel *>("waitText");
      shown << window->windowTitle() + "|" + (text ? text->text() : QString());
      modal = modal && window->isModal();
    }
    return false;
  }
  QStringList shown;
  bool modal = true;
};

TEST(DatabaseUpgradeAtStart, BusyWindowWhileTheFileIsUpgradedThenTheMainWindowUsesIt) {
  qmtest::RecordingMessages messages;
  MessageService::Replace(&messages);
  QTemporaryDir dataDir;
  const std::string path = db::ReadsDatabase::DefaultPath(dataDir.path().toStdString());
  {
    // A file as a program of schema version 2 left it, with two reads.
    std::string error;
    auto file = db::ReadsDatabase::Open(path, error);
    ASSERT_TRUE(file) << error;
    std::vector<db::StoredRead> reads(2);
    for (size_t i = 0; i < reads.size(); ++i) {
      reads[i].id = db::NewReadId();
      reads[i].utcMs = 1'714'521'600'000 + static_cast<int64_t>(i) * 60'000;
      reads[i].asn = "ASN" + std::to_string(i);
    }
    ASSERT_TRUE(file->InsertMany(reads));
    ASSERT_EQ(sqlite3_exec(file->Handle(),
                           "DROP TRIGGER reads_grams_rows; DROP TABLE read_grams; DROP TABLE read_gram_days; "
                           "PRAGMA user_version=2",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
  }

  WaitWindowRecorder recorder;
  qApp->installEventFilter(&recorder);
  VirtualHidBackend backend;
  StartupOptions options;
  options.instanceMutexName = "QM-738-upgrade-test-" + std::to_string(::getpid());
  options.splashMinimumMs = 0;
  options.mainWindow.dataDir = dataDir.path().toStdString();
  options.mainWindow.occupancyMutexName = "QM738-upgrade-test-" + std::to_string(::getpid());
  options.mainWindow.autoFirmwareCheck = false;
  bool inUse = false;
  options.runLoop = [&](TfmMain &fmMain) {
    db::ReadsDatabase *database = fmMain.ReadsDb();
    inUse = database && database->Count() == 2;
    return 0;
  };
  EXPECT_EQ(RunApplication(*qApp, backend, options), 0);
  qApp->removeEventFilter(&recorder);
  MessageService::Replace(nullptr);

  EXPECT_TRUE(inUse);
  ASSERT_EQ(recorder.shown.size(), 1);
  EXPECT_TRUE(recorder.shown[0].startsWith("升级读码数据库|正在升级读码数据库，请稍候…"))
      << recorder.shown[0].toStdString();
  EXPECT_TRUE(recorder.modal);
  std::string error;
  EXPECT_EQ(db::ReadsDatabase::StoredSchemaVersion(path, error), db::ReadsDatabase::kSchemaVersion) << error;
  EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.join('\n').toStdString();
}

}  // namespace
}  // namespace qm

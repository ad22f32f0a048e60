// The engineering log runs for a whole working day: whatever it appends and drops must not pile up
// behind the scenes (an undo history of a read-only log would keep every line ever written).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextDocument>

#include "app/TfmMain.h"
#include "instrument/VirtualInstrument.h"
#include "platform/ui/MessageService.h"
#include "support/RecordingMessages.h"

namespace qm {
namespace {

TEST(EngineeringLogMemory, AppendingAndDroppingLinesKeepsNoHistory) {
  QTemporaryDir dataDir;
  ASSERT_TRUE(dataDir.isValid());
  qmtest::RecordingMessages messages;
  MessageService::Replace(&messages);
  VirtualHidBackend backend;
  MainWindowOptions options = DefaultMainWindowOptions();
  options.dataDir = dataDir.path().toStdString();
  options.occupancyMutexName = "QM738-log-memory-" + std::to_string(::getpid());
  options.infoMaskConstant = instrument::kDefaultInfoMaskConstant;
  options.autoFirmwareCheck = false;
  {
    TfmMain w(backend, options);
    QTextDocument *log = w.findChild<QPlainTextEdit *>("memoEngneer")->document();
    // Three reads' worth, each as a read writes: log lines that drop the oldest, then the decoder's
    // lines appended as they are; the log is full from the start.
    for (int i = 0; i < 600; ++i) w.AddLogLine(QString::number(i));
    for (int read = 0; read < 3; ++read) {
      for (int i = 0; i < 10; ++i) w.AddLogLine(QStringLiteral("收到:%1").arg(i));
      w.AppendEngineeringLines(QStringList(17, QStringLiteral("CMD70  :00 00")));
    }
    EXPECT_EQ(log->blockCount(), 501 + 17);
    EXPECT_EQ(log->availableUndoSteps(), 0);
    EXPECT_EQ(log->availableRedoSteps(), 0);
    // 全部清除 empties the log and keeps it without history.
    w.spSkinButton2Click();
    for (int i = 0; i < 20; ++i) w.AddLogLine(QString::number(i));
    EXPECT_EQ(log->blockCount(), 20);
    EXPECT_EQ(log->availableUndoSteps(), 0);
  }
  MessageService::Replace(nullptr);
}

}  // namespace
}  // namespace qm

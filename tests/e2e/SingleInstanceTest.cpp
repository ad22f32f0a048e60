// A second copy of the program while one runs: the second shows the single-instance message and
// ends, the first goes on untouched.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "E2eSupport.h"
#include "app/Application.h"
#include "platform/NamedMutex.h"
#include "platform/VirtualHidBackend.h"
#include "platform/ui/MessageService.h"

namespace qm {
namespace {

TEST(SingleInstance, SecondCopyEndsWithTheMessageAndTheFirstRunsOn) {
  // Both copies look for their locks in a temporary folder of this test only.
  QTemporaryDir lockDir;
  ASSERT_TRUE(lockDir.isValid());
  const QByteArray oldTmp = qgetenv("TMPDIR");
  qputenv("TMPDIR", lockDir.path().toLocal8Bit());

  QProcess first;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  first.setProcessEnvironment(env);
  first.start(QStringLiteral(QM_DEMO_PATH), {});
  ASSERT_TRUE(first.waitForStarted(5000));
  // The first copy holds the single-instance lock once it has started.
  ASSERT_TRUE(QTest::qWaitFor(
      [] {
        auto probe = NamedMutex::TryAcquire("QM-738", qm::MutexScope::kSession);
        return probe == nullptr;
      },
      10000));

  qmtest::RecordingMessages messages;
  MessageService::Replace(&messages);
  VirtualHidBackend backend;
  StartupOptions options;
  bool loopRan = false;
  options.runLoop = [&](TfmMain &) {
    loopRan = true;
    return 0;
  };
  EXPECT_EQ(RunApplication(*qApp, backend, options), 0);
  MessageService::Replace(nullptr);
  EXPECT_FALSE(loopRan);
  EXPECT_EQ(messages.shown, QStringList{"软件已经运行，不可以运行两个软件"});

  EXPECT_EQ(first.state(), QProcess::Running);
  first.kill();
  first.waitForFinished(5000);
  if (oldTmp.isNull())
    qunsetenv("TMPDIR");
  else
    qputenv("TMPDIR", oldTmp);
}

}  // namespace
}  // namespace qm

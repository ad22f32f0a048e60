// An error thrown by an event handler reaches the error report, and the program goes on.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <stdexcept>

#include "app/Application.h"
#include "platform/ui/MessageService.h"
#include "support/RecordingMessages.h"

namespace qm {
namespace {

class ErrorReportTest : public ::testing::Test {
 protected:
  void SetUp() override { MessageService::Replace(&messages); }
  void TearDown() override { MessageService::Replace(nullptr); }
  // Runs the event loop until a timer started now has fired after everything already queued.
  static void RunPendingEvents() {
    bool done = false;
    QTimer::singleShot(20, [&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
  }

  qmtest::RecordingMessages messages;
};

TEST_F(ErrorReportTest, ErrorsFromHandlersAreReportedAndTheProgramGoesOn) {
  ASSERT_TRUE(dynamic_cast<GuardedApplication *>(qApp)) << "the tests run in the programs' application";
  // A timer's handler, with a library error.
  QTimer::singleShot(0, [] { throw std::runtime_error("无法读取文件“a.TRF738”"); });
  RunPendingEvents();

  // A button's handler, with an error that is not a library error: reported with an empty text.
  QPushButton button;
  button.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
  int clicks = 0;
  QObject::connect(&button, &QPushButton::clicked, [&] {
    if (++clicks == 1) throw 42;
  });
  QTest::mouseClick(&button, Qt::LeftButton);
  QTest::mouseClick(&button, Qt::LeftButton);  // the button still works
  RunPendingEvents();

  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(messages.shown, QStringList({"无法读取文件“a.TRF738”", ""}));
}

// A report that fails, and handlers that fail while a report is on the screen, end neither the
// program nor in a stack of reports; the next error is reported again.
TEST_F(ErrorReportTest, ErrorsDuringTheReportAreNotReportedAgain) {
  struct FailingReport : qmtest::RecordingMessages {
    void PlainInfo(const QString &title, const QString &text) override {
      RecordingMessages::PlainInfo(title, text);
      if (failures++ > 0) return;
      // While the box waits, a handler fails; then the box itself fails.
      QTimer::singleShot(0, [] { throw std::runtime_error("while the report is up"); });
      QTest::qWait(30);
      throw std::runtime_error("the report failed");
    }
    int failures = 0;
  } failing;
  MessageService::Replace(&failing);

  QTimer::singleShot(0, [] { throw std::runtime_error("first"); });
  RunPendingEvents();
  QTimer::singleShot(0, [] { throw std::logic_error("second"); });
  RunPendingEvents();
  EXPECT_EQ(failing.shown, QStringList({"first", "second"}));
}

}  // namespace
}  // namespace qm

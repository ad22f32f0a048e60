// "串口打印设置" of the whole main window against the virtual instrument: the layouts are read, edited
// in the print layouts window, moved and downloaded; and what the user sees when the read fails.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTableWidget>
#include <thread>

#include "E2eSupport.h"
#include "app/Application.h"
#include "layouts/PrintLayout.h"
#include "layouts/ui/TfmSettings.h"
#include "support/ModalHelpers.h"

namespace qmtest {
namespace {

class LayoutsEndToEnd : public MainWindowFixture {
 protected:
  // Runs after the base SetUp, because the settings window is made as a child of the main window
  // and wired to it by ConnectLayoutsWindow before any test presses the button.
  void SetUp() override {
    MainWindowFixture::SetUp();
    settings = std::make_unique<qm::TfmSettings>(window.get());
    qm::ConnectLayoutsWindow(*window, *settings);
  }
  // Releases the settings window before the base TearDown destroys the main window, which as its
  // Qt parent would otherwise delete it too.
  void TearDown() override {
    settings.reset();
    MainWindowFixture::TearDown();
  }
  void PressLayouts() { window->findChild<QPushButton *>("spSkinButton3")->click(); }
  // A missing widget only records a non-fatal failure naming it; the pointer is still returned,
  // null included.
  template <typename T>
  T *Child(QWidget *w, const char *name) {
    T *child = w->findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }

  std::unique_ptr<qm::TfmSettings> settings;
};

TEST_F(LayoutsEndToEnd, ReadEditMoveDownloadStoresTheExpectedBlock) {
  const qm::PrintLayoutBlock original = qm::PrintLayoutBlock::FromBytes(device.StoredLayoutBlock());
  bool shown = false;
  // The callback runs while the layouts window is modal; shown is set only if that window is the
  // fixture's settings window.
  WhenModalAppears([&](QWidget *w) {
    shown = w == settings.get();
    auto *list = Child<QTableWidget>(w, "ListView3");
    EXPECT_EQ(list->rowCount(), 30);
    // Selecting a row in code emits no click, so ListView3Click is then called directly to act on
    // row 1.
    list->selectRow(1);
    settings->ListView3Click();
    Child<QPushButton>(w, "btnEdit")->click();  // "更改"
    Child<QLineEdit>(w, "edName")->setText(QStringLiteral("工位二"));
    Child<QLineEdit>(w, "edBarcodeHeight")->setText(QStringLiteral("6.5"));
    // The second press of the same button confirms the edit that the first one opened.
    Child<QPushButton>(w, "btnEdit")->click();      // "确定"
    Child<QPushButton>(w, "btnMoveDown")->click();  // slot 1 goes to slot 2
    Child<QPushButton>(w, "btnOk")->click();        // "下载到设备"
  });
  PressLayouts();
  ASSERT_TRUE(shown);

  // The expected block is built by hand: slot 1 carries the edits, then trades places with slot 2,
  // and slot 2 becomes current.
  qm::PrintLayout edited = original.Layout(1);
  edited.SetName("\xB9\xA4\xCE\xBB\xB6\xFE");  // 工位二 in GBK
  edited.SetBarcodeHeight(6.5f);
  qm::PrintLayoutBlock expected = original;
  expected.SetLayout(1, original.Layout(2));
  expected.SetLayout(2, edited);
  expected.SetCurrentLayout(2);
  EXPECT_EQ(device.StoredLayoutBlock(), std::vector<uint8_t>(expected.bytes.begin(), expected.bytes.end()));
  EXPECT_EQ(messages.shown, QStringList{QStringLiteral("已下载到仪器")});
}

TEST_F(LayoutsEndToEnd, UnplugDuringTheReadEndsTheWaitAtOnce) {
  // With no answer from the device, the read can end only by the time-out or by the unplug.
  device.SetLayoutAnswer(qm::instrument::LayoutAnswer::kNone);
  // Unplugs from another thread after 100 ms while PressLayouts blocks the test thread.
  std::thread unplug([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    device.Unplug();
  });
  QElapsedTimer clock;
  clock.start();
  PressLayouts();  // waits on the user-interface thread, as the exchange does
  const qint64 waited = clock.elapsed();
  unplug.join();
  EXPECT_EQ(messages.shown, QStringList({QStringLiteral("读取仪器设置失败!")}));
  EXPECT_LT(waited, 4500);  // ended by the removal, not by the 5 s time-out
  EXPECT_FALSE(settings->isVisible());
}

TEST_F(LayoutsEndToEnd, FailedReadsAreSaidAndShowNoWindow) {
  const struct {
    qm::instrument::LayoutAnswer answer;
    bool unplug;
    const char *message;
  } cases[] = {
      {qm::instrument::LayoutAnswer::kWrongLength, false, "读取仪器设置失败!"},
      {qm::instrument::LayoutAnswer::kBlock, true, "仪器未连接!"},
  };
  for (const auto &c : cases) {
    // Cleared on each pass so that every case is checked for exactly its own single message.
    messages.shown.clear();
    device.SetLayoutAnswer(c.answer);
    if (c.unplug) {
      device.Unplug();
      // Waits until the link has dropped its reader, so the press finds no instrument connected.
      ASSERT_TRUE(QTest::qWaitFor([&] { return !window->Link().HasReader(); }, 3000));
    }
    PressLayouts();
    EXPECT_EQ(messages.shown, QStringList({QString::fromUtf8(c.message)}));
    EXPECT_FALSE(settings->isVisible());
  }
}

}  // namespace
}  // namespace qmtest

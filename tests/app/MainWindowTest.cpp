#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include "app/Application.h"
#include "app/DemoPanel.h"
#include "app/TfmAbout.h"
#include "app/TfmMain.h"
#include "instrument/VirtualInstrument.h"
#include "platform/Tick.h"
#include "platform/ui/MessageService.h"
#include "skins/ui/SkinEngine.h"
#include "support/ModalHelpers.h"
#include "support/RecordingMessages.h"

namespace qm {
namespace {

MainWindowOptions TestOptions() {
  static QTemporaryDir dataDir;  // records, SN.TXT and Options.ini of these tests
  MainWindowOptions options = DefaultMainWindowOptions();
  options.dataDir = dataDir.path().toStdString();
  options.occupancyMutexName = "QM738-app-test-" + std::to_string(::getpid());
  options.infoMaskConstant = instrument::kDefaultInfoMaskConstant;
  options.devicePollMs = 50;
  options.identifyIntervalMs = 100;
  options.autoFirmwareCheck = false;
  return options;
}

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { MessageService::Replace(&messages); }
  void TearDown() override { MessageService::Replace(nullptr); }
  QString PanelText(TfmMain &w) { return w.findChild<QLabel *>("spSkinStatusPanel2")->text(); }
  QString PanelStyle(TfmMain &w) { return w.findChild<QLabel *>("spSkinStatusPanel2")->styleSheet(); }

  qmtest::RecordingMessages messages;
  VirtualHidBackend backend;
};

TEST_F(MainWindowTest, DesignControlsCaptionsAndStartState) {
  TfmMain w(backend, TestOptions());
  EXPECT_EQ(w.size(), QSize(770, 478));
  struct Edit {
    const char *name;
    QRect geometry;
  } edits[] = {
      {"Edit8", {128, 8, 425, 39}},   {"Edit1", {128, 64, 49, 39}},   {"Edit2", {256, 64, 49, 39}},
      {"Edit3", {384, 64, 49, 39}},   {"Edit4", {504, 64, 49, 39}},   {"Edit5", {128, 120, 425, 39}},
      {"Edit6", {128, 176, 425, 39}}, {"Edit7", {128, 232, 425, 39}}, {"Edit9", {128, 288, 425, 62}}};
  for (const auto &e : edits) {
    auto *edit = w.findChild<QLineEdit *>(e.name);
    ASSERT_TRUE(edit) << e.name;
    EXPECT_EQ(edit->geometry(), e.geometry) << e.name;
    EXPECT_TRUE(edit->isReadOnly()) << e.name;
  }
  struct Caption {
    const char *name;
    const char *text;
  } captions[] = {{"spSkinStdLabel1", "配件ID："},
                  {"Label18", "VID："},
                  {"Label19", "PID:"},
                  {"Label20", "VER："},
                  {"Label21", "AV："},
                  {"Label22", "ID-SN:"},
                  {"Label23", "MSN:"},
                  {"Label24", "ASN："},
                  {"Label26", "IC方案："}};
  for (const auto &c : captions) {
    auto *label = w.findChild<QLabel *>(c.name);
    ASSERT_TRUE(label) << c.name;
    EXPECT_EQ(label->text(), QString::fromUtf8(c.text));
  }
  EXPECT_EQ(w.findChild<QPushButton *>("spSkinButton1")->text(), "读码");
  // Comm1 and the label-printer test button: COM4 at 9600 baud, the button hidden.
  EXPECT_EQ(w.Comm().CommPort(), TComPortNumber::pnCOM4);
  EXPECT_EQ(w.Comm().BaudRate(), 9600);
  EXPECT_FALSE(w.Comm().PortOpen());
  EXPECT_TRUE(w.findChild<QPushButton *>("Button1")->isHidden());
  EXPECT_EQ(w.findChild<QPushButton *>("spSkinButton3")->text(), "串口打印设置");
  EXPECT_EQ(w.findChild<QPushButton *>("spSkinButton4")->text(), "PC打印设置");
  EXPECT_EQ(w.findChild<QPushButton *>("spSkinButton2")->text(), "全部清除");
  EXPECT_FALSE(w.findChild<QCheckBox *>("cbCopyAsn")->isChecked());
  EXPECT_FALSE(w.findChild<QCheckBox *>("cbPrintBarcode")->isChecked());
  EXPECT_TRUE(w.findChild<QPlainTextEdit *>("memoEngneer")->isReadOnly());

  auto *pages = w.findChild<QTabWidget *>("spSkinPageControl1");
  EXPECT_EQ(pages->currentWidget()->objectName(), "spSkinTabSheet1");
  EXPECT_EQ(pages->tabText(0), "读码识别");
  EXPECT_FALSE(pages->isTabVisible(1));

  auto visible = [&](const char *name) { return w.findChild<QAction *>(name)->isVisible(); };
  EXPECT_FALSE(visible("menuSkin"));
  EXPECT_FALSE(visible("menuUpdataFirmware"));
  EXPECT_FALSE(visible("N6"));
  EXPECT_TRUE(visible("menuAbout"));
  EXPECT_EQ(w.findChild<QAction *>("N4")->text(), "仪器信息");

  EXPECT_TRUE(w.findChild<QLabel *>("spSkinStatusPanel1")->text().startsWith("更新日期: "));
  EXPECT_EQ(PanelText(w), "仪器未连接");
  EXPECT_TRUE(PanelStyle(w).contains("ff0000"));
}

TEST_F(MainWindowTest, ResizeSnapsBack) {
  TfmMain w(backend, TestOptions());
  w.show();
  w.resize(900, 600);
  QApplication::processEvents();
  EXPECT_EQ(w.size(), QSize(770, 478));
}

TEST(BuildDate, FromCompilerDate) {
  EXPECT_EQ(BuildDateText("May 15 2018"), "2018.05.15");
  EXPECT_EQ(BuildDateText("Jan  5 2019"), "2019.01.05");
  EXPECT_EQ(BuildDateText("Dec 31 2026"), "2026.12.31");
  EXPECT_EQ(BuildDateText("Xyz 10 2020"), "2020.13.10");
}

TEST_F(MainWindowTest, ConnectUnplugReplugAndIdentify) {
  instrument::VirtualInstrument device(backend);
  device.Plug();
  TfmMain w(backend, TestOptions());
  EXPECT_EQ(PanelText(w), "仪器已连接");  // found while the window was built
  EXPECT_TRUE(PanelStyle(w).contains("008000"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.Link().instrumentInfo.serialNumber() != 0; }, 5000));
  EXPECT_EQ(w.Link().instrumentInfo.serialNumber(), device.Identity().serialNumber);

  device.Unplug();
  EXPECT_TRUE(QTest::qWaitFor([&] { return PanelText(w) == "仪器未连接"; }, 3000));
  EXPECT_EQ(w.Link().instrumentInfo.words, InstrumentInfo{}.words);

  device.Plug();
  EXPECT_TRUE(QTest::qWaitFor([&] { return PanelText(w) == "仪器已连接"; }, 3000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.Link().instrumentInfo.serialNumber() != 0; }, 5000));
}

TEST_F(MainWindowTest, OccupiedInstrumentShowsTheOccupiedText) {
  const MainWindowOptions options = TestOptions();
  auto other = NamedMutex::TryAcquire(options.occupancyMutexName);
  instrument::VirtualInstrument device(backend);
  device.Plug();
  TfmMain w(backend, options);
  EXPECT_EQ(PanelText(w), "仪器已被占用");
  EXPECT_TRUE(PanelStyle(w).contains("ff0000"));
}

TEST_F(MainWindowTest, InstrumentInformationBox) {
  instrument::VirtualInstrument device(backend);
  device.Plug();
  TfmMain w(backend, TestOptions());
  w.N4Click();
  ASSERT_EQ(messages.shown.size(), 1);
  EXPECT_TRUE(messages.shown[0].contains("序 列 号: 0020260001")) << messages.shown[0].toStdString();
  EXPECT_TRUE(messages.shown[0].contains("硬件版本: 1.02"));
}

TEST_F(MainWindowTest, CommandsThatNeedTheInstrumentSaySoWithoutOne) {
  TfmMain w(backend, TestOptions());
  w.findChild<QPushButton *>("spSkinButton1")->click();  // "读码"
  w.findChild<QAction *>("N4")->trigger();               // "仪器信息"
  EXPECT_EQ(messages.shown, QStringList({"仪器未连接!", "仪器未连接!"}));
}

TEST_F(MainWindowTest, DemoEndsWhenItsMainWindowClosesNotWhenItsPanelDoes) {
  StartupOptions options;
  options.instanceMutexName = "QM-738-demo-test-" + std::to_string(::getpid());
  options.splashMinimumMs = 0;
  options.mainWindow = TestOptions();
  bool panelClosedAlone = false, stillConnected = false;
  options.runLoop = [&](TfmMain &fmMain) {
    QWidget *panel = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
      if (w->objectName() == "demoPanel") panel = w;
    EXPECT_TRUE(panel && panel->isVisible());
    QTimer::singleShot(50, &fmMain, [&, panel] {
      if (!panel) return;
      panel->close();
      panelClosedAlone = fmMain.isVisible();
      panel->show();  // open again: the main window must take it along when it closes
    });
    // Closed in the middle of a read, with the panel open.
    QTimer::singleShot(300, &fmMain, [&] {
      stillConnected = fmMain.Link().HasReader();
      fmMain.findChild<QPushButton *>("spSkinButton1")->click();
      fmMain.findChild<QAction *>("N32")->trigger();  // "退出(&X)"
    });
    QTimer::singleShot(10000, &fmMain, [] { qApp->exit(99); });  // the loop never ended
    return qApp->exec();
  };
  EXPECT_EQ(RunDemo(*qApp, options), 0);
  EXPECT_TRUE(panelClosedAlone);
  EXPECT_TRUE(stillConnected);
  for (QWidget *w : QApplication::topLevelWidgets())
    EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();
}

TEST_F(MainWindowTest, LanguageMenuSetsCaptionHintAndTheThreeLanguageMessages) {
  instrument::VirtualInstrument device(backend);
  device.Plug();
  TfmMain w(backend, TestOptions());
  EXPECT_EQ(w.windowTitle(), "QM-738 配件识别仪");
  EXPECT_EQ(w.toolTip(), w.windowTitle());
  EXPECT_FALSE(w.findChild<QMenu *>("N6")->menuAction()->isVisible());  // designed hidden

  const struct {
    const char *item;
    const char *caption;
    const char *infoLabel;
    const char *question;
  } languages[] = {
      {"N8", "QM-738 配件識別儀", "序 列 號", "韌體需要更新"},
      {"N9", "QM-738 Accessory Identifier", "Serial No.", "Need to update Firmware."},
      {"N7", "QM-738 配件识别仪", "序 列 号", "1、固件需要更新"},
  };
  for (const auto &l : languages) {
    w.findChild<QAction *>(l.item)->trigger();
    EXPECT_EQ(w.windowTitle(), QString::fromUtf8(l.caption));
    EXPECT_EQ(w.toolTip(), w.windowTitle());
    messages.shown.clear();
    w.N4Click();
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_TRUE(messages.shown[0].contains(QString::fromUtf8(l.infoLabel)))
        << messages.shown[0].toStdString();
    EXPECT_TRUE(FirmwareUpdateQuestion().startsWith(QString::fromUtf8(l.question)));
  }
}

TEST_F(MainWindowTest, SkinFromTheOptionsChosenInTheDialogAndKeptForTheNextRun) {
  QTemporaryDir dir;
  StartupOptions options;
  options.instanceMutexName = "QM-738-skin-test-" + std::to_string(::getpid());
  options.splashMinimumMs = 0;
  options.mainWindow = TestOptions();
  options.mainWindow.dataDir = dir.path().toStdString();
  int appliedAtStart = -2;
  options.runLoop = [&](TfmMain &fmMain) {
    appliedAtStart = AppliedBuiltInSkin();
    WhenModalAppears([](QWidget *dialog) {
      dialog->findChild<QListWidget *>("lbSkins")->setCurrentRow(5);
      dialog->findChild<QPushButton *>("btnOk")->click();
    });
    fmMain.findChild<QAction *>("N3")->trigger();  // "选择皮肤"
    EXPECT_EQ(AppliedBuiltInSkin(), 5);
    return 0;
  };
  EXPECT_EQ(RunApplication(*qApp, backend, options), 0);
  EXPECT_EQ(appliedAtStart, 20);  // no options file yet: the default skin

  options.runLoop = [&](TfmMain &) {
    appliedAtStart = AppliedBuiltInSkin();
    return 0;
  };
  EXPECT_EQ(RunApplication(*qApp, backend, options), 0);
  EXPECT_EQ(appliedAtStart, 5);
  ApplyBuiltInSkin(-1);
}

TEST_F(MainWindowTest, EngineeringLogKeepsAtMost500OlderLines) {
  TfmMain w(backend, TestOptions());
  auto *memo = w.findChild<QPlainTextEdit *>("memoEngneer");
  for (int i = 0; i < 500; ++i) w.AddLogLine(QString::number(i));
  EXPECT_EQ(memo->document()->blockCount(), 500);
  w.AddLogLine(QStringLiteral("500"));
  EXPECT_EQ(memo->document()->blockCount(), 501);  // 500 older lines: nothing dropped
  w.AddLogLine(QStringLiteral("501"));
  EXPECT_EQ(memo->document()->blockCount(), 501);
  EXPECT_EQ(memo->document()->firstBlock().text(), "1");
  w.AppendEngineeringLines({"a", "b"});
  w.AddLogLine(QStringLiteral("x"));  // drops the three oldest before appending
  EXPECT_EQ(memo->document()->blockCount(), 501);
  EXPECT_EQ(memo->document()->firstBlock().text(), "4");
  w.findChild<QPushButton *>("spSkinButton2")->click();
  EXPECT_TRUE(memo->toPlainText().isEmpty());
}

TEST_F(MainWindowTest, SecondCopyIsRefusedWhileOneRuns) {
  StartupOptions options;
  options.instanceMutexName = "QM-738-app-test-" + std::to_string(::getpid());
  options.mainWindow = TestOptions();
  auto firstCopy = NamedMutex::TryAcquire(options.instanceMutexName, qm::MutexScope::kSession);
  ASSERT_TRUE(firstCopy);
  bool loopRan = false;
  options.runLoop = [&](TfmMain &) {
    loopRan = true;
    return 0;
  };
  EXPECT_EQ(RunApplication(*qApp, backend, options), 0);
  EXPECT_FALSE(loopRan);
  EXPECT_EQ(messages.shown, QStringList{"软件已经运行，不可以运行两个软件"});
  firstCopy.reset();
  options.splashMinimumMs = 0;
  EXPECT_EQ(RunApplication(*qApp, backend, options), 0);
  EXPECT_TRUE(loopRan);
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

TEST(Splash, StaysUpAtLeastTheMinimumAndThenHides) {
  TfmAbout about;
  EXPECT_EQ(about.windowTitle(), "关于");
  EXPECT_EQ(about.size(), QSize(489, 458));
  about.ShowAsSplash();
  EXPECT_TRUE(about.isVisible());
  about.FinishSplash(300);
  EXPECT_GE(TickCount() - about.splashShownAt, 300u);
  EXPECT_FALSE(about.isVisible());
}

}  // namespace
}  // namespace qm

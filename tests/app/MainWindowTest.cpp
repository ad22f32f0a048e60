/*
 * Checks the main window as it runs on a virtual HID backend: its designed controls and menu, its
 * fixed size, the connection states in the second status panel, the commands it refuses without a
 * usable instrument, language and skin switching, trimming of the engineering log, the single-copy
 * guard, the demo's panel and the splash. Most tests build TfmMain from TestOptions(), so they
 * share one data folder and one occupancy mutex name within the process. The fixture routes every
 * message box into RecordingMessages, so a test can compare the texts shown. Tests that start the
 * whole program through RunApplication or RunDemo do their checks inside runLoop, which is handed
 * the finished main window in place of the event loop.
 */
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
#include "link/Commands.h"
#include "platform/Tick.h"
#include "platform/ui/MessageService.h"
#include "skins/ui/SkinEngine.h"
#include "support/ModalHelpers.h"
#include "support/RecordingMessages.h"

namespace qm {
namespace {

// Polling every 50 ms and identifying every 100 ms keeps the 3–5 s waits below well above the time
// a plug, an unplug or an identification takes.
MainWindowOptions TestOptions() {
  // Function-local static: created on the first call and kept until the program exits, so every
  // test using these options reads and writes the same folder, and files one test leaves there are
  // seen by later ones.
  static QTemporaryDir dataDir;  // records, SN.TXT and Options.ini of these tests
  MainWindowOptions options = DefaultMainWindowOptions();
  options.dataDir = dataDir.path().toStdString();
  // The process id keeps this name apart from other test processes running at the same time;
  // OccupiedInstrumentShowsTheOccupiedText takes the same name to act as another program.
  options.occupancyMutexName = "QM738-app-test-" + std::to_string(::getpid());
  options.infoMaskConstant = instrument::kDefaultInfoMaskConstant;
  options.devicePollMs = 50;
  options.identifyIntervalMs = 100;
  options.autoFirmwareCheck = false;
  return options;
}

class MainWindowTest : public ::testing::Test {
 protected:
  // Paired with TearDown, so no test leaves the service pointing at this fixture's recorder once
  // the recorder is destroyed.
  void SetUp() override { MessageService::Replace(&messages); }
  void TearDown() override { MessageService::Replace(nullptr); }
  // The connection state is read from this label: its text, and its style sheet colour (ff0000
  // while not usable, 008000 once connected).
  QString PanelText(TfmMain &w) { return w.findChild<QLabel *>("spSkinStatusPanel2")->text(); }
  QString PanelStyle(TfmMain &w) { return w.findChild<QLabel *>("spSkinStatusPanel2")->styleSheet(); }

  qmtest::RecordingMessages messages;
  VirtualHidBackend backend;
};

TEST_F(MainWindowTest, DesignControlsCaptionsAndStartState) {
  TfmMain w(backend, TestOptions());
  // The designed client size; ResizeSnapsBack checks that the window keeps it.
  EXPECT_EQ(w.size(), QSize(770, 478));
  struct Edit {
    const char *name;
    QRect geometry;
  } edits[] = {
      {"Edit8", {128, 8, 425, 39}},   {"Edit1", {128, 64, 49, 39}},   {"Edit2", {256, 64, 49, 39}},
      {"Edit3", {384, 64, 49, 39}},   {"Edit4", {504, 64, 49, 39}},   {"Edit5", {128, 120, 425, 39}},
      {"Edit6", {128, 176, 425, 39}}, {"Edit7", {128, 232, 425, 39}}, {"Edit9", {128, 288, 425, 62}}};
  // Each designed edit must exist, sit at its designed geometry and be read-only.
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
    // Compared exactly, so the mix of full-width "：" and ASCII ":" in the designed captions is
    // part of what is checked.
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
  // The second tab exists but is hidden, leaving only the reading page visible.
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

// The main menu, in order: the designed items (captions, hidden items, the language tags) and
// the program's own additions ("今日记录...", "读码历史...").
TEST_F(MainWindowTest, MainMenuTable) {
  TfmMain w(backend, TestOptions());
  const struct Item {
    int depth;
    const char *name;
    const char *caption;  // "-" for a separator
    bool visible;
    int tag;  // the language items' data; -1 for none
  } table[] = {
      {0, "N12", "文件(&F)", true, -1},
      {1, "N1", "打开(&O)", true, -1},
      {1, "N2", "另存为...", true, -1},
      {1, "menuTodayReads", "今日记录...", true, -1},
      {1, "menuHistory", "读码历史...", true, -1},
      {1, "N23", "-", true, -1},
      {1, "N32", "退出(&X)", true, -1},
      {0, "Hints1", "设置(&S)", true, -1},
      {1, "N6", "语言", false, -1},
      {2, "N7", "简体中文", true, 0},
      {2, "N8", "繁体中文", true, 1},
      {2, "N9", "英文", true, 2},
      {1, "menuSkin", "打开皮肤文件", false, -1},
      {1, "N3", "选择皮肤", true, -1},
      {1, "ShowObjectHInt1", "系统设置", true, -1},
      {1, "menuDatabaseSettings", "数据库设置...", true, -1},
      {1, "N4", "仪器信息", true, -1},
      {1, "menuUpdataFirmware", "更新仪器固件程序", false, -1},
      {0, "N22", "关于(&A)", true, -1},
      {1, "N24", "帮助(&H)", true, -1},
      {1, "menuAbout", "关于(&A)", true, -1},
  };
  // Turns one menu item into a single line: two spaces per depth level, name, caption, then "
  // (hidden)" and the tag in brackets; for example depth 2, N8, 繁体中文, visible, tag 1 gives "    N8
  // 繁体中文 [1]". Comparing whole string lists makes a failure print the complete menu.
  const auto line = [](int depth, const QString &name, const QString &caption, bool visible, int tag) {
    QString text = QString(depth * 2, ' ') + name + ' ' + caption;
    if (!visible) text += " (hidden)";
    if (tag >= 0) text += QStringLiteral(" [%1]").arg(tag);
    return text;
  };
  QStringList expected;
  for (const Item &item : table)
    expected << line(item.depth, item.name, QString::fromUtf8(item.caption), item.visible, item.tag);

  QStringList actual;
  // A std::function, because the lambda calls itself for each submenu at depth + 1; separators
  // become "-" and actions with no data become -1, matching the table.
  std::function<void(const QList<QAction *> &, int)> walk = [&](const QList<QAction *> &actions, int depth) {
    for (QAction *action : actions) {
      const QString caption = action->isSeparator() ? QStringLiteral("-") : action->text();
      actual << line(depth, action->objectName(), caption, action->isVisible(),
                     action->data().isValid() ? action->data().toInt() : -1);
      if (action->menu()) walk(action->menu()->actions(), depth + 1);
    }
  };
  walk(w.findChild<QWidget *>("MenuBar")->actions(), 0);
  EXPECT_EQ(actual, expected);
}

TEST_F(MainWindowTest, ResizeSnapsBack) {
  TfmMain w(backend, TestOptions());
  w.show();
  w.resize(900, 600);
  // The resize is only undone once its events have been processed, so the size is checked after
  // processEvents.
  QApplication::processEvents();
  EXPECT_EQ(w.size(), QSize(770, 478));
}

// BuildDateText turns the compiler's "Mmm dd yyyy" date into "yyyy.MM.dd": "Jan  5 2019" has a
// space-padded day that becomes "05", and the last case pins that a month name it does not know
// gives month 13.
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
  // The device was plugged before the window was built, so the panel already reads connected
  // without waiting; identification still runs later and is waited for.
  EXPECT_EQ(PanelText(w), "仪器已连接");  // found while the window was built
  EXPECT_TRUE(PanelStyle(w).contains("008000"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.Link().instrumentInfo.serialNumber() != 0; }, 5000));
  EXPECT_EQ(w.Link().instrumentInfo.serialNumber(), device.Identity().serialNumber);

  device.Unplug();
  EXPECT_TRUE(QTest::qWaitFor([&] { return PanelText(w) == "仪器未连接"; }, 3000));
  // Unplugging resets the instrument information to a default InstrumentInfo.
  EXPECT_EQ(w.Link().instrumentInfo.words, InstrumentInfo{}.words);

  device.Plug();
  EXPECT_TRUE(QTest::qWaitFor([&] { return PanelText(w) == "仪器已连接"; }, 3000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.Link().instrumentInfo.serialNumber() != 0; }, 5000));
}

TEST_F(MainWindowTest, OccupiedInstrumentShowsTheOccupiedText) {
  const MainWindowOptions options = TestOptions();
  // Holding the occupancy mutex before the window exists makes the window find it taken, so even a
  // plugged device is shown as occupied; `other` keeps it held until the test ends.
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
  // With the recorder in place the information box is a single recorded text, carrying the virtual
  // instrument's serial number and hardware version.
  w.N4Click();
  ASSERT_EQ(messages.shown.size(), 1);
  EXPECT_TRUE(messages.shown[0].contains("序 列 号: 0020260001")) << messages.shown[0].toStdString();
  EXPECT_TRUE(messages.shown[0].contains("硬件版本: 1.02"));
}

TEST_F(MainWindowTest, CommandsThatNeedTheInstrumentSaySoWithoutOne) {
  TfmMain w(backend, TestOptions());
  // With nothing plugged, both commands must give only the not-connected message, one each.
  w.findChild<QPushButton *>("spSkinButton1")->click();  // "读码"
  w.findChild<QAction *>("N4")->trigger();               // "仪器信息"
  EXPECT_EQ(messages.shown, QStringList({"仪器未连接!", "仪器未连接!"}));
}

// An instrument left in its update mode (here: sent there, with no update following) is shown as
// such, and the commands the boot loader ignores say so instead of sending or waiting.
TEST_F(MainWindowTest, InstrumentInUpdateModeIsShownAndItsCommandsRefused) {
  instrument::VirtualInstrument device(backend);
  device.Plug();
  TfmMain w(backend, TestOptions());
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.Link().instrumentInfo.serialNumber() != 0; }, 5000));
  EXPECT_FALSE(w.InstrumentInUpdateMode());
  static const uint8_t zero[] = {0x00};
  // The update-mode command, with a single zero byte, is sent straight over the link, outside any
  // window command, to leave the instrument waiting for an update that never follows.
  ASSERT_TRUE(w.Link().SendFrame(cmd::kUpdateMode, zero));
  ASSERT_TRUE(QTest::qWaitFor([&] { return PanelText(w) == "仪器处于固件更新模式"; }, 5000));
  EXPECT_TRUE(w.InstrumentInUpdateMode());
  EXPECT_TRUE(PanelStyle(w).contains("ff0000"));

  // The frame count is taken before the clicks; if it is unchanged after them, both refusals
  // happened before anything was sent.
  const size_t framesBefore = device.FramesReceived();
  w.findChild<QPushButton *>("spSkinButton1")->click();  // "读码"
  w.findChild<QPushButton *>("spSkinButton3")->click();  // "串口打印设置"
  ASSERT_EQ(messages.shown.size(), 2);
  EXPECT_TRUE(messages.shown[0].startsWith("仪器处于固件更新模式，不能读码。"))
      << messages.shown[0].toStdString();
  EXPECT_TRUE(messages.shown[1].startsWith("仪器处于固件更新模式，不能读取打印版式。"));
  EXPECT_EQ(device.FramesReceived(), framesBefore);  // nothing was sent

  device.Unplug();
  // Unplugging ends the update-mode state as well as the connection.
  EXPECT_TRUE(QTest::qWaitFor([&] { return PanelText(w) == "仪器未连接"; }, 3000));
  EXPECT_FALSE(w.InstrumentInUpdateMode());
}

// A click that comes the way a user's does, through the window (where modality applies).
void ClickThroughTheWindow(QWidget *widget) {
  // The press goes through the top-level QWindow at the widget's centre, in window coordinates, so
  // a modal dialog blocks it exactly as it would block a user's click.
  QWidget *window = widget->window();
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                    widget->mapTo(window, widget->rect().center()));
}

// The demo's panel is the instrument: it can be unplugged while the program waits in a dialog,
// which still keeps the main window blocked.
TEST_F(MainWindowTest, DemoPanelStaysUsableWhileADialogIsOpen) {
  StartupOptions options;
  options.instanceMutexName = "QM-738-demo-modal-test-" + std::to_string(::getpid());
  // A zero minimum keeps the splash from delaying the run.
  options.splashMinimumMs = 0;
  options.mainWindow = TestOptions();
  struct Seen {
    QString plugButton;
    bool mainWindowBlocked;
  };
  std::vector<Seen> seen;
  options.runLoop = [&](TfmMain &fmMain) {
    QWidget *panel = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
      if (w->objectName() == "demoPanel") panel = w;
    // Returning 1 makes RunDemo's result differ from the expected 0 when no demo panel was found
    // among the top-level windows.
    if (!panel) return 1;
    auto *plug = panel->findChild<QPushButton *>("demoPlugButton");
    auto *copyAsn = fmMain.findChild<QCheckBox *>("cbCopyAsn");
    // Real boxes, so that real modality applies while they are open; the recorder is put back
    // before runLoop returns.
    MessageService::Replace(nullptr);  // the real boxes
    const std::function<void()> dialogs[] = {
        [&] { MessageService::Instance().Question(&fmMain, QStringLiteral("是否继续?")); },
        [&] { MessageService::Instance().PlainInfo(QStringLiteral("QM-738"), QStringLiteral("出错了")); },
    };
    for (const auto &open : dialogs) {
      // While the box is open, the plug button must still work and the copy-ASN check box must
      // stay unchecked, since the main window is blocked; closing the box lets open() return and
      // the next dialog start.
      WhenModalAppears([&](QWidget *box) {
        ClickThroughTheWindow(plug);
        ClickThroughTheWindow(copyAsn);
        seen.push_back({plug->text(), !copyAsn->isChecked()});
        box->close();
      });
      open();
    }
    MessageService::Replace(&messages);
    return 0;
  };
  EXPECT_EQ(RunDemo(*qApp, options), 0);
  ASSERT_EQ(seen.size(), 2u);
  // The plug button names the next action: after the first click the instrument is out, after the
  // second it is back in.
  EXPECT_EQ(seen[0].plugButton, "插入仪器");  // pulled out while the question was open
  EXPECT_EQ(seen[1].plugButton, "拔出仪器");  // and plugged in again under the report
  EXPECT_TRUE(seen[0].mainWindowBlocked);
  EXPECT_TRUE(seen[1].mainWindowBlocked);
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
    // With fmMain as context the timer cannot fire after the window is gone; closing the panel
    // alone must leave the main window visible.
    QTimer::singleShot(50, &fmMain, [&, panel] {
      if (!panel) return;
      panel->close();
      panelClosedAlone = fmMain.isVisible();
      panel->show();  // open again: the main window must take it along when it closes
    });
    // Closed in the middle of a read, with the panel open.
    QTimer::singleShot(300, &fmMain, [&] {
      // The read is started and the exit triggered at once, so the window closes in the middle of
      // a read.
      stillConnected = fmMain.Link().HasReader();
      fmMain.findChild<QPushButton *>("spSkinButton1")->click();
      fmMain.findChild<QAction *>("N32")->trigger();  // "退出(&X)"
    });
    // A safeguard: if closing the main window did not end the loop, it ends with 99 and the
    // expected 0 fails.
    QTimer::singleShot(10000, &fmMain, [] { qApp->exit(99); });  // the loop never ended
    return qApp->exec();
  };
  EXPECT_EQ(RunDemo(*qApp, options), 0);
  EXPECT_TRUE(panelClosedAlone);
  EXPECT_TRUE(stillConnected);
  // Closing the main window must also have hidden the reopened panel and every other top-level
  // window.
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
  // Traditional, English, then Simplified: ending on the default leaves FirmwareUpdateQuestion(),
  // which changes with the language, in Simplified Chinese for the tests that follow.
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
  // -2 is a value AppliedBuiltInSkin() is not expected to return, so the assert shows whether
  // runLoop ran at all.
  int appliedAtStart = -2;
  options.runLoop = [&](TfmMain &fmMain) {
    appliedAtStart = AppliedBuiltInSkin();
    // The dialog picks row 5 and confirms; this program's own data folder, rather than the shared
    // one, is where the choice is saved.
    WhenModalAppears([](QWidget *dialog) {
      dialog->findChild<QListWidget *>("lbSkins")->setCurrentRow(5);
      dialog->findChild<QPushButton *>("btnOk")->click();
    });
    fmMain.findChild<QAction *>("N3")->trigger();  // "选择皮肤"
    EXPECT_EQ(AppliedBuiltInSkin(), 5);
    return 0;
  };
  EXPECT_EQ(RunApplication(*qApp, backend, options), 0);
  // The folder was empty, so the first run started from the default skin, 20.
  EXPECT_EQ(appliedAtStart, 20);  // no options file yet: the default skin

  options.runLoop = [&](TfmMain &) {
    appliedAtStart = AppliedBuiltInSkin();
    return 0;
  };
  EXPECT_EQ(RunApplication(*qApp, backend, options), 0);
  // The second run over the same folder reads back the saved choice, 5.
  EXPECT_EQ(appliedAtStart, 5);
  // Leaves the global skin state so that skin 5 does not carry into the tests that follow.
  ApplyBuiltInSkin(-1);
}

TEST_F(MainWindowTest, EngineeringLogKeepsAtMost500OlderLines) {
  TfmMain w(backend, TestOptions());
  auto *memo = w.findChild<QPlainTextEdit *>("memoEngneer");
  // AddLogLine drops the oldest lines until at most 500 remain, then appends, so the log holds at
  // most 501 lines.
  for (int i = 0; i < 500; ++i) w.AddLogLine(QString::number(i));
  EXPECT_EQ(memo->document()->blockCount(), 500);
  w.AddLogLine(QStringLiteral("500"));
  EXPECT_EQ(memo->document()->blockCount(), 501);  // 500 older lines: nothing dropped
  // 501 lines ("0".."500") plus one: "0" is dropped, so the first line becomes "1".
  w.AddLogLine(QStringLiteral("501"));
  EXPECT_EQ(memo->document()->blockCount(), 501);
  EXPECT_EQ(memo->document()->firstBlock().text(), "1");
  w.AppendEngineeringLines({"a", "b"});
  // AppendEngineeringLines does not trim, so the log has 503 lines; this call drops "1", "2" and
  // "3" to get back to 500, then appends, leaving 501 lines that start with "4".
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
  // Holding the instance mutex in session scope stands for a copy already running: RunApplication
  // must show the refusal, return 0 and never reach runLoop.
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
  // Once the mutex is released the second run gets as far as the loop; a zero minimum keeps its
  // splash from delaying it.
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
  // FinishSplash returns only once at least 300 ms have passed since ShowAsSplash, as measured by
  // TickCount, and then hides the window.
  about.FinishSplash(300);
  EXPECT_GE(TickCount() - about.splashShownAt, 300u);
  EXPECT_FALSE(about.isVisible());
}

}  // namespace
}  // namespace qm

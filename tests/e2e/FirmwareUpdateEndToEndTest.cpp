// The firmware update of the whole main window against the virtual instrument: from the question
// to the instrument running the new firmware, and the ways it can fail.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QTest>
#include <deque>
#include <map>

#include "E2eSupport.h"
#include "firmware/CarriedFirmware.h"
#include "firmware/SampleFirmware.h"
#include "resources/Lzhuf.h"
#include "resources/ResourceContainer.h"
#include "skins/ui/SkinEngine.h"

namespace qmtest {
namespace {

// The carried entries 3 and 4, made once from the sample firmware.
const std::map<int32_t, std::vector<uint8_t>> &CarriedEntries() {
  static const std::map<int32_t, std::vector<uint8_t>> entries = [] {
    const qm::SampleFirmwareHex hex = qm::MakeSampleFirmwareHex(738);
    const auto pack = [](const std::string &text) {
      return *qm::LzhufEncode(std::span(reinterpret_cast<const uint8_t *>(text.data()), text.size()));
    };
    return std::map<int32_t, std::vector<uint8_t>>{{qm::kResourceArmFirmware, pack(hex.arm)},
                                                   {qm::kResourceMiniMcuFirmware, pack(hex.miniMcu)}};
  }();
  return entries;
}

std::vector<uint8_t> CarriedEntry(int32_t index) {
  const auto found = CarriedEntries().find(index);
  return found == CarriedEntries().end() ? std::vector<uint8_t>() : found->second;
}

// Answers the questions from `script`, then with `answer`, and records what was shown.
class AnsweringMessages : public RecordingMessages {
 public:
  bool Question(QWidget *, const QString &text) override {
    shown << text;
    ++questions;
    if (script.empty()) return answer;
    const bool next = script.front();
    script.pop_front();
    return next;
  }
  bool answer = true;
  std::deque<bool> script;
  int questions = 0;
};

class FirmwareUpdateEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dataDir.isValid());
    qm::MessageService::Replace(&messages);
    device.SetBlockDelayMs(1);
    device.SetRestartMs(100);
    expected = qm::BuildCarriedFirmware(CarriedEntry, device.Identity().imageKey);
    ASSERT_TRUE(expected);
  }
  void TearDown() override {
    window.reset();
    qm::MessageService::Replace(nullptr);
    qm::RestoreDesignedLook(*qApp);
  }
  void Open(std::function<void(qm::MainWindowOptions &)> adjust = {}) {
    device.Plug();
    qm::MainWindowOptions options = qm::DefaultMainWindowOptions();
    options.occupancyMutexName = "QM738-fw-" + std::to_string(::getpid());
    options.infoMaskConstant = device.InfoMaskConstant();
    options.devicePollMs = 50;
    options.identifyIntervalMs = 100;
    options.dataDir = dataDir.path().toStdString();
    options.firmware.resources = CarriedEntry;
    options.firmware.restartWaitMs = 5000;
    if (adjust) adjust(options);
    window = std::make_unique<qm::TfmMain>(backend, options);
    window->show();
  }
  bool WaitForMessage(const QString &start, int timeoutMs = 15000) {
    return QTest::qWaitFor(
        [&] {
          for (const QString &m : messages.shown)
            if (m.startsWith(start)) return true;
          return false;
        },
        timeoutMs);
  }
  bool Identified() { return window->Link().instrumentInfo.serialNumber() != 0; }

  QTemporaryDir dataDir;
  AnsweringMessages messages;
  qm::VirtualHidBackend backend;
  qm::instrument::VirtualInstrument device{backend};
  std::optional<qm::FirmwareImage> expected;
  std::unique_ptr<qm::TfmMain> window;
};

TEST_F(FirmwareUpdateEndToEnd, QuestionThenBothStagesEndWithTheNewChecksum) {
  device.SetBlockDelayMs(5);
  qm::ApplyBuiltInSkin(0);
  Open();
  auto *gauge = window->findChild<QProgressBar *>("spSkinGauge1");
  auto *menuBar = window->findChild<QMenuBar *>("MenuBar");
  bool gaugeMoved = false, commandsBlocked = false;
  std::optional<QImage> blockedMenuBar;
  QObject::connect(gauge, &QProgressBar::valueChanged, [&](int value) {
    gaugeMoved |= gauge->isVisible() && value > 0x4000 && value < static_cast<int>(expected->end);
    commandsBlocked |= !menuBar->isEnabled() && !window->findChild<QCheckBox *>("cbCopyAsn")->isEnabled() &&
                       !window->findChild<QCheckBox *>("cbPrintBarcode")->isEnabled();
    if (!blockedMenuBar && !menuBar->isEnabled()) blockedMenuBar = menuBar->grab().toImage();
  });
  ASSERT_TRUE(WaitForMessage(QStringLiteral("固件更新成功")));
  // The menu titles look disabled while the commands are blocked.
  ASSERT_TRUE(blockedMenuBar.has_value());
  EXPECT_TRUE(menuBar->grab().toImage() != *blockedMenuBar) << "the blocked menu bar looks the same";
  EXPECT_TRUE(window->findChild<QCheckBox *>("cbCopyAsn")->isEnabled());
  EXPECT_EQ(messages.questions, 1);
  EXPECT_TRUE(messages.shown[0].startsWith(QStringLiteral("1、固件需要更新")));
  EXPECT_EQ(messages.shown.size(), 2);
  EXPECT_TRUE(gaugeMoved);
  EXPECT_TRUE(commandsBlocked);
  EXPECT_FALSE(gauge->isVisible());
  EXPECT_TRUE(window->findChild<QMenuBar *>("MenuBar")->isEnabled());
  EXPECT_FALSE(device.InUpdateMode());
  EXPECT_EQ(device.FirmwareChecksum(), expected->checksum);
  EXPECT_EQ(device.FirmwareBlocksWritten(), expected->blockCount);
  // The instrument holds exactly the image from 0x4000 to its end.
  const std::vector<uint8_t> flash = device.FlashImage();
  EXPECT_TRUE(
      std::equal(flash.begin() + 0x4000, flash.begin() + expected->end, expected->bytes.begin() + 0x4000));

  // Now up to date: from the menu it says so, the automatic check says nothing.
  messages.shown.clear();
  window->findChild<QAction *>("menuUpdataFirmware")->trigger();
  EXPECT_EQ(messages.shown, QStringList({"固件已经是最新版本，不必更新!"}));
}

// One update as the instrument sees it: identified and sent to its update mode; after its
// return identified again, command 3, a pause, command 3 again, the blocks and the end; identified
// with the new firmware. (The layouts' backup is left out: it adds requests of its own.)
TEST_F(FirmwareUpdateEndToEnd, TheInstrumentReceivesBothStagesInOrder) {
  Open([](qm::MainWindowOptions &options) {
    options.firmware.beforeUpdate = [] { return true; };
    options.firmware.afterSuccess = [] {};
  });
  ASSERT_TRUE(WaitForMessage(QStringLiteral("固件更新成功")));
  const auto frames = device.ReceivedFrames();
  EXPECT_EQ(qm::instrument::VirtualInstrument::CommandSequence(frames),
            "15 3 | 15 3x2 1x" + std::to_string(expected->blockCount) + " 2 | 15");
  ASSERT_GE(frames.size(), 5u);
  EXPECT_GE(frames[4].at - frames[3].at, std::chrono::milliseconds(300));
}

TEST_F(FirmwareUpdateEndToEnd, NoSendsNothingAndUpToDateIsSilentUnlessAsked) {
  messages.answer = false;
  Open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return messages.questions == 1; }, 5000));
  QTest::qWait(500);
  EXPECT_FALSE(device.InUpdateMode());
  EXPECT_EQ(device.RestartCount(), 0u);
  EXPECT_EQ(messages.questions, 1);  // asked again only after the instrument was reconnected

  window.reset();
  messages.shown.clear();
  device.Unplug();
  device.SetFirmwareChecksumOverride(expected->checksum);
  Open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Identified(); }, 5000));
  QTest::qWait(300);
  EXPECT_TRUE(messages.shown.isEmpty());
  window->findChild<QAction *>("menuUpdataFirmware")->trigger();
  EXPECT_EQ(messages.shown, QStringList({"固件已经是最新版本，不必更新!"}));
}

TEST_F(FirmwareUpdateEndToEnd, LostOrAlteredBlockIsReportedWithBothChecksums) {
  for (const auto fault : {qm::instrument::BlockFault::kDrop, qm::instrument::BlockFault::kCorrupt}) {
    window.reset();
    device.Unplug();
    device.SetFirmwareChecksumOverride(1);  // differs from the image: the update is offered
    messages.shown.clear();
    device.SetBlockFault(fault, 7);
    Open();
    ASSERT_TRUE(WaitForMessage(QStringLiteral("固件更新失败")));
    const QString failure = messages.shown.last();
    EXPECT_TRUE(failure.contains(QString::asprintf("0x%08X", expected->checksum))) << failure.toStdString();
    EXPECT_TRUE(failure.contains(QStringLiteral("0x00000000"))) << failure.toStdString();
    EXPECT_TRUE(device.InUpdateMode());  // its own check refused the damaged firmware
  }
}

TEST_F(FirmwareUpdateEndToEnd, UnplugDuringTheTransferSaysSoAndTheNextPlugInUpdatesAgain) {
  device.SetBlockDelayMs(20);
  Open();
  auto *gauge = window->findChild<QProgressBar *>("spSkinGauge1");
  ASSERT_TRUE(QTest::qWaitFor([&] { return gauge->isVisible() && gauge->value() >= 0x6000; }, 15000));
  device.Unplug();
  ASSERT_TRUE(WaitForMessage(QStringLiteral("固件更新失败")));
  EXPECT_TRUE(messages.shown.last().contains(QStringLiteral("仪器已断开")))
      << messages.shown.last().toStdString();
  EXPECT_FALSE(gauge->isVisible());
  EXPECT_TRUE(window->findChild<QMenuBar *>("MenuBar")->isEnabled());

  // Plugged in again it comes back in its update mode, is identified and updated without a question.
  messages.shown.clear();
  device.SetBlockDelayMs(1);
  device.Plug();
  ASSERT_TRUE(WaitForMessage(QStringLiteral("固件更新成功")));
  EXPECT_EQ(messages.shown.size(), 1);
  EXPECT_EQ(device.FirmwareChecksum(), expected->checksum);
}

TEST_F(FirmwareUpdateEndToEnd, UnplugDuringTheRestartWaitEndsTheWaitAndTheNextPlugInIsUpToDate) {
  device.SetRestartMs(2000);
  Open();
  auto *label = window->findChild<QLabel *>("RzLabel1");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return label->isVisible() && label->text() == QStringLiteral("正在重启…"); }, 15000));
  device.Unplug();  // while the instrument is off the bus for its restart
  ASSERT_TRUE(WaitForMessage(QStringLiteral("固件更新失败：仪器在 5 秒内没有重新连接")));
  EXPECT_FALSE(label->isVisible());
  EXPECT_TRUE(window->findChild<QMenuBar *>("MenuBar")->isEnabled());

  // The flash was written whole: plugged in again it runs the new firmware, which is up to date.
  messages.shown.clear();
  device.Plug();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Identified(); }, 5000));
  QTest::qWait(300);
  EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.join('\n').toStdString();
  EXPECT_EQ(device.FirmwareChecksum(), expected->checksum);
}

TEST_F(FirmwareUpdateEndToEnd, LayoutsClearedByTheUpdateAreBackedUpAndRestored) {
  device.SetUpdateClearsLayouts(true);
  const std::vector<uint8_t> before = device.StoredLayoutBlock();
  Open();
  ASSERT_TRUE(WaitForMessage(QStringLiteral("打印版式已恢复")));
  EXPECT_EQ(messages.shown.size(), 4);  // the update question, success, the restore question, done
  EXPECT_EQ(messages.shown[1], QStringLiteral("固件更新成功"));
  EXPECT_EQ(messages.shown[2], QStringLiteral("是否恢复更新前的打印版式?"));
  EXPECT_EQ(device.StoredLayoutBlock(), before);
  const QStringList backups =
      QDir(dataDir.filePath(QStringLiteral("QM-738 Layouts"))).entryList({"*.BPF738"});
  ASSERT_EQ(backups.size(), 1);
  EXPECT_TRUE(backups[0].startsWith(QString::asprintf("%010u-", device.Identity().serialNumber)));
}

TEST_F(FirmwareUpdateEndToEnd, LayoutsThatCannotBeBackedUpStopTheUpdateUnlessTheUserGoesOn) {
  device.SetLayoutAnswer(qm::instrument::LayoutAnswer::kWrongLength);
  messages.script = {true, false};  // update: yes; go on without a backup: no
  Open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return messages.questions == 2; }, 5000));
  EXPECT_TRUE(messages.shown[1].startsWith(QStringLiteral("无法备份仪器上的打印版式")))
      << messages.shown[1].toStdString();
  QTest::qWait(400);
  EXPECT_FALSE(device.InUpdateMode());
  EXPECT_EQ(device.RestartCount(), 0u);
}

TEST_F(FirmwareUpdateEndToEnd, MissingCarriedFirmwareIsReportedByPart) {
  Open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.shown.isEmpty(); }, 5000));
  messages.shown.clear();
  messages.answer = false;
  // A program without its container: the MiniMCU text is read first.
  window.reset();
  device.Unplug();
  device.Plug();
  qm::MainWindowOptions options = qm::DefaultMainWindowOptions();
  options.occupancyMutexName = "QM738-fw-" + std::to_string(::getpid());
  options.infoMaskConstant = device.InfoMaskConstant();
  options.devicePollMs = 50;
  options.identifyIntervalMs = 100;
  options.dataDir = dataDir.path().toStdString();
  options.firmware.resources = [](int32_t) { return std::vector<uint8_t>(); };
  window = std::make_unique<qm::TfmMain>(backend, options);
  window->show();
  ASSERT_TRUE(WaitForMessage(QStringLiteral("打开MiniMCU程序失败！"), 5000));
}

}  // namespace
}  // namespace qmtest

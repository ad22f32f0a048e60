// Every window of the program in every built-in skin: each text it can show (window text, fields,
// buttons, list rows with their marked and selected rows, menus, message boxes) against what it
// is drawn on has a contrast ratio of at least 4.5.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QMessageBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

#include "app/TfmAbout.h"
#include "app/TfmMain.h"
#include "instrument/SampleData.h"
#include "instrument/VirtualInstrument.h"
#include "labels_ui/PrintDialogFixture.h"
#include "layouts/PrintLayout.h"
#include "layouts/ui/TfmSettings.h"
#include "platform/Gbk.h"
#include "platform/VirtualHidBackend.h"
#include "reading/ReadsStore.h"
#include "reading/ui/TfmTodayReads.h"
#include "skins/BuiltInSkins.h"
#include "skins/ui/SelectSkinDialog.h"
#include "skins/ui/SkinEngine.h"
#include "support/ModalHelpers.h"
#include "support/RecordingMessages.h"
#include "support/TextContrast.h"

namespace qmtest {
namespace {

using namespace std::chrono_literals;

constexpr double kTextContrast = 4.5;

qm::ReadRow Read(const char *time, const char *asn, const char *verdictUtf8) {
  qm::ReadRow row;
  row.time = time;
  row.asn = asn;
  row.shortSerial = std::string(asn).substr(0, 13);
  row.verdict = qm::GbkFromUtf8(verdictUtf8);
  return row;
}

class WindowContrast : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    qm::MessageService::Replace(&messages_);
    qm::ApplyBuiltInSkin(-1);
  }
  void TearDown() override {
    qm::MessageService::Replace(nullptr);
    qm::ApplyBuiltInSkin(-1);
  }

  // Runs `auditOne(skin)` under every built-in skin; it audits its windows with Audit. A window
  // that lives through a whole run is made once and sees every skin change; one made when it
  // is opened is made inside `auditOne`, born in the skin.
  void InEverySkin(const std::function<void(int)> &auditOne) {
    for (int skin = 0; skin < qm::kBuiltInSkinCount; ++skin) {
      qm::ApplyBuiltInSkin(skin);
      QApplication::processEvents();
      auditOne(skin);
    }
    std::string listed;
    for (size_t i = 0; i < failures_.size() && i < 30; ++i) listed += failures_[i] + "\n";
    EXPECT_TRUE(failures_.empty()) << failures_.size() << " texts below " << kTextContrast << ":\n" << listed;
  }
  void Audit(int skin, QWidget &w) {
    w.show();
    QApplication::processEvents();
    for (const std::string &failure : TextsBelow(TextsOf(w), kTextContrast))
      failures_.push_back("skin " + std::to_string(skin) + ": " + failure);
  }

  QTemporaryDir dir_;
  RecordingMessages messages_;
  std::vector<std::string> failures_;
};

TEST_F(WindowContrast, MainWindow) {
  qm::VirtualHidBackend backend;
  qm::MainWindowOptions options = qm::DefaultMainWindowOptions();
  options.dataDir = dir_.path().toStdString();
  options.occupancyMutexName = "QM738-contrast-test-" + std::to_string(::getpid());
  options.infoMaskConstant = qm::instrument::kDefaultInfoMaskConstant;
  options.autoFirmwareCheck = false;
  qm::TfmMain window(backend, options);
  InEverySkin([&](int skin) { Audit(skin, window); });
}

TEST_F(WindowContrast, PrintDialog) {
  auto printer = std::make_shared<FakePrinterState>();
  printer->queues = {{QStringLiteral("Label"), kLabelPage}};
  printer->current = 0;
  qm::TfmPrintPreview dialog(nullptr, dir_.filePath(QStringLiteral("Options.ini")).toStdString(),
                             std::make_unique<FakeLabelPrinter>(printer));
  InEverySkin([&](int skin) { Audit(skin, dialog); });
}

TEST_F(WindowContrast, LayoutsWindow) {
  // Viewing a layout: its values are shown in disabled fields that are meant to be read.
  qm::TfmSettings window;
  window.LoadBlock(qm::PrintLayoutBlock::FromBytes(qm::instrument::FactoryLayoutBlock()), 0);
  InEverySkin([&](int skin) { Audit(skin, window); });
}

TEST_F(WindowContrast, AboutBoxAndSelectSkinDialog) {
  InEverySkin([&](int skin) {
    qm::TfmAbout about;
    Audit(skin, about);
    qm::TspSelectSkinDialog select(skin);
    Audit(skin, select);
  });
}

TEST_F(WindowContrast, TodayReadsWithRepeatedPrintedAndSelectedRows) {
  qm::ReadsStore reads(dir_.filePath(QStringLiteral("QM-738 Records")).toStdString(), 2020y / 3 / 7);
  ASSERT_TRUE(reads.Add(Read("09:00:01", "F2LXK0AAAAAAAAAA1", "原装C48")));
  ASSERT_TRUE(reads.Add(Read("09:00:02", "F2LXK0BBBBBBBBBB2", "山寨C10B-1F")));
  ASSERT_TRUE(reads.Add(Read("09:00:03", "F2LXK0AAAAAAAAAA1", "原装C48")));
  ASSERT_TRUE(reads.MarkLastAddedPrinted());
  const auto reprint = [](const std::string &, const std::string &) { return QString(); };
  // One window open through every skin change, and one opened in each skin.
  qm::TfmTodayReads open(reads, reprint);
  InEverySkin([&](int skin) {
    Audit(skin, open);
    qm::TfmTodayReads born(reads, reprint);
    born.findChild<QTableWidget *>(QStringLiteral("lvReads"))->selectRow(2);
    Audit(skin, born);
  });
}

TEST_F(WindowContrast, MessageBoxes) {
  // As the program's message service shows them.
  qm::MessageService::Replace(nullptr);
  InEverySkin([&](int skin) {
    for (bool question : {false, true}) {
      WhenModalAppears([&](QWidget *box) {
        Audit(skin, *box);
        qobject_cast<QDialog *>(box)->reject();
      });
      if (question)
        qm::MessageService::Instance().Question(nullptr, QStringLiteral("是否要更新仪器固件？"));
      else
        qm::MessageService::Instance().Info(nullptr, QStringLiteral("仪器未连接!"));
    }
  });
}

}  // namespace
}  // namespace qmtest

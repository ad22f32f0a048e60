#pragma once
// The main window against the virtual instrument, with message boxes and file dialogs replaced
// by recording fakes, and its files in a temporary data folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <sstream>

#include "app/TfmMain.h"
#include "instrument/VirtualInstrument.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/MessageService.h"
#include "support/RecordingMessages.h"

namespace qmtest {

inline std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ScriptedDialogs : public qm::FileDialogs {
 public:
  QString OpenFileName(QWidget *, const qm::FileDialogOptions &) override { return path; }
  QString SaveFileName(QWidget *, const qm::FileDialogOptions &) override { return path; }
  QString path;
};

class MainWindowFixture : public ::testing::Test {
 public:  // the fault matrix's rows drive the fixture from outside
  void SetUp() override {
    ASSERT_TRUE(dataDir.isValid());
    qm::MessageService::Replace(&messages);
    qm::FileDialogs::Replace(&dialogs);
    device.Plug();
    qm::MainWindowOptions options = qm::DefaultMainWindowOptions();
    options.occupancyMutexName = "QM738-e2e-" + std::to_string(::getpid());
    options.infoMaskConstant = device.InfoMaskConstant();
    options.devicePollMs = 50;
    options.identifyIntervalMs = 100;
    options.dataDir = dataDir.path().toStdString();
    options.autoFirmwareCheck = false;  // the firmware update has tests of its own
    window = std::make_unique<qm::TfmMain>(backend, options);
    window->show();
  }
  void TearDown() override {
    window.reset();
    qm::MessageService::Replace(nullptr);
    qm::FileDialogs::Replace(nullptr);
  }
  QString Field(const char *name) { return window->findChild<QLineEdit *>(name)->text(); }
  QString Log() { return window->findChild<QPlainTextEdit *>("memoEngneer")->toPlainText(); }
  void PressRead() { QTest::mouseClick(window->findChild<QPushButton *>("spSkinButton1"), Qt::LeftButton); }
  // Reads the selected accessory and waits until its ASN shows.
  bool ReadAndWaitFor(const QString &asn) {
    window->findChild<QLineEdit *>("Edit7")->clear();
    PressRead();
    return QTest::qWaitFor([&] { return Field("Edit7") == asn; }, 5000);
  }

  QTemporaryDir dataDir;
  RecordingMessages messages;
  ScriptedDialogs dialogs;
  qm::VirtualHidBackend backend;
  qm::instrument::VirtualInstrument device{backend};
  std::unique_ptr<qm::TfmMain> window;
};

}  // namespace qmtest

#pragma once
// Test doubles for the print dialog: a printer layer with made-up queues that records every page
// it is asked to print (drawn into an image of the page), a message service and file dialogs
// that answer without windows, and a fixture that installs them around a dialog.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "labels/ui/LabelPrinter.h"
#include "labels/ui/TfmPrintPreview.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/MessageService.h"
#include "support/RecordingMessages.h"

namespace qmtest {

struct FakeQueue {
  QString name;
  qm::PrinterPage page;
};

struct PrintedPage {
  QString docName;
  QString printer;
  qm::PrinterPage page;
  QImage image;
};

// Shared between the fake (owned by the dialog) and the test.
struct FakePrinterState {
  std::vector<FakeQueue> queues;
  int current = -1;
  std::vector<PrintedPage> printed;
  QString failWith;  // PrintPage reports this and prints nothing
  // ShowPrintDialog: confirmed or cancelled; when confirmed, this queue becomes current.
  bool dialogAccepts = false;
  int dialogChooses = -1;
  int dialogsShown = 0;
};

class FakeLabelPrinter : public qm::LabelPrinter {
 public:
  explicit FakeLabelPrinter(std::shared_ptr<FakePrinterState> state) : s_(std::move(state)) {}

  QStringList PrinterNames() const override {
    QStringList names;
    for (const FakeQueue &q : s_->queues) names << q.name;
    return names;
  }
  int CurrentIndex() const override { return s_->current; }
  bool SetCurrentIndex(int index) override {
    if (index < 0 || index >= static_cast<int>(s_->queues.size())) return false;
    s_->current = index;
    return true;
  }
  std::optional<qm::PrinterPage> CurrentPage() const override {
    if (s_->current < 0) return std::nullopt;
    return s_->queues[s_->current].page;
  }
  QString PrintPage(const QString &docName, const DrawPage &draw) override {
    if (s_->current < 0) return QStringLiteral("未安装打印机");
    if (!s_->failWith.isEmpty()) return s_->failWith;
    const FakeQueue &q = s_->queues[s_->current];
    PrintedPage p{docName, q.name, q.page, QImage(q.page.widthPx, q.page.heightPx, QImage::Format_RGB32)};
    p.image.fill(Qt::gray);  // the draw callback must paint the whole page
    QPainter painter(&p.image);
    draw(painter, q.page);
    painter.end();
    s_->printed.push_back(std::move(p));
    return {};
  }
  bool ShowPrintDialog(QWidget *) override {
    ++s_->dialogsShown;
    if (!s_->dialogAccepts) return false;
    s_->current = s_->dialogChooses;
    return true;
  }

 private:
  std::shared_ptr<FakePrinterState> s_;
};

class ScriptedFileDialogs : public qm::FileDialogs {
 public:
  QString OpenFileName(QWidget *, const qm::FileDialogOptions &o) override {
    asked.push_back(o);
    return answer;
  }
  QString SaveFileName(QWidget *, const qm::FileDialogOptions &o) override {
    asked.push_back(o);
    return answer;
  }
  QString answer;
  std::vector<qm::FileDialogOptions> asked;
};

// A 50 x 30 mm label printer at 203 dpi and an A4 printer at 300 dpi.
inline constexpr qm::PrinterPage kLabelPage{400, 240, 203, 203};
inline constexpr qm::PrinterPage kA4Page{2480, 3508, 300, 300};

class PrintDialogFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    optionsPath_ = dir_.filePath(QStringLiteral("Options.ini")).toStdString();
    printer_ = std::make_shared<FakePrinterState>();
    printer_->queues = {{QStringLiteral("Office A4"), kA4Page}, {QStringLiteral("Label"), kLabelPage}};
    printer_->current = 1;
    qm::MessageService::Replace(&messages_);
    qm::FileDialogs::Replace(&dialogs_);
  }
  void TearDown() override {
    dialog_.reset();
    qm::MessageService::Replace(nullptr);
    qm::FileDialogs::Replace(nullptr);
  }

  qm::TfmPrintPreview &Open(bool runFormCreate = true) {
    dialog_ = std::make_unique<qm::TfmPrintPreview>(
        nullptr, optionsPath_, std::make_unique<FakeLabelPrinter>(printer_), runFormCreate);
    return *dialog_;
  }
  template <typename T>
  T *Child(const char *name) {
    T *w = dialog_->findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QString Path(const char *name) const { return dir_.filePath(QString::fromLatin1(name)); }

  QTemporaryDir dir_;
  std::string optionsPath_;
  std::shared_ptr<FakePrinterState> printer_;
  RecordingMessages messages_;
  ScriptedFileDialogs dialogs_;
  std::unique_ptr<qm::TfmPrintPreview> dialog_;
};

}  // namespace qmtest

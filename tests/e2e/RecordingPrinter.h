#pragma once
// A label printer for the end-to-end tests that keeps the page images it is sent, and the main
// window with the print dialog wired to it, printing on one.
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <vector>

#include "E2eSupport.h"
#include "app/Application.h"
#include "labels/ui/LabelPrinter.h"
#include "labels/ui/TfmPrintPreview.h"

namespace qmtest {

// One label printer at 406 dpi (twice a 203 dpi printer's dots, so that the symbol of a 17
// character ASN on the default 41 mm label decodes); records the page images it is sent.
class RecordingPrinter : public qm::LabelPrinter {
 public:
  QStringList PrinterNames() const override {
    return removed ? QStringList() : QStringList{QStringLiteral("Label")};
  }
  int CurrentIndex() const override { return 0; }
  bool SetCurrentIndex(int index) override { return index == 0; }
  std::optional<qm::PrinterPage> CurrentPage() const override {
    if (removed) return std::nullopt;
    return qm::PrinterPage{800, 480, 406, 406};
  }
  QString PrintPage(const QString &docName, const DrawPage &draw) override {
    if (!problem.isEmpty()) return problem;
    QImage image(800, 480, QImage::Format_RGB32);
    QPainter painter(&image);
    draw(painter, *CurrentPage());
    painter.end();
    pages.push_back({docName, image});
    return {};
  }
  bool ShowPrintDialog(QWidget *) override { return false; }

  struct Page {
    QString docName;
    QImage image;
  };
  std::vector<Page> pages;
  QString problem;       // set: every job fails with it
  bool removed = false;  // the printer was taken away: no name, no page
};

class PrintingFixture : public MainWindowFixture {
 public:
  void SetUp() override {
    MainWindowFixture::SetUp();
    auto owned = std::make_unique<RecordingPrinter>();
    printer = owned.get();
    preview = std::make_unique<qm::TfmPrintPreview>(
        window.get(), dataDir.filePath("Options.ini").toStdString(), std::move(owned));
    qm::ConnectPrintDialog(*window, *preview);
  }
  void TearDown() override {
    preview.reset();
    MainWindowFixture::TearDown();
  }

  RecordingPrinter *printer = nullptr;
  std::unique_ptr<qm::TfmPrintPreview> preview;
};

}  // namespace qmtest

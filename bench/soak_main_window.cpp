// Soak run of the whole main window: N reads (default 10,000) pressed on "读码" against the virtual
// instrument, each with its own ASN, every one printed automatically ("PC打印条码" ticked) through the
// print dialog onto an image printer. It prints figures, not verdicts on speed:
//   - reads per second, for every block of reads and overall;
//   - current and peak resident memory (VmRSS, VmHWM) after every block;
//   - the engineering log's line count and undo steps, the day's rows held in memory;
//   - the files in the data folder with their sizes, and the labels printed.
// It exits with 1 when a read was lost (a read driven that was not shown, recorded, listed among the
// day's reads or printed) or a message box would have come up, and with 2 for a bad command line.
//
//   soak_main_window [--reads N] [--block N] [--keep]
//
// --block sets how many reads make one line of figures (default 1,000); --keep leaves the data
// folder in place and prints its path.
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextDocument>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/TfmMain.h"
#include "instrument/VirtualInstrument.h"
#include "labels/BarcodeReadBack.h"
#include "labels/ui/LabelPrinter.h"
#include "labels/ui/TfmPrintPreview.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/MessageService.h"

namespace {

// Message boxes are counted and their texts kept instead of shown: nothing modal may stop the run.
class CountingMessages : public qm::MessageService {
 public:
  void Info(QWidget *, const QString &text) override { shown << text; }
  bool Question(QWidget *, const QString &text) override {
    shown << text;
    return false;
  }
  void PlainInfo(const QString &, const QString &text) override { shown << text; }
  QStringList shown;
};

// Every file dialog is cancelled.
class CancelledDialogs : public qm::FileDialogs {
 public:
  QString OpenFileName(QWidget *, const qm::FileDialogOptions &) override { return {}; }
  QString SaveFileName(QWidget *, const qm::FileDialogOptions &) override { return {}; }
};

// One label printer at 406 dpi with a 50 x 30 mm page (the page of the automatic-printing tests,
// on which a 17-character ASN passes the read-back check before printing). Each page is painted
// into the same image; only the last one is kept, so that the harness itself does not grow.
class ImagePrinter : public qm::LabelPrinter {
 public:
  static constexpr qm::PrinterPage kPage{800, 480, 406, 406};

  QStringList PrinterNames() const override { return {QStringLiteral("Soak image")}; }
  int CurrentIndex() const override { return 0; }
  bool SetCurrentIndex(int index) override { return index == 0; }
  std::optional<qm::PrinterPage> CurrentPage() const override { return kPage; }
  QString PrintPage(const QString &docName, const DrawPage &draw) override {
    page_.fill(Qt::white);
    QPainter painter(&page_);
    draw(painter, kPage);
    painter.end();
    lastDocName_ = docName;
    ++pages_;
    return {};
  }
  bool ShowPrintDialog(QWidget *) override { return false; }

  int Pages() const { return pages_; }
  const QImage &LastPage() const { return page_; }
  const QString &LastDocName() const { return lastDocName_; }

 private:
  QImage page_{kPage.widthPx, kPage.heightPx, QImage::Format_RGB32};
  QString lastDocName_;
  int pages_ = 0;
};

// Resident memory of this process in kB, from /proc/self/status.
struct Memory {
  long rssKb = -1;   // VmRSS
  long peakKb = -1;  // VmHWM
};

Memory ReadMemory() {
  Memory m;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) m.rssKb = std::strtol(line.c_str() + 6, nullptr, 10);
    if (line.rfind("VmHWM:", 0) == 0) m.peakKb = std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return m;
}

// A different ASN for every read: "S", six digits of the read's number, then the sample's tail,
// 17 characters like a real one. After a million reads the numbers repeat.
std::string AsnOfRead(long index) {
  char text[32];
  std::snprintf(text, sizeof text, "S%06ldHJ0QF1KPAT", index % 1000000);
  return text;
}

// The genuine sample accessory with its ASN replaced. The ASN is the text after the first byte of
// the 22-byte answer 7A at offset 105 of the read result.
qm::instrument::Accessory AccessoryWithAsn(qm::instrument::Accessory accessory, const std::string &asn) {
  constexpr size_t kAnswer7A = 105, kAnswer7ASize = 22;
  uint8_t *field = accessory.result.data() + kAnswer7A + 1;
  std::memset(field, 0, kAnswer7ASize - 1);
  std::memcpy(field, asn.data(), std::min(asn.size(), kAnswer7ASize - 2));  // keeps a NUL at its end
  return accessory;
}

bool WaitUntil(const std::function<bool()> &done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

struct Arguments {
  long reads = 10000;
  long block = 1000;
  bool keep = false;
};

std::optional<Arguments> ParseArguments(const QStringList &args) {
  Arguments a;
  for (qsizetype i = 1; i < args.size(); ++i) {
    const QString &arg = args[i];
    if (arg == QLatin1String("--keep")) {
      a.keep = true;
      continue;
    }
    if ((arg == QLatin1String("--reads") || arg == QLatin1String("--block")) && i + 1 < args.size()) {
      bool ok = false;
      const long value = args[++i].toLong(&ok);
      if (!ok || value <= 0) return std::nullopt;
      (arg == QLatin1String("--reads") ? a.reads : a.block) = value;
      continue;
    }
    return std::nullopt;
  }
  return a;
}

}  // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const std::optional<Arguments> args = ParseArguments(app.arguments());
  if (!args) {
    std::fprintf(stderr, "usage: soak_main_window [--reads N] [--block N] [--keep]\n");
    return 2;
  }

  QTemporaryDir dataDir;
  if (!dataDir.isValid()) {
    std::fprintf(stderr, "no temporary folder: %s\n", qPrintable(dataDir.errorString()));
    return 2;
  }
  dataDir.setAutoRemove(!args->keep);
  CountingMessages messages;
  CancelledDialogs dialogs;
  qm::MessageService::Replace(&messages);
  qm::FileDialogs::Replace(&dialogs);

  int exitCode = 0;
  {
    qm::VirtualHidBackend backend;
    qm::instrument::VirtualInstrument device{backend};
    const qm::instrument::Accessory sample = device.Accessories().at(0);
    device.Plug();

    qm::MainWindowOptions options = qm::DefaultMainWindowOptions();
    options.occupancyMutexName = "QM738-soak-" + std::to_string(::getpid());
    options.infoMaskConstant = device.InfoMaskConstant();
    options.devicePollMs = 50;
    options.identifyIntervalMs = 100;
    options.dataDir = dataDir.path().toStdString();
    options.autoFirmwareCheck = false;
    qm::TfmMain window(backend, options);
    bool identified = false;
    QObject::connect(&window, &qm::TfmMain::instrumentIdentified, [&identified] { identified = true; });
    window.show();

    auto ownedPrinter = std::make_unique<ImagePrinter>();
    ImagePrinter &printer = *ownedPrinter;
    qm::TfmPrintPreview preview(&window, dataDir.filePath(QStringLiteral("Options.ini")).toStdString(),
                                std::move(ownedPrinter));
    qm::ConnectPrintDialog(window, preview);
    window.findChild<QCheckBox *>(QStringLiteral("cbPrintBarcode"))->setChecked(true);

    auto *asnField = window.findChild<QLineEdit *>(QStringLiteral("Edit7"));
    auto *readButton = window.findChild<QPushButton *>(QStringLiteral("spSkinButton1"));
    auto *log = window.findChild<QPlainTextEdit *>(QStringLiteral("memoEngneer"));
    if (!WaitUntil([&] { return identified; }, 10000)) {
      std::fprintf(stderr, "the instrument was not identified within 10 s\n");
      return 1;
    }

    const Memory atStart = ReadMemory();
    std::printf("soak: %ld reads, a different ASN each (%s ... %s), auto-print on an image printer\n",
                args->reads, AsnOfRead(1).c_str(), AsnOfRead(args->reads).c_str());
    std::printf("data folder: %s\n", qPrintable(dataDir.path()));
    std::printf("before the first read: VmRSS %ld kB, VmHWM %ld kB\n\n", atStart.rssKb, atStart.peakKb);
    std::printf("%8s %9s %9s %10s %10s %9s %10s %10s\n", "reads", "reads/s", "overall", "VmRSS kB",
                "VmHWM kB", "log lines", "undo steps", "day rows");

    long driven = 0, shown = 0, lost = 0, consecutiveLost = 0;
    QElapsedTimer overall, block;
    overall.start();
    block.start();
    std::vector<std::pair<long, Memory>> checkpoints;
    for (long i = 1; i <= args->reads; ++i) {
      const std::string asn = AsnOfRead(i);
      const QString expected = QString::fromLatin1(asn.c_str());
      device.SetAccessories({AccessoryWithAsn(sample, asn)});
      asnField->clear();
      readButton->click();
      ++driven;
      if (WaitUntil([&] { return asnField->text() == expected; }, 5000)) {
        ++shown;
        consecutiveLost = 0;
      } else {
        ++lost;
        std::fprintf(stderr, "read %ld (%s) did not show within 5 s\n", i, asn.c_str());
        if (++consecutiveLost >= 10) {
          std::fprintf(stderr, "ten reads lost in a row: stopping\n");
          break;
        }
      }
      if (i % args->block == 0 || i == args->reads) {
        const long inBlock = i % args->block == 0 ? args->block : i % args->block;
        const double blockRate = inBlock * 1000.0 / std::max<qint64>(1, block.elapsed());
        const double overallRate = i * 1000.0 / std::max<qint64>(1, overall.elapsed());
        const Memory now = ReadMemory();
        checkpoints.emplace_back(i, now);
        std::printf("%8ld %9.1f %9.1f %10ld %10ld %9d %10d %10zu\n", i, blockRate, overallRate, now.rssKb,
                    now.peakKb, log->document()->blockCount(), log->document()->availableUndoSteps(),
                    window.Records().Reads().Rows().size());
        std::fflush(stdout);
        block.restart();
      }
    }
    const double seconds = overall.elapsed() / 1000.0;
    // Let the last print and status notes settle before the counts are taken.
    QCoreApplication::processEvents();

    const size_t recordLines = window.Records().RecordList().size();
    const size_t dayRows = window.Records().Reads().Rows().size();
    size_t printedRows = 0;
    for (const qm::ReadRow &row : window.Records().Reads().Rows()) printedRows += row.printed ? 1 : 0;
    const int labels = preview.LabelsPrinted();
    const std::optional<std::string> lastLabel = qm::DecodeCode128(printer.LastPage());

    std::printf("\n%ld reads driven in %.1f s: %.1f reads/s overall\n", driven, seconds,
                driven / std::max(seconds, 0.001));
    for (const auto &[reads, memory] : checkpoints)
      if (reads == std::min(args->block, args->reads) || reads == args->reads)
        std::printf("at %6ld reads: VmRSS %ld kB, VmHWM %ld kB\n", reads, memory.rssKb, memory.peakKb);
    std::printf("engineering log: %d lines\n", log->document()->blockCount());
    std::printf("shown %ld, lost %ld; record list %zu lines; day's reads %zu rows (%zu marked printed)\n",
                shown, lost, recordLines, dayRows, printedRows);
    std::printf(
        "labels printed: %d (print dialog), %d pages on the image printer; last job \"%s\", "
        "its bar code reads \"%s\"\n",
        labels, printer.Pages(), qPrintable(printer.LastDocName()),
        lastLabel ? lastLabel->c_str() : "(nothing)");
    std::printf("messages that would have been shown: %lld\n", static_cast<long long>(messages.shown.size()));
    for (const QString &text : messages.shown) std::printf("  %s\n", qPrintable(text));

    const auto wanted = static_cast<size_t>(args->reads);  // a run stopped early has lost reads
    const bool allKept = static_cast<size_t>(driven) == wanted && static_cast<size_t>(shown) == wanted &&
                         recordLines == wanted && dayRows == wanted && printedRows == wanted &&
                         static_cast<size_t>(labels) == wanted && lastLabel == AsnOfRead(args->reads);
    if (!allKept || !messages.shown.isEmpty()) {
      std::printf(
          "FAILED: %ld reads asked for, not every one was driven, shown, recorded and printed, or "
          "a message box came up\n",
          args->reads);
      exitCode = 1;
    }
    window.close();
  }  // the window closes before the folder is listed: its close writes the day's files once more

  std::printf("\nfiles in the data folder:\n");
  QDirIterator files(dataDir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    const QFileInfo file(files.next());
    std::printf("  %10lld  %s\n", static_cast<long long>(file.size()),
                qPrintable(QDir(dataDir.path()).relativeFilePath(file.filePath())));
  }
  if (args->keep) std::printf("kept: %s\n", qPrintable(dataDir.path()));

  qm::MessageService::Replace(nullptr);
  qm::FileDialogs::Replace(nullptr);
  return exitCode;
}

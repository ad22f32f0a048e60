// Print dialog preview figures: what a paint of the preview costs through the dialog's own code,
// for a label printer page (400 x 240 dots at 203 dpi) and an A4 page at 600 dpi.
//   Repaint: an exposure with unchanged settings (the kept image is drawn again).
//   Edit:    a setting changed before every paint (the page is rendered and scaled again).
// range(0) selects the high-quality (smooth) scaling.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTemporaryDir>

#include "labels/ui/LabelPrinter.h"
#include "labels/ui/TfmPrintPreview.h"

namespace {

// One printer with a fixed page that prints nothing.
class FixedPagePrinter : public qm::LabelPrinter {
 public:
  explicit FixedPagePrinter(qm::PrinterPage page) : page_(page) {}
  QStringList PrinterNames() const override { return {QStringLiteral("Bench")}; }
  int CurrentIndex() const override { return 0; }
  bool SetCurrentIndex(int index) override { return index == 0; }
  std::optional<qm::PrinterPage> CurrentPage() const override { return page_; }
  QString PrintPage(const QString &, const DrawPage &) override { return {}; }
  bool ShowPrintDialog(QWidget *) override { return false; }

 private:
  qm::PrinterPage page_;
};

constexpr qm::PrinterPage kLabel203{400, 240, 203, 203};
constexpr qm::PrinterPage kA4At600{4961, 7016, 600, 600};
// The paint box of the dialog (Panel2 less the readability line).
const QSize kBox(527, 559);

void Preview(benchmark::State &state, const qm::PrinterPage &page, bool edit) {
  QTemporaryDir dir;
  qm::TfmPrintPreview dialog(nullptr, dir.filePath(QStringLiteral("Options.ini")).toStdString(),
                             std::make_unique<FixedPagePrinter>(page));
  auto *quality = dialog.findChild<QWidget *>(QStringLiteral("cbHighQuality"));
  quality->setProperty("checked", state.range(0) != 0);
  auto *margin = dialog.findChild<QLineEdit *>(QStringLiteral("edBarcodeTopMargin"));
  QImage box(kBox, QImage::Format_RGB32);
  const int rendersBefore = dialog.Preview().RenderCount();
  bool flip = false;
  for (auto _ : state) {
    if (edit) {
      state.PauseTiming();
      margin->setText(flip ? QStringLiteral("4.2") : QStringLiteral("4.3"));
      flip = !flip;
      state.ResumeTiming();
    }
    QPainter painter(&box);
    dialog.RenderPreview(painter, kBox);
    painter.end();
    benchmark::DoNotOptimize(box.constBits());
  }
  state.counters["renders"] = dialog.Preview().RenderCount() - rendersBefore;
  state.SetLabel(state.range(0) ? "smooth" : "plain");
}

void BM_PreviewRepaint_400x240_203dpi(benchmark::State &state) {
  Preview(state, kLabel203, false);
}
void BM_PreviewEdit_400x240_203dpi(benchmark::State &state) {
  Preview(state, kLabel203, true);
}
void BM_PreviewRepaint_A4_600dpi(benchmark::State &state) {
  Preview(state, kA4At600, false);
}
void BM_PreviewEdit_A4_600dpi(benchmark::State &state) {
  Preview(state, kA4At600, true);
}

BENCHMARK(BM_PreviewRepaint_400x240_203dpi)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreviewEdit_400x240_203dpi)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreviewRepaint_A4_600dpi)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewEdit_A4_600dpi)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

// The dialog needs a QApplication: the offscreen platform unless another one is set.
int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// Label rendering figures: DrawLabel into a full-resolution page bitmap, as the preview and the
// print job do at every refresh, and the scaling of that bitmap into the preview rectangle.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "labels/LabelRenderer.h"

namespace {

struct Page {
  int w, h, dpi;
};
constexpr Page kLabel203{400, 240, 203};   // 50 x 30 mm label printer
constexpr Page kA4At600{4961, 7016, 600};  // A4 office printer

void RenderPage(benchmark::State &state, const Page &page) {
  const qm::LabelSettings settings = qm::DefaultLabelSettings();
  const auto wmm = static_cast<float>(page.w / static_cast<double>(page.dpi) * 25.4);
  const auto hmm = static_cast<float>(page.h / static_cast<double>(page.dpi) * 25.4);
  for (auto _ : state) {
    // A new bitmap every time, as the preview makes one per paint.
    QImage image(page.w, page.h, QImage::Format_RGB32);
    QPainter painter(&image);
    qm::DrawLabel(settings, painter, page.w, page.h, wmm, hmm);
    painter.end();
    benchmark::DoNotOptimize(image.constBits());
  }
  state.counters["pixels"] = static_cast<double>(page.w) * page.h;
}

void BM_DrawLabel_400x240_203dpi(benchmark::State &state) {
  RenderPage(state, kLabel203);
}
void BM_DrawLabel_A4_600dpi(benchmark::State &state) {
  RenderPage(state, kA4At600);
}

// The 400 x 240 page scaled to the 515 x 309 preview rectangle of a 525 x 585 paint box; range(0)
// selects the smooth (bilinear) scaling of the high-quality preview.
void BM_PreviewScale_515x309(benchmark::State &state) {
  const bool smooth = state.range(0) != 0;
  const Page page = kLabel203;
  QImage label(page.w, page.h, QImage::Format_RGB32);
  {
    QPainter painter(&label);
    qm::DrawLabel(qm::DefaultLabelSettings(), painter, page.w, page.h,
                  static_cast<float>(page.w / 203.0 * 25.4), static_cast<float>(page.h / 203.0 * 25.4));
  }
  QImage box(525, 585, QImage::Format_RGB32);
  const QRect target(5, 138, 515, 309);
  for (auto _ : state) {
    QPainter painter(&box);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    painter.drawImage(target, label);
    painter.end();
    benchmark::DoNotOptimize(box.constBits());
  }
  state.SetLabel(smooth ? "smooth" : "plain");
}

BENCHMARK(BM_DrawLabel_400x240_203dpi)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawLabel_A4_600dpi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewScale_515x309)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

// Text needs fonts, and fonts need a QGuiApplication: the offscreen platform unless another is set.
int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

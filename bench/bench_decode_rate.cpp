// How many default labels scan, stretched as designed and aligned to printer dots: 100 random
// 17-character ASNs (seeded, so every run draws the same), each rendered on a 50 x 30 mm page at
// the printer's resolution as the print job draws it, then decoded with ZXing-C++. The table is
// printed first; the figures after it are the cost of the decode check before printing.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "labels/BarcodeReadBack.h"
#include "labels/Code128.h"
#include "labels/LabelRenderer.h"

namespace {

constexpr unsigned kSeed = 738;
constexpr int kLabels = 100;

struct Page {
  int w, h, dpi;
  float WidthMm() const { return static_cast<float>(w / static_cast<double>(dpi) * 25.4); }
  float HeightMm() const { return static_cast<float>(h / static_cast<double>(dpi) * 25.4); }
};
// 50 x 30 mm at the common label printer resolutions (and twice them, for comparison).
const Page kPages[] = {{400, 240, 203}, {591, 354, 300}, {800, 480, 406}, {1181, 709, 600}};

// ASNs as the instrument reports them: 17 characters of digits and capital letters.
std::vector<std::string> RandomAsns(int count) {
  static const char kChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::mt19937 rng(kSeed);
  std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kChars) - 2);
  std::vector<std::string> asns;
  for (int i = 0; i < count; ++i) {
    std::string asn;
    for (int k = 0; k < 17; ++k) asn += kChars[pick(rng)];
    asns.push_back(asn);
  }
  return asns;
}

// The page exactly as the printer is handed it, decoded whole.
bool PageDecodes(const qm::LabelSettings &settings, const Page &page, bool dotAligned) {
  qm::LabelOutput output;
  output.dotAligned = dotAligned;
  QImage image(page.w, page.h, QImage::Format_RGB32);
  {
    QPainter painter(&image);
    qm::DrawLabel(settings, painter, page.w, page.h, page.WidthMm(), page.HeightMm(), output);
  }
  const std::optional<std::string> decoded = qm::DecodeCode128(image);
  return decoded && *decoded == settings.text;
}

void PrintDecodeTable() {
  const std::vector<std::string> asns = RandomAsns(kLabels);
  const qm::LabelSettings base = qm::DefaultLabelSettings();
  std::printf("Default label (%s mm long, %s mm high), %d random 17-character ASNs, seed %u\n",
              base.barcodeWidth.c_str(), base.barcodeHeight.c_str(), kLabels, kSeed);
  std::printf("%-8s %-12s %-22s %-10s %-22s %-10s\n", "dpi", "page (dots)", "dots/module (min-max)", "plain",
              "aligned dots/module", "aligned");
  for (const Page &page : kPages) {
    int plain = 0, aligned = 0;
    double minDots = 1e9, maxDots = 0;
    int minAligned = 1 << 30, maxAligned = 0;
    for (const std::string &asn : asns) {
      qm::LabelSettings s = base;
      s.text = asn;
      const auto g = qm::ComputeLabelGeometry(s, page.w, page.h, page.WidthMm(), page.HeightMm());
      const int modules = qm::Code128ModuleCount(asn);
      const double dots = static_cast<double>(g->barLength) / modules;
      minDots = std::min(minDots, dots), maxDots = std::max(maxDots, dots);
      const int m = qm::DotAlignedModuleWidth(g->barLength, modules);
      minAligned = std::min(minAligned, m), maxAligned = std::max(maxAligned, m);
      plain += PageDecodes(s, page, false);
      aligned += PageDecodes(s, page, true);
    }
    char range[32], alignedRange[32], size[24];
    std::snprintf(range, sizeof range, "%.2f-%.2f", minDots, maxDots);
    std::snprintf(alignedRange, sizeof alignedRange, "%d-%d", minAligned, maxAligned);
    std::snprintf(size, sizeof size, "%dx%d", page.w, page.h);
    std::printf("%-8d %-12s %-22s %3d/%-6d %-22s %3d/%-6d\n", page.dpi, size, range, plain, kLabels,
                alignedRange, aligned, kLabels);
  }
  std::printf("\n");

  // Where stretching stops mattering: the same ASNs at 203 dpi over other set lengths, on a page
  // 100 mm wide so that every length fits.
  const Page page{800, 240, 203};
  std::printf("203 dpi, 100 x 30 mm page, plain (stretched), by set length\n%-10s %-22s %-10s\n", "length mm",
              "dots/module", "plain");
  for (int mm = 30; mm <= 90; mm += 5) {
    int plain = 0;
    double minDots = 1e9, maxDots = 0;
    for (const std::string &asn : asns) {
      qm::LabelSettings s = base;
      s.text = asn;
      s.barcodeWidth = std::to_string(mm);
      const auto g = qm::ComputeLabelGeometry(s, page.w, page.h, page.WidthMm(), page.HeightMm());
      const double dots = static_cast<double>(g->barLength) / qm::Code128ModuleCount(asn);
      minDots = std::min(minDots, dots), maxDots = std::max(maxDots, dots);
      plain += PageDecodes(s, page, false);
    }
    char range[32];
    std::snprintf(range, sizeof range, "%.2f-%.2f", minDots, maxDots);
    std::printf("%-10d %-22s %3d/%-6d\n", mm, range, plain, kLabels);
  }
  std::printf("\n");
  std::fflush(stdout);
}

// The decode check as the print job runs it before every label.
void BM_ReadBackBarcode(benchmark::State &state, Page page, bool dotAligned) {
  qm::LabelSettings settings = qm::DefaultLabelSettings();
  settings.text = RandomAsns(1).front();
  qm::LabelOutput output;
  output.dotAligned = dotAligned;
  for (auto _ : state) {
    const qm::BarcodeReadBack r =
        qm::ReadBackBarcode(settings, page.w, page.h, page.WidthMm(), page.HeightMm(), output);
    benchmark::DoNotOptimize(r.status);
  }
}
BENCHMARK_CAPTURE(BM_ReadBackBarcode, label_203dpi_plain, Page{400, 240, 203}, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadBackBarcode, label_203dpi_aligned, Page{400, 240, 203}, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadBackBarcode, a4_600dpi_aligned, Page{4961, 7016, 600}, true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

// Text needs fonts, and fonts need a QGuiApplication: the offscreen platform unless another is set.
int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  PrintDecodeTable();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// Read-to-screen: the reports of one command-4 frame as the virtual instrument sends them, handed
// to the main window's notification handler, until the nine fields and seventeen engineering lines
// are set and the record files are written. A second figure is the whole read: the "读码" request,
// the instrument's traces, log text and result through the reader thread and the event queue.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <numeric>

#include "app/TfmMain.h"
#include "instrument/VirtualInstrument.h"
#include "link/Commands.h"

namespace {

// The reports of a frame from the instrument: header, then the payload in 64-byte reports.
std::vector<qm::HidReportData> FrameReports(uint32_t command, const std::array<uint8_t, 1280> &payload) {
  std::vector<qm::HidReportData> reports(1 + payload.size() / 64);
  const uint32_t sum = std::accumulate(payload.begin(), payload.end(), 0u);
  const uint32_t fields[3] = {uint32_t(payload.size()), sum, command};
  for (int i = 0; i < 4; ++i) reports[0][i] = 0xAA, reports[0][4 + i] = 0x55;
  for (int f = 0; f < 3; ++f)
    for (int b = 0; b < 4; ++b) reports[0][8 + 4 * f + b] = uint8_t(fields[f] >> (8 * b));
  for (size_t i = 0; i < payload.size(); ++i) reports[1 + i / 64][i % 64] = payload[i];
  return reports;
}

struct Bench {
  QTemporaryDir dataDir;
  qm::VirtualHidBackend backend;
  qm::instrument::VirtualInstrument instrument{backend};
  std::unique_ptr<qm::TfmMain> window;

  Bench() {
    instrument.Plug();
    qm::MainWindowOptions options = qm::DefaultMainWindowOptions();
    options.occupancyMutexName = "QM738-bench-" + std::to_string(::getpid());
    options.infoMaskConstant = instrument.InfoMaskConstant();
    options.dataDir = dataDir.path().toStdString();
    options.autoFirmwareCheck = false;
    window = std::make_unique<qm::TfmMain>(backend, options);
  }
};

void BM_ResultFrameToScreen(benchmark::State &state) {
  Bench bench;
  const auto accessories = bench.instrument.Accessories();
  const auto reports = FrameReports(qm::cmd::kReadResult, accessories.at(0).result);
  auto *asn = bench.window->findChild<QLineEdit *>("Edit7");
  for (auto _ : state) {
    state.PauseTiming();
    asn->clear();
    state.ResumeTiming();
    for (const auto &report : reports) bench.window->WMCommNotify(report);
    if (asn->text().isEmpty()) state.SkipWithError("the read did not reach the screen");
  }
  state.SetLabel("21 reports -> fields, 17 lines, SN.TXT, record file");
}
BENCHMARK(BM_ResultFrameToScreen)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The same frame up to the fields and lines alone: the record files are left out, so the figure
// shows what the durable writes (two files, each flushed to disk) add to the one above.
void BM_ResultFrameToFieldsOnly(benchmark::State &state) {
  Bench bench;
  const auto reports = FrameReports(qm::cmd::kReadResult, bench.instrument.Accessories().at(0).result);
  auto *asn = bench.window->findChild<QLineEdit *>("Edit7");
  qm::InstrumentLink &link = bench.window->Link();
  for (auto _ : state) {
    state.PauseTiming();
    asn->clear();
    state.ResumeTiming();
    for (const auto &report : reports)
      link.WMCommNotify(report, [&](uint32_t, std::span<const uint8_t> payload) {
        bench.window->Dispatcher().ShowResult(qm::ReadResult::FromBytes(payload));
      });
    if (asn->text().isEmpty()) state.SkipWithError("the read did not reach the screen");
  }
}
BENCHMARK(BM_ResultFrameToFieldsOnly)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_WholeReadThroughTheReaderThread(benchmark::State &state) {
  Bench bench;
  auto *asn = bench.window->findChild<QLineEdit *>("Edit7");
  auto *button = bench.window->findChild<QPushButton *>("spSkinButton1");
  for (auto _ : state) {
    asn->clear();
    button->click();
    QElapsedTimer clock;
    clock.start();
    while (asn->text().isEmpty() && clock.elapsed() < 5000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    if (asn->text().isEmpty()) state.SkipWithError("no result within 5 s");
  }
}
BENCHMARK(BM_WholeReadThroughTheReaderThread)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

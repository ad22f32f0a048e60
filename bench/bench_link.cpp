// Instrument link figures: FeedReport throughput, and the whole path of a read result from the
// virtual instrument's reports through the reader thread to a complete frame out of WMCommNotify.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "instrument/VirtualInstrument.h"
#include "link/Commands.h"
#include "link/InstrumentLink.h"

namespace {

// A 1280-byte frame as the instrument sends it: header + 20 payload reports.
std::vector<qm::HidReportData> ReadResultReports() {
  std::vector<qm::HidReportData> reports(21);
  uint32_t sum = 0;
  for (size_t r = 1; r < reports.size(); ++r)
    for (size_t i = 0; i < 64; ++i) sum += reports[r][i] = uint8_t(r * 7 + i);
  auto &h = reports[0];
  const uint32_t fields[3] = {1280, sum, qm::cmd::kReadResult};
  for (int i = 0; i < 4; ++i) h[i] = 0xAA, h[4 + i] = 0x55;
  for (int f = 0; f < 3; ++f)
    for (int b = 0; b < 4; ++b) h[8 + 4 * f + b] = uint8_t(fields[f] >> (8 * b));
  return reports;
}

void BM_FeedReport(benchmark::State &state) {
  const auto reports = ReadResultReports();
  qm::FrameAssembler assembler;
  size_t frames = 0;
  for (auto _ : state) {
    for (const auto &report : reports) qm::FeedReport(assembler, report);
    if (assembler.complete) {
      assembler.complete = false;
      ++frames;
    }
  }
  if (frames != size_t(state.iterations())) state.SkipWithError("a frame did not complete");
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(reports.size()));
  state.counters["reports/s"] =
      benchmark::Counter(double(state.iterations()) * double(reports.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FeedReport);

// The sink stands in for the main window's queue: the benchmark thread plays the UI thread.
class QueueSink : public qm::ReportSink {
 public:
  void PostReport(const qm::HidReportData &report) override {
    std::lock_guard lock(mutex);
    queue.push_back(report);
    cv.notify_one();
  }
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<qm::HidReportData> queue;
};

void BM_ReadToFrame(benchmark::State &state) {
  qm::VirtualHidBackend backend;
  qm::instrument::VirtualInstrument instrument(backend);
  instrument.Plug();
  qm::InstrumentLink link(backend, "QM738-bench-" + std::to_string(::getpid()));
  QueueSink sink;
  link.SetReportSink(&sink);
  if (link.HidCtlDeviceChange() != qm::ConnectionState::Connected) {
    state.SkipWithError("no instrument");
    return;
  }
  const uint8_t request[] = {0x20, 0x20};
  for (auto _ : state) {
    link.SendFrame(qm::cmd::kReadAccessory, request);
    bool gotResult = false;
    while (!gotResult) {
      std::unique_lock lock(sink.mutex);
      sink.cv.wait(lock, [&] { return !sink.queue.empty(); });
      auto report = sink.queue.front();
      sink.queue.pop_front();
      lock.unlock();
      link.WMCommNotify(report, [&](uint32_t command, std::span<const uint8_t>) {
        if (command == qm::cmd::kReadResult) gotResult = true;
      });
    }
  }
  state.SetLabel("one read: traces, log text and the 1280-byte result");
}
BENCHMARK(BM_ReadToFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

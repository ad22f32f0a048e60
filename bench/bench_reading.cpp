// Reading figures: decoding one record into its fields and engineering lines, a whole read through
// the dispatcher, and writing the day's record list when it already holds 10,000 lines (done
// after every read, through a temporary file that is flushed and renamed).
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "link/Commands.h"
#include "reading/FrameDispatcher.h"
#include "reading/ReadResult.h"
#include "reading/RecordStore.h"

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::year_month_day kDay{2020y / 3 / 7};
constexpr size_t kDayLines = 10000;

qm::ReadResult TypicalRecord() {
  qm::ReadResult r;
  for (size_t i = 0; i < r.bytes.size(); ++i) r.bytes[i] = static_cast<uint8_t>(i * 31 + 7);
  r.bytes[0] = 0x00;
  r.bytes[1] = 0x05;
  r.bytes[40] = 2;
  r.bytes[41] = 6;
  const std::string asn = "{ABCDEFGHIJKLMNOPQ";
  std::copy(asn.begin(), asn.end(), r.bytes.begin() + 105);
  r.bytes[123] = 0;
  r.bytes[104] = 0;
  return r;
}

// A data folder whose record file for kDay already holds 10,000 serial numbers.
std::string DayFolder(const QTemporaryDir &temp) {
  const std::string dir = temp.path().toStdString();
  std::filesystem::create_directories(dir + "/QM-738 Records");
  std::ofstream out(dir + "/QM-738 Records/2020-03-07.TXT", std::ios::binary);
  for (size_t i = 0; i < kDayLines; ++i) out << "F2LXK0" << 10000000000 + i << "\r\n";
  return dir;
}

void BM_DecodeReadResult(benchmark::State &state) {
  const qm::ReadResult record = TypicalRecord();
  for (auto _ : state) benchmark::DoNotOptimize(qm::DecodeReadResult(record));
}
BENCHMARK(BM_DecodeReadResult);

void BM_SaveRecordListOf10000Lines(benchmark::State &state) {
  QTemporaryDir temp;
  qm::RecordStore store(DayFolder(temp), kDay);
  for (auto _ : state)
    if (!store.Save()) state.SkipWithError("record file not written");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDayLines * 18));
}
BENCHMARK(BM_SaveRecordListOf10000Lines)->Unit(benchmark::kMicrosecond);

class NullView : public qm::ReadingView {
 public:
  void ShowFields(const qm::ResultFields &) override {}
  void ClearFields() override {}
  void AppendEngineeringLines(std::span<const std::string>) override {}
  void AddLogLine(const std::string &) override {}
  bool CopyAsnChecked() const override { return true; }
  void SetClipboardText(const std::string &) override {}
  void ShowInfoMessage(const std::string &) override {}
  void ShowRecordWriteStatus(bool, const std::string &) override {}
  void PrintAfterRead(const std::string &, const std::string &) override {}
};

// One live read on a busy day: decode, "SN.TXT", the record list (growing from 10,000 lines).
void BM_DispatchReadOnADayOf10000Lines(benchmark::State &state) {
  QTemporaryDir temp;
  const std::string dir = DayFolder(temp);
  qm::RecordStore store(dir, kDay);
  NullView view;
  qm::FrameDispatcher dispatcher(view, store, dir);
  const qm::ReadResult record = TypicalRecord();
  for (auto _ : state) dispatcher.DispatchFrame(qm::cmd::kReadResult, record.bytes);
}
BENCHMARK(BM_DispatchReadOnADayOf10000Lines)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// Arbitrary bytes as a result file and as the payload of the frames the dispatcher handles
// (3, 4, 10, 11), once as sent and once with a good size field so that a read reaches the record
// list. Checks what must hold for any input: texts stay inside their answers and the file path
// gives the same record as the bytes.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "link/Commands.h"
#include "reading/FrameDispatcher.h"
#include "reading/ReadResult.h"
#include "reading/RecordStore.h"
#include "reading/ResultFile.h"

namespace {

using namespace std::chrono_literals;

// Nothing can be written below a plain file, so every save fails at once and no input leaves
// files behind or lets the record list grow from one input to the next.
constexpr const char *kDataDir = "/dev/null/qm738-fuzz";

class CheckingView : public qm::ReadingView {
 public:
  void ShowFields(const qm::ResultFields &fields) override {
    if (fields[qm::kFieldMsn].size() > 21 || fields[qm::kFieldAsn].size() > 21) std::abort();
  }
  void ClearFields() override {}
  void AppendEngineeringLines(std::span<const std::string> lines) override {
    if (lines.size() != qm::kEngineeringLineCount) std::abort();
  }
  void AddLogLine(const std::string &) override {}
  bool CopyAsnChecked() const override { return true; }
  void SetClipboardText(const std::string &text) override {
    if (text.size() > 12) std::abort();
  }
  void ShowInfoMessage(const std::string &) override {}
  void ShowRecordWriteStatus(bool ok, const std::string &) override {
    if (ok) std::abort();
  }
  void PrintAfterRead(const std::string &asn, const std::string &shortSerial) override {
    if (asn.empty() || shortSerial.size() > 12 || asn.compare(0, 11, shortSerial, 0, 11) != 0) std::abort();
  }
};

const std::string &ResultFilePath() {
  static const std::string path = "/tmp/fuzz_result_file." + std::to_string(::getpid()) + ".TRF738";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);

  // As a result file.
  {
    std::ofstream(ResultFilePath(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
  }
  qm::ReadResult fromFile;
  std::string error;
  if (!qm::OpenResultFile(ResultFilePath(), fromFile, error)) std::abort();
  std::remove(ResultFilePath().c_str());
  if (fromFile.bytes != qm::ReadResult::FromBytes(bytes).bytes) std::abort();

  // As frames.
  CheckingView view;
  qm::RecordStore records(kDataDir, std::chrono::year_month_day{2020y / 3 / 7});
  qm::FrameDispatcher dispatcher(view, records, kDataDir);
  for (uint32_t command :
       {qm::cmd::kLogText, qm::cmd::kReadResult, qm::cmd::kTraceSent, qm::cmd::kTraceReceived})
    dispatcher.DispatchFrame(command, bytes);
  std::vector<uint8_t> sized(bytes.begin(), bytes.end());
  sized.resize(std::max<size_t>(sized.size(), 2));
  sized[0] = 0x00;
  sized[1] = 0x05;
  dispatcher.DispatchFrame(qm::cmd::kReadResult, sized);
  if (dispatcher.currentResult().bytes != qm::ReadResult::FromBytes(sized).bytes) std::abort();
  if (records.unsavedRecords() != records.RecordList().size()) std::abort();
  return 0;
}

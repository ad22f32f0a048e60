// Arbitrary input reports as the instrument's answer to the information request, taken through
// the link as the program takes it: its reader thread, synchronous mode, the reply wait and the
// restoring of the nine words. The device answers the request with the input cut into 64-byte
// reports and then leaves, so the wait ends without a time-out whatever the reports hold.
//
// Checks against a plain frame assembler fed the same reports: the request succeeds exactly when
// the first frame with the reply command fits the block, the words it carries are restored with the
// challenge of the request and the others stay zero; frames with other commands before it reach
// the foreign-frame handler in order, at most kMaxForeignFrames of them.
#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <vector>

#include "link/Commands.h"
#include "link/FrameProtocol.h"
#include "link/InstrumentInfoExchange.h"
#include "link/InstrumentLink.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// An instrument that answers the information request with a script of input reports. Read waits
// (on a condition variable, up to its time-out) until the request has been written, hands out the
// script and then reports the device gone.
class ScriptedDevice : public qm::HidDevice {
 public:
  explicit ScriptedDevice(std::vector<qm::HidReportData> script) : script_(std::move(script)) {}

  const qm::HidDeviceInfo &Info() const override { return info_; }

  int Read(qm::HidReportData &data, int timeoutMs) override {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return answering_; }))
      return 0;
    if (next_ == script_.size()) {
      gone_ = true;
      return -1;
    }
    data = script_[next_++];
    return static_cast<int>(data.size());
  }

  bool Write(const qm::HidOutputReport &report) override {
    std::lock_guard lock(mutex_);
    if (gone_) return false;
    // The request's first report: report ID, AA AA 55 55, length, command, the challenge.
    if (report[1] == 0xAA && report[9] == qm::cmd::kInfoRequest) {
      challenge = uint32_t(report[10]) | uint32_t(report[11]) << 8 | uint32_t(report[12]) << 16 |
                  uint32_t(report[13]) << 24;
      ++requests;
      answering_ = true;
      changed_.notify_all();
    }
    return true;
  }

  bool PluggedIn() const override {
    std::lock_guard lock(mutex_);
    return !gone_;
  }

  uint32_t challenge = 0;  // written and read on the fuzzer's thread only
  int requests = 0;

 private:
  const qm::HidDeviceInfo info_{"fuzz", qm::kInstrumentVendorId, qm::kInstrumentProductId,
                                qm::kInstrumentInputReportLength};
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<qm::HidReportData> script_;
  size_t next_ = 0;
  bool answering_ = false;
  bool gone_ = false;
};

class ScriptedBackend : public qm::HidBackend {
 public:
  std::vector<qm::HidDeviceInfo> Enumerate() override { return {device->Info()}; }
  std::unique_ptr<qm::HidDevice> Open(const qm::HidDeviceInfo &) override {
    // The link owns the handle; the fuzzer keeps looking at the device through `device`.
    struct Handle : qm::HidDevice {
      explicit Handle(ScriptedDevice &d) : d(d) {}
      const qm::HidDeviceInfo &Info() const override { return d.Info(); }
      int Read(qm::HidReportData &data, int timeoutMs) override { return d.Read(data, timeoutMs); }
      bool Write(const qm::HidOutputReport &report) override { return d.Write(report); }
      bool PluggedIn() const override { return d.PluggedIn(); }
      ScriptedDevice &d;
    };
    return std::make_unique<Handle>(*device);
  }
  std::unique_ptr<ScriptedDevice> device;
};

struct Frame {
  uint32_t command;
  std::vector<uint8_t> payload;
  bool operator==(const Frame &) const = default;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<qm::HidReportData> script;
  for (size_t pos = 0; pos < size; pos += qm::kHidReportDataSize) {
    qm::HidReportData report{};
    std::copy_n(data + pos, std::min(report.size(), size - pos), report.begin());
    script.push_back(report);
  }

  // What the link should see: the frames a fresh assembler completes, up to the first reply.
  std::vector<Frame> before;
  const Frame *reply = nullptr;
  Frame replyFrame;
  qm::FrameAssembler assembler;
  for (const qm::HidReportData &report : script) {
    qm::FeedReport(assembler, report);
    if (!assembler.complete) continue;
    assembler.complete = false;
    const std::span<const uint8_t> payload = assembler.Payload();
    Frame frame{assembler.command, {payload.begin(), payload.end()}};
    if (frame.command == qm::cmd::kInfoReply) {
      replyFrame = std::move(frame);
      reply = &replyFrame;
      break;
    }
    before.push_back(std::move(frame));
  }

  ScriptedBackend backend;
  backend.device = std::make_unique<ScriptedDevice>(std::move(script));
  static const std::string mutexName = "QM738-fuzz-info-" + std::to_string(::getpid());
  const uint32_t k = size >= 4 ? uint32_t(data[0]) | uint32_t(data[1]) << 8 : qm::kDefaultInfoMaskConstant;
  std::vector<Frame> foreign;
  bool ok = false;
  qm::InstrumentInfo info;
  {
    qm::InstrumentLink link(backend, mutexName);
    link.SetForeignFrameHandler([&](uint32_t command, std::span<const uint8_t> payload) {
      foreign.push_back({command, {payload.begin(), payload.end()}});
    });
    Check(link.HidCtlDeviceChange() == qm::ConnectionState::Connected);
    ok = qm::RequestInstrumentInfo(link, k, 60000);  // the device leaves long before
    info = link.instrumentInfo;
  }
  Check(backend.device->requests == 1);

  const bool fits = reply && reply->payload.size() <= qm::InstrumentInfo::kBytes;
  Check(ok == fits);
  for (size_t w = 0; w < qm::InstrumentInfo::kWords; ++w) {
    uint32_t expected = 0;
    if (fits && (w + 1) * 4 <= reply->payload.size()) {
      const uint8_t *b = reply->payload.data() + 4 * w;
      const uint32_t word =
          uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
      expected = qm::UnmaskInfoWord(word, backend.device->challenge, k);
    }
    Check(info.words[w] == expected);
  }
  if (before.size() > qm::InstrumentLink::kMaxForeignFrames)
    before.resize(qm::InstrumentLink::kMaxForeignFrames);
  Check(foreign == before);

  for (int language = -1; language <= 3; ++language) (void)qm::InstrumentInfoText(info, language);
  return 0;
}

// Arbitrary input reports as the instrument's answer to the information request, taken both ways
// the link takes it:
// - waiting (RequestInstrumentInfo): the link's reader thread, synchronous mode, the reply wait.
//   The device answers the request with the input cut into 64-byte reports and then leaves, so
//   the wait ends without a time-out whatever the reports hold;
// - without waiting (InstrumentIdentification): the request is sent, the reports go through the
//   asynchronous path (WMCommNotify) on this thread and every frame is offered to TakeReply.
//
// Checks against a plain frame assembler fed the same reports. Waiting: the request succeeds
// exactly when the first frame with the reply command fits the block; frames with other commands
// before it reach the foreign-frame handler in order, at most kMaxForeignFrames of them. Without
// waiting: the first reply frame is taken, whatever its length, and no later one. Either way the
// words the reply carries are restored with the challenge of the request and the others stay zero.
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <vector>

#include "link/Commands.h"
#include "link/FrameProtocol.h"
#include "link/InstrumentIdentification.h"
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
  // Without a script the device answers through nothing the reader could read: the reader ends
  // at once and the reports are handed to the link by the caller.
  explicit ScriptedDevice(std::vector<qm::HidReportData> script, bool readable = true)
      : script_(std::move(script)), readable_(readable) {}

  const qm::HidDeviceInfo &Info() const override { return info_; }

  int Read(qm::HidReportData &data, int timeoutMs) override {
    if (!readable_) return -1;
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
  const bool readable_;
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

void CheckWords(const qm::InstrumentInfo &info, const Frame *reply, uint32_t challenge, uint32_t k) {
  for (size_t w = 0; w < qm::InstrumentInfo::kWords; ++w) {
    uint32_t expected = 0;
    if (reply && (w + 1) * 4 <= reply->payload.size()) {
      const uint8_t *b = reply->payload.data() + 4 * w;
      const uint32_t word =
          uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
      expected = qm::UnmaskInfoWord(word, challenge, k);
    }
    Check(info.words[w] == expected);
  }
}

const std::string &MutexName() {
  static const std::string name = "QM738-fuzz-info-" + std::to_string(::getpid());
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<qm::HidReportData> script;
  for (size_t pos = 0; pos < size; pos += qm::kHidReportDataSize) {
    qm::HidReportData report{};
    std::copy_n(data + pos, std::min(report.size(), size - pos), report.begin());
    script.push_back(report);
  }

  // What the link should see: the frames a fresh assembler completes, and the first reply.
  std::vector<Frame> frames;
  qm::FrameAssembler assembler;
  for (const qm::HidReportData &report : script) {
    qm::FeedReport(assembler, report);
    if (!assembler.complete) continue;
    assembler.complete = false;
    const std::span<const uint8_t> payload = assembler.Payload();
    frames.push_back({assembler.command, {payload.begin(), payload.end()}});
  }
  size_t replyIndex = 0;
  while (replyIndex < frames.size() && frames[replyIndex].command != qm::cmd::kInfoReply) ++replyIndex;
  const Frame *reply = replyIndex < frames.size() ? &frames[replyIndex] : nullptr;

  const uint32_t k = size >= 4 ? uint32_t(data[0]) | uint32_t(data[1]) << 8 : qm::kDefaultInfoMaskConstant;

  // Waiting for the reply.
  {
    ScriptedBackend backend;
    backend.device = std::make_unique<ScriptedDevice>(script);
    std::vector<Frame> foreign;
    bool ok = false;
    qm::InstrumentInfo info;
    {
      qm::InstrumentLink link(backend, MutexName());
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
    CheckWords(info, fits ? reply : nullptr, backend.device->challenge, k);
    std::vector<Frame> before(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(replyIndex));
    if (before.size() > qm::InstrumentLink::kMaxForeignFrames)
      before.resize(qm::InstrumentLink::kMaxForeignFrames);
    Check(foreign == before);
    for (int language = -1; language <= 3; ++language) (void)qm::InstrumentInfoText(info, language);
  }

  // Without waiting: the reports arrive through the asynchronous path.
  {
    ScriptedBackend backend;
    backend.device = std::make_unique<ScriptedDevice>(std::vector<qm::HidReportData>{}, false);
    qm::InstrumentLink link(backend, MutexName());
    Check(link.HidCtlDeviceChange() == qm::ConnectionState::Connected);
    qm::InstrumentIdentification identification(k);
    const uint32_t now = size >= 6 ? uint32_t(data[2]) | uint32_t(data[5]) << 24 : 0;
    Check(identification.Poll(link, now) && identification.Awaiting());
    Check(backend.device->requests == 1 && backend.device->challenge == (now == 0 ? 1 : now));
    size_t taken = 0, seen = 0;
    for (const qm::HidReportData &report : script)
      link.WMCommNotify(report, [&](uint32_t command, std::span<const uint8_t> payload) {
        Check(seen < frames.size() && frames[seen].command == command &&
              std::ranges::equal(frames[seen].payload, payload));
        if (identification.TakeReply(link, command, payload)) {
          Check(seen == replyIndex);
          ++taken;
        }
        ++seen;
      });
    Check(seen == frames.size() && taken == (reply ? 1u : 0u));
    Check(identification.Awaiting() == !reply);
    CheckWords(link.instrumentInfo, reply, backend.device->challenge, k);
  }
  return 0;
}

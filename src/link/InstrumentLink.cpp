#include "link/InstrumentLink.h"

#include <algorithm>
#include <chrono>

#include "platform/Tick.h"

namespace qm {

namespace {
// How long one read waits before the reader looks at its stop flag again.
constexpr int kReadSliceMs = 20;
}  // namespace

TDevInThread::TDevInThread(HidDevice &device, SyncChannel &sync, const std::atomic<ReportSink *> &sink)
    : device_(device), sync_(sync), sink_(sink), thread_([this] { Execute(); }) {}

TDevInThread::~TDevInThread() {
  TerminateAndWait();
}

void TDevInThread::SetSyncMode(bool on) {
  {
    std::lock_guard lock(sync_.mutex);
    syncMode_.store(on, std::memory_order_release);
  }
  sync_.changed.notify_all();
}

void TDevInThread::TerminateAndWait() {
  {
    std::lock_guard lock(sync_.mutex);
    terminated_.store(true, std::memory_order_release);
  }
  sync_.changed.notify_all();
  if (thread_.joinable()) thread_.join();
}

void TDevInThread::Execute() {
  HidReportData report{};
  while (!terminated_.load(std::memory_order_acquire)) {
    const int n = device_.Read(report, kReadSliceMs);
    if (n < 0) break;  // the device is gone: the loop ends, the link notices at the next change
    if (n == 0) continue;
    if (syncMode_.load(std::memory_order_acquire)) {
      std::unique_lock lock(sync_.mutex);
      FeedReport(sync_.assembler, report);
      if (sync_.assembler.complete) {
        sync_.changed.notify_all();
        // Read nothing more until the request has taken the frame or gave up waiting.
        sync_.changed.wait(lock, [this] {
          return !sync_.assembler.complete || !syncMode_.load(std::memory_order_acquire) ||
                 terminated_.load(std::memory_order_acquire);
        });
      }
    } else if (ReportSink *sink = sink_.load(std::memory_order_acquire)) {
      sink->PostReport(report);
    }
  }
  {
    // A request waiting for its reply learns at once that none can come any more.
    std::lock_guard lock(sync_.mutex);
    finished_.store(true, std::memory_order_release);
  }
  sync_.changed.notify_all();
}

InstrumentLink::InstrumentLink(HidBackend &backend, std::string occupancyMutexName)
    : backend_(backend), occupancyMutexName_(std::move(occupancyMutexName)) {}

InstrumentLink::~InstrumentLink() {
  Close();
}

void InstrumentLink::Close() {
  ReleaseDevice();
  state_ = ConnectionState::NotConnected;
}

bool InstrumentLink::IsInstrumentDevice(const HidDeviceInfo &info) {
  return info.vendorId == kInstrumentVendorId && info.productId == kInstrumentProductId &&
         info.inputReportLength == kInstrumentInputReportLength;
}

void InstrumentLink::ReleaseDevice() {
  // A frame being sent from another thread is finished (or fails) before the device goes.
  std::lock_guard lock(sendMutex_);
  devThread_.reset();  // joins the reader before the device it reads goes away
  occupancyMutex_.reset();
  hidDevice_.reset();
}

ConnectionState InstrumentLink::HidCtlDeviceChange() {
  if (hidDevice_ && !hidDevice_->PluggedIn()) {
    ReleaseDevice();
    instrumentInfo.Clear();
    // A frame cut off by the removal must not swallow the first header of the next device.
    rxAssembler.state = 0;
    state_ = ConnectionState::NotConnected;
  }
  if (hidDevice_) return state_;

  std::lock_guard lock(sendMutex_);
  for (const HidDeviceInfo &info : backend_.Enumerate()) {
    if (!IsInstrumentDevice(info)) continue;
    hidDevice_ = backend_.Open(info);
    if (hidDevice_) break;
  }
  if (!hidDevice_) {
    state_ = ConnectionState::NotConnected;
    return state_;
  }
  occupancyMutex_ = NamedMutex::TryAcquire(occupancyMutexName_);
  if (!occupancyMutex_) {
    // Another program uses the instrument: keep it checked out, start no reader, so every send
    // fails until it is unplugged.
    state_ = ConnectionState::Occupied;
    return state_;
  }
  {
    std::lock_guard lock(sync_.mutex);
    sync_.assembler.state = 0;
    sync_.assembler.complete = false;
  }
  devThread_ = std::make_unique<TDevInThread>(*hidDevice_, sync_, sink_);
  ++claims_;
  state_ = ConnectionState::Connected;
  return state_;
}

bool InstrumentLink::SendFrame(uint8_t command, std::span<const uint8_t> payload) {
  const std::vector<HidOutputReport> reports = EncodeFrame(command, payload);
  // The reports of one frame are never interleaved with another thread's frame.
  std::lock_guard lock(sendMutex_);
  for (const HidOutputReport &report : reports) {
    if (!hidDevice_ || !devThread_) return false;
    // The instrument acknowledges nothing; what is known is whether the report left this side.
    if (!hidDevice_->Write(report)) return false;
  }
  return true;
}

bool InstrumentLink::BeginSync() {
  if (!devThread_) return false;
  devThread_->SetSyncMode(true);
  return true;
}

void InstrumentLink::EndSync() {
  if (devThread_) devThread_->SetSyncMode(false);
}

bool InstrumentLink::AwaitReply(uint32_t command, std::span<uint8_t> buffer, uint32_t timeoutMs,
                                uint32_t *length) {
  const uint32_t start = TickCount();
  std::unique_lock lock(sync_.mutex);
  for (;;) {
    FrameAssembler &a = sync_.assembler;
    if (a.complete) {
      a.complete = false;
      sync_.changed.notify_all();  // lets the reader go on
      if (a.command == command) {
        if (a.length > buffer.size()) return false;
        std::copy_n(a.data.begin(), a.length, buffer.begin());
        if (length) *length = a.length;
        return true;
      }
      // Another frame (a read result that came during the exchange, say) is kept for the
      // asynchronous path rather than lost; a flood of them is bounded.
      if (foreignFrames_.size() < kMaxForeignFrames) {
        const std::span<const uint8_t> kept = a.Payload();
        foreignFrames_.push_back({a.command, std::vector<uint8_t>(kept.begin(), kept.end())});
      }
      continue;
    }
    if (devThread_ && devThread_->Finished()) return false;  // the device is gone: no reply can come
    const uint32_t elapsed = TickCount() - start;
    if (elapsed > timeoutMs) return false;
    sync_.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs - elapsed + 1));
  }
}

bool InstrumentLink::Exchange(uint8_t command, std::span<const uint8_t> payload, uint32_t replyCommand,
                              std::span<uint8_t> reply, uint32_t timeoutMs, uint32_t *length) {
  if (!BeginSync()) return false;
  {
    std::lock_guard lock(sync_.mutex);
    sync_.assembler.complete = false;
  }
  sync_.changed.notify_all();
  bool ok = SendFrame(command, payload) && AwaitReply(replyCommand, reply, timeoutMs, length);
  EndSync();
  // Frames that arrived meanwhile go where they would have gone outside the exchange.
  std::vector<KeptFrame> kept;
  kept.swap(foreignFrames_);
  if (foreignFrameHandler_)
    for (const KeptFrame &frame : kept) foreignFrameHandler_(frame.command, frame.payload);
  return ok;
}

void InstrumentLink::WMCommNotify(const HidReportData &report, const FrameHandler &dispatch) {
  FeedReport(rxAssembler, report);
  if (rxAssembler.complete) {
    rxAssembler.complete = false;
    if (dispatch) dispatch(rxAssembler.command, rxAssembler.Payload());
  }
}

}  // namespace qm

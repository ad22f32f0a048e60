#pragma once
// The connection to the instrument: finding and claiming it, the reader thread, sending frames,
// and the two ways in which frames come back.
//
// Asynchronous (the normal case): the reader thread hands a copy of each report to the
// ReportSink, which carries it to the user-interface thread; there WMCommNotify feeds rxAssembler
// and passes each complete frame on.
//
// Synchronous (request and reply): while syncMode is set the reader feeds syncAssembler itself
// and, once a frame is complete, waits on a condition variable until the waiting request has
// taken it or synchronous mode has ended, so no report is read past an untaken frame.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "link/FrameProtocol.h"
#include "link/InstrumentInfo.h"
#include "platform/HidBackend.h"
#include "platform/NamedMutex.h"

namespace qm {

inline constexpr uint16_t kInstrumentVendorId = 0x1130;
inline constexpr uint16_t kInstrumentProductId = 0x0738;
inline constexpr int kInstrumentInputReportLength = 65;
inline constexpr uint32_t kReplyTimeoutMs = 5000;

enum class ConnectionState { NotConnected, Connected, Occupied };

// Receives the reports of the asynchronous path on the reader thread. It must copy what it keeps.
class ReportSink {
 public:
  virtual ~ReportSink() = default;
  virtual void PostReport(const HidReportData &report) = 0;
};

// The hand-over point between the reader thread and a waiting request.
struct SyncChannel {
  std::mutex mutex;
  std::condition_variable changed;
  FrameAssembler assembler;  // syncAssembler
};

class TDevInThread {
 public:
  TDevInThread(HidDevice &device, SyncChannel &sync, const std::atomic<ReportSink *> &sink);
  ~TDevInThread();  // terminates and joins
  TDevInThread(const TDevInThread &) = delete;
  TDevInThread &operator=(const TDevInThread &) = delete;

  void SetSyncMode(bool on);
  bool SyncMode() const { return syncMode_.load(std::memory_order_acquire); }
  // Asks the thread to end and waits until it has.
  void TerminateAndWait();
  // True once the loop has ended on its own (the device could not be read any more).
  bool Finished() const { return finished_.load(std::memory_order_acquire); }

 private:
  void Execute();

  HidDevice &device_;
  SyncChannel &sync_;
  const std::atomic<ReportSink *> &sink_;
  std::atomic<bool> syncMode_{false};
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

class InstrumentLink {
 public:
  // occupancyMutexName names the system-wide mutex held while this program uses the instrument.
  explicit InstrumentLink(HidBackend &backend, std::string occupancyMutexName = "QM738");
  ~InstrumentLink();  // Close()

  // Stops and joins the reader, then releases the occupancy mutex and the device. The owner calls
  // it before it starts to tear itself down, so that no report reaches a half-destroyed sink.
  void Close();
  InstrumentLink(const InstrumentLink &) = delete;
  InstrumentLink &operator=(const InstrumentLink &) = delete;

  static bool IsInstrumentDevice(const HidDeviceInfo &info);

  // Where reports of the asynchronous path go; until one is set they are dropped.
  void SetReportSink(ReportSink *sink) { sink_.store(sink, std::memory_order_release); }

  // Runs after any HID device arrived or left: releases a removed instrument (zeroing
  // instrumentInfo), and claims the first instrument present when none is held.
  ConnectionState HidCtlDeviceChange();
  ConnectionState State() const { return state_; }
  bool HasReader() const { return devThread_ != nullptr; }
  // Counts the instruments claimed so far: a new value means a new device, even when one was
  // unplugged and another (or the same) plugged in between two calls.
  uint64_t ClaimCount() const { return claims_; }

  // Sends one frame. False when no instrument is in use, before or between its reports, or when a
  // report could not be written (the device went away in the middle of the frame). Safe to call
  // from one other thread while the user-interface thread runs the link (the firmware transfer):
  // releasing or claiming the device waits for a frame in progress.
  bool SendFrame(uint8_t command, std::span<const uint8_t> payload);

  // Synchronous mode around one exchange.
  bool BeginSync();  // false when no reader runs
  void EndSync();
  // Waits up to timeoutMs for a frame with this command in syncAssembler and copies its payload
  // to the buffer; frames with other commands are kept and handed to the foreign-frame handler
  // when the exchange ends (up to kMaxForeignFrames of them). Gives up at once when the reader has
  // stopped because the device went away. A reply longer than the buffer is
  // refused (false, nothing written). *length receives the payload length on success.
  bool AwaitReply(uint32_t command, std::span<uint8_t> buffer, uint32_t timeoutMs,
                  uint32_t *length = nullptr);
  // The whole exchange: sync mode on, clear syncAssembler's complete flag, send, wait, sync off.
  bool Exchange(uint8_t command, std::span<const uint8_t> payload, uint32_t replyCommand,
                std::span<uint8_t> reply, uint32_t timeoutMs = kReplyTimeoutMs, uint32_t *length = nullptr);

  // Asynchronous path, on the user-interface thread: feeds one report to rxAssembler and calls
  // dispatch for a frame it completes.
  using FrameHandler = std::function<void(uint32_t command, std::span<const uint8_t> payload)>;
  // Receives, after an exchange, the frames that arrived during it with other commands than the
  // reply (without it they are dropped). Runs on the user-interface thread at the end of Exchange.
  void SetForeignFrameHandler(FrameHandler handler) { foreignFrameHandler_ = std::move(handler); }
  static constexpr size_t kMaxForeignFrames = 64;
  void WMCommNotify(const HidReportData &report, const FrameHandler &dispatch);

  InstrumentInfo instrumentInfo;
  FrameAssembler rxAssembler;

 private:
  void ReleaseDevice();

  HidBackend &backend_;
  std::string occupancyMutexName_;
  std::mutex sendMutex_;  // guards hidDevice_ and devThread_ against a sending thread
  std::unique_ptr<HidDevice> hidDevice_;
  std::unique_ptr<NamedMutex> occupancyMutex_;
  SyncChannel sync_;
  std::atomic<ReportSink *> sink_{nullptr};
  std::unique_ptr<TDevInThread> devThread_;
  struct KeptFrame {
    uint32_t command;
    std::vector<uint8_t> payload;
  };
  std::vector<KeptFrame> foreignFrames_;  // user-interface thread only
  FrameHandler foreignFrameHandler_;
  ConnectionState state_ = ConnectionState::NotConnected;
  uint64_t claims_ = 0;
};

}  // namespace qm

#pragma once
// HID devices made of code. A VirtualHidDevice is the device side: it receives the output
// reports the host writes and queues input reports for the host to read. The VirtualHidBackend
// is the host side: it lists and opens the devices that are plugged in.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/HidBackend.h"

namespace qm {

class VirtualHidDevice {
 public:
  using Clock = std::chrono::steady_clock;
  using OutputHandler = std::function<void(const HidOutputReport &)>;

  explicit VirtualHidDevice(HidDeviceInfo identity);

  HidDeviceInfo Identity() const;

  // Device side. The handler runs on the thread that writes, before Write returns.
  void SetOutputHandler(OutputHandler handler);
  // Queues one input report; it becomes readable delayMs from now and never before an earlier one.
  void SendInputReport(const HidReportData &data, uint32_t delayMs = 0);
  // Leaves the bus (open handles see it removed, queued reports are lost) and comes back after
  // absentMs with the same identity, as a device that restarts does.
  void Reconnect(uint32_t absentMs);

  // Host side, used by the backend's handles.
  bool Present(uint64_t generation) const;
  bool Visible() const;
  uint64_t Generation() const;
  int Read(uint64_t generation, HidReportData &data, int timeoutMs);
  bool Write(uint64_t generation, const HidOutputReport &report);

 private:
  friend class VirtualHidBackend;
  void SetPlugged(bool plugged);
  void SetPath(const std::string &path);
  void SetBusListener(std::function<void()> listener);

  struct Pending {
    Clock::time_point due;
    HidReportData data;
  };

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  HidDeviceInfo identity_;
  OutputHandler outputHandler_;
  std::function<void()> busListener_;  // tells the backend that the device left the bus
  std::deque<Pending> input_;
  bool plugged_ = false;
  Clock::time_point visibleFrom_{};
  uint64_t generation_ = 0;  // advances each time the device leaves the bus
};

class VirtualHidBackend : public HidBackend {
 public:
  // Plugs a device in (at the end of the enumeration order); a device without a path gets one.
  void Plug(const std::shared_ptr<VirtualHidDevice> &device);
  void Unplug(const std::shared_ptr<VirtualHidDevice> &device);
  bool IsPlugged(const VirtualHidDevice &device) const;

  std::vector<HidDeviceInfo> Enumerate() override;
  std::unique_ptr<HidDevice> Open(const HidDeviceInfo &info) override;
  void SetChangeListener(std::function<void()> listener) override;

 private:
  void NotifyChange();

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<VirtualHidDevice>> devices_;
  std::function<void()> listener_;
  int nextPath_ = 1;
};

}  // namespace qm

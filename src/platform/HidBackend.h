#pragma once
// Access to USB HID devices: what the instrument link needs and nothing more. The hidapi
// implementation talks to real devices; the virtual one lets tests and the demo plug in devices
// made of code.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace qm {

inline constexpr size_t kHidReportDataSize = 64;    // data bytes of one report
inline constexpr size_t kHidOutputReportSize = 65;  // report ID 0 + 64 data bytes

using HidReportData = std::array<uint8_t, kHidReportDataSize>;
using HidOutputReport = std::array<uint8_t, kHidOutputReportSize>;

struct HidDeviceInfo {
  std::string path;  // identifies the device while it stays plugged in
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  // 1 + the largest input report in bytes (report ID included), as Windows reports it.
  int inputReportLength = 0;
};

// One opened device. Read may be called from one reader thread while Write is called from another.
class HidDevice {
 public:
  virtual ~HidDevice() = default;
  virtual const HidDeviceInfo &Info() const = 0;
  // Waits up to timeoutMs for one input report and stores its data bytes (without report ID;
  // a shorter report is zero-filled). Returns the number of bytes received, 0 on time-out, or -1
  // once the device cannot be read any more (removed, closed).
  virtual int Read(HidReportData &data, int timeoutMs) = 0;
  // Writes one output report: report ID, then 64 data bytes.
  virtual bool Write(const HidOutputReport &report) = 0;
  // False once the device has been removed.
  virtual bool PluggedIn() const = 0;
};

class HidBackend {
 public:
  virtual ~HidBackend() = default;
  // The HID devices present now, in a stable order.
  virtual std::vector<HidDeviceInfo> Enumerate() = 0;
  virtual std::unique_ptr<HidDevice> Open(const HidDeviceInfo &info) = 0;
  // A backend that learns of arrivals and removals by itself calls the listener (from any
  // thread). Backends without such knowledge ignore it; the device watcher then polls.
  virtual void SetChangeListener(std::function<void()> listener) { (void)listener; }
};

}  // namespace qm

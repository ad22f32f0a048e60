#pragma once
// Real HID devices: through hidapi (the hidraw variant) on Linux, through the system's HID API
// (SetupAPI and hid.dll) on Windows.
#include <memory>
#include <string>

#include "platform/HidBackend.h"

namespace qm {

class HidapiBackend : public HidBackend {
 public:
  HidapiBackend();
  ~HidapiBackend() override;
  HidapiBackend(const HidapiBackend &) = delete;
  HidapiBackend &operator=(const HidapiBackend &) = delete;

  // Every HID device once (hidapi lists a device once per top-level usage), in the system's order.
  std::vector<HidDeviceInfo> Enumerate() override;
  // Null when the device cannot be opened (gone, or no access rights: see packaging/linux).
  std::unique_ptr<HidDevice> Open(const HidDeviceInfo &info) override;

  // 1 + the largest input report of the device at devicePath, 0 when it cannot be found out. On
  // Linux from the report descriptor the kernel publishes for the hidraw node (e.g. /dev/hidraw3)
  // under sysfsRoot/<node name>/device/report_descriptor; on Windows from the device's
  // capabilities (sysfsRoot is not used there).
  static int InputReportLength(const std::string &devicePath,
                               const std::string &sysfsRoot = "/sys/class/hidraw");

 private:
  std::shared_ptr<void> library_;  // keeps hidapi initialised while this backend or a device lives (Linux)
};

}  // namespace qm

#pragma once
// Real HID devices through hidapi (the hidraw variant on Linux).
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

  // 1 + the largest input report of the hidraw node at devicePath (e.g. /dev/hidraw3), from the
  // report descriptor the kernel publishes under sysfsRoot/<node name>/device/report_descriptor;
  // 0 when it cannot be read.
  static int InputReportLength(const std::string &devicePath,
                               const std::string &sysfsRoot = "/sys/class/hidraw");

 private:
  std::shared_ptr<void> library_;  // keeps hidapi initialised while this backend or a device lives
};

}  // namespace qm

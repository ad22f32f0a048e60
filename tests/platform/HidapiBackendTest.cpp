#include "platform/HidapiBackend.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using qm::HidapiBackend;

// Whatever this machine has (CI machines have no HID device at all), enumeration works, lists
// each device once and a device that is not there does not open.
TEST(HidapiBackendTest, EnumeratesWithoutCrashingAndRefusesMissingDevices) {
  HidapiBackend backend;
  const std::vector<qm::HidDeviceInfo> devices = backend.Enumerate();
  std::set<std::string> paths;
  for (const qm::HidDeviceInfo &d : devices) {
    EXPECT_FALSE(d.path.empty());
    EXPECT_TRUE(paths.insert(d.path).second) << d.path;
    EXPECT_GE(d.inputReportLength, 0);
  }
  EXPECT_EQ(backend.Open({"/dev/qm738-no-such-hidraw", 0x1130, 0x0738, 65}), nullptr);
  EXPECT_EQ(backend.Open({}), nullptr);
  HidapiBackend second;  // a second backend shares the library
  EXPECT_EQ(second.Enumerate().size(), devices.size());
}

}  // namespace

#include "platform/HidapiBackend.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "TempDir.h"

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

TEST(HidapiBackendTest, InputReportLengthComesFromTheSysfsDescriptor) {
  qmtest::TempDir sysfs;
  std::filesystem::create_directories(sysfs.Path() / "hidraw3" / "device");
  // Vendor page, 64-byte input and output reports.
  const std::string descriptor(
      "\x06\x00\xFF\x09\x01\xA1\x01\x75\x08\x95\x40\x09\x01\x81\x02\x95\x40\x09\x01\x91\x02\xC0", 22);
  qmtest::WriteBytes(sysfs.File("hidraw3/device/report_descriptor"), descriptor);
  const std::string root = sysfs.Path().string();
  EXPECT_EQ(HidapiBackend::InputReportLength("/dev/hidraw3", root), 65);
  EXPECT_EQ(HidapiBackend::InputReportLength("/dev/hidraw4", root), 0);  // no descriptor
  EXPECT_EQ(HidapiBackend::InputReportLength("/dev/", root), 0);
  EXPECT_EQ(HidapiBackend::InputReportLength("/dev/..", root), 0);
}

}  // namespace

// The hidraw side of the HID backend: report lengths from the descriptor the kernel publishes.
#include <gtest/gtest.h>

#include <filesystem>

#include "TempDir.h"
#include "platform/HidapiBackend.h"

namespace {

using qm::HidapiBackend;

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

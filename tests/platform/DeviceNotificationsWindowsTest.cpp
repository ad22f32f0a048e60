// The device-change window on Windows: a HID arrival or removal reaches the callback, other
// device messages do not.
#include "platform/DeviceNotifications.h"

#include <gtest/gtest.h>
#include <windows.h>
// clang-format off
#include <dbt.h>
extern "C" {  // mingw-w64's HID headers declare C functions without saying so
#include <hidsdi.h>
}
// clang-format on

namespace {

TEST(HidDeviceNotificationsTest, HidArrivalAndRemovalReachTheCallback) {
  int changes = 0;
  qm::HidDeviceNotifications notifications([&] { ++changes; });
  ASSERT_NE(notifications.Window(), nullptr);
  const HWND window = static_cast<HWND>(notifications.Window());

  DEV_BROADCAST_DEVICEINTERFACE_W hid{};
  hid.dbcc_size = sizeof hid;
  hid.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  HidD_GetHidGuid(&hid.dbcc_classguid);
  SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&hid));
  SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<LPARAM>(&hid));
  EXPECT_EQ(changes, 2);

  DEV_BROADCAST_DEVICEINTERFACE_W other = hid;
  other.dbcc_classguid.Data1 ^= 1;  // another interface class
  SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&other));
  SendMessageW(window, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
  SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEQUERYREMOVE, reinterpret_cast<LPARAM>(&hid));
  EXPECT_EQ(changes, 2);
  EXPECT_FALSE(qm::HidDeviceNotifications::IsHidChange(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0));
}

}  // namespace

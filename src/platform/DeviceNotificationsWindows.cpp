/*
 * Windows implementation of HidDeviceNotifications. A message-only window of a class registered
 * once receives WM_DEVICECHANGE, and its window procedure calls the callback found in the window's
 * user data. The constructor stores the address of onChange_ there and registers the window for
 * HID interface notifications. The destructor unregisters, clears that pointer and then destroys
 * the window, so a message arriving meanwhile finds no callback.
 */
#include <windows.h>
// clang-format off
#include <dbt.h>
extern "C" {  // mingw-w64's HID headers declare C functions without saying so
#include <hidsdi.h>
}
// clang-format on

#include "platform/DeviceNotifications.h"

namespace qm {

namespace {

constexpr wchar_t kClassName[] = L"QM738HidDeviceNotifications";

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (HidDeviceNotifications::IsHidChange(message, wParam, lParam)) {
    auto *self = reinterpret_cast<std::function<void()> *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && *self) (*self)();
    // A HID change counts as handled; every other message goes to the default procedure.
    return TRUE;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

bool RegisterWindowClass() {
  // The static initialiser runs once for all instances and threads, and a class that already
  // exists also counts as success.
  static const bool registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kClassName;
    return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered;
}

}  // namespace

HidDeviceNotifications::HidDeviceNotifications(std::function<void()> onChange)
    : onChange_(std::move(onChange)) {
  if (!RegisterWindowClass()) return;
  HWND window = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  if (!window) return;
  window_ = window;
  // The member's address is stored, not the argument's, so it stays valid as long as the object
  // does; copying is deleted, so the object cannot be duplicated.
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&onChange_));
  DEV_BROADCAST_DEVICEINTERFACE_W filter{};
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  HidD_GetHidGuid(&filter.dbcc_classguid);
  registration_ = RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
}

HidDeviceNotifications::~HidDeviceNotifications() {
  if (registration_) UnregisterDeviceNotification(static_cast<HDEVNOTIFY>(registration_));
  if (window_) {
    SetWindowLongPtrW(static_cast<HWND>(window_), GWLP_USERDATA, 0);
    DestroyWindow(static_cast<HWND>(window_));
  }
}

bool HidDeviceNotifications::IsHidChange(unsigned message, unsigned long long wParam, long long lParam) {
  if (message != WM_DEVICECHANGE) return false;
  if (wParam != DBT_DEVICEARRIVAL && wParam != DBT_DEVICEREMOVECOMPLETE) return false;
  const auto *header = reinterpret_cast<const DEV_BROADCAST_HDR *>(lParam);
  if (!header || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE ||
      header->dbch_size < sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) - sizeof(wchar_t))
    return false;
  const auto *device = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W *>(lParam);
  GUID hidGuid;
  HidD_GetHidGuid(&hidGuid);
  return IsEqualGUID(device->dbcc_classguid, hidGuid) != 0;
}

}  // namespace qm

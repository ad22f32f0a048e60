#pragma once
// Windows' device-change messages for HID devices, without Qt: a message-only window registered
// with RegisterDeviceNotification for the HID interface class. The thread that creates it must
// dispatch messages (Qt's event loop does); onChange runs on that thread for every arrival or
// removal of a HID device. The device watcher (platform/qt) uses it beside its periodic
// enumeration. Only on Windows.
#ifdef _WIN32
#include <functional>

namespace qm {

class HidDeviceNotifications {
 public:
  explicit HidDeviceNotifications(std::function<void()> onChange);
  ~HidDeviceNotifications();
  HidDeviceNotifications(const HidDeviceNotifications &) = delete;
  HidDeviceNotifications &operator=(const HidDeviceNotifications &) = delete;

  // False when the window or the registration could not be made (the watcher then only polls).
  bool Registered() const { return registration_ != nullptr; }
  // The message-only window (an HWND), e.g. for a test that sends it a message.
  void *Window() const { return window_; }

  // True for a WM_DEVICECHANGE arrival or removal of a HID device interface (wParam and lParam
  // as the window received them).
  static bool IsHidChange(unsigned message, unsigned long long wParam, long long lParam);

 private:
  std::function<void()> onChange_;
  void *window_ = nullptr;
  void *registration_ = nullptr;
};

}  // namespace qm
#endif

#pragma once
// Notices HID arrivals and removals for any HidBackend and calls onChange on the watcher's
// thread, once per burst of events. Three sources feed it: the backend's own change listener
// (the virtual backend), the system's device events (a udev monitor on the hidraw subsystem on
// Linux, WM_DEVICECHANGE for the HID interface class on Windows), and, as a fallback for everything else, a
// periodic enumeration that compares the list of device paths with the previous one.
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/HidBackend.h"

class QSocketNotifier;

namespace qm {

class DeviceWatcher : public QObject {
  Q_OBJECT

 public:
  DeviceWatcher(HidBackend &backend, std::function<void()> onChange, QObject *parent = nullptr);
  ~DeviceWatcher() override;

  // Takes the current device list as the starting point and starts watching; does not call
  // onChange itself.
  void Start(int pollIntervalMs = 1000);
  // A value of 0 or less stops the periodic enumeration (the other sources keep working).
  void SetPollInterval(int ms);

 private:
  struct Shared;
  struct Udev;

  void Notify();
  void Poll();
  void OnUdevReadable();
  std::vector<std::string> CurrentPaths();

  HidBackend &backend_;
  std::function<void()> onChange_;
  std::shared_ptr<Shared> shared_;  // reached from the backend's listener on any thread
  std::unique_ptr<Udev> udev_;
  QSocketNotifier *udevNotifier_ = nullptr;
  QTimer pollTimer_;
  int pollIntervalMs_ = 1000;
  bool started_ = false;
  std::vector<std::string> lastPaths_;
};

}  // namespace qm

#include "platform/qt/DeviceWatcher.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <atomic>
#include <cstring>
#include <mutex>

#if defined(__linux__)
#include <libudev.h>
#elif defined(_WIN32)
#include "platform/DeviceNotifications.h"
#endif

namespace qm {

// What the backend's listener may touch from another thread: the watcher pointer, cleared under
// the mutex when the watcher goes, and the flag that coalesces notifications.
struct DeviceWatcher::Shared {
  std::mutex mutex;
  DeviceWatcher *watcher = nullptr;
  std::atomic<bool> pending{false};

  // Queues one Notify on the watcher's thread unless one is queued already.
  void Schedule() {
    std::lock_guard lock(mutex);
    if (!watcher || pending.exchange(true)) return;
    DeviceWatcher *target = watcher;
    QMetaObject::invokeMethod(
        target, [target] { target->Notify(); }, Qt::QueuedConnection);
  }
};

#if defined(__linux__)
struct DeviceWatcher::Udev {
  udev *context = nullptr;
  udev_monitor *monitor = nullptr;
  ~Udev() {
    if (monitor) udev_monitor_unref(monitor);
    if (context) udev_unref(context);
  }
};
#elif defined(_WIN32)
// On Windows the system's events are WM_DEVICECHANGE messages to a message-only window.
struct DeviceWatcher::Udev {
  std::unique_ptr<HidDeviceNotifications> notifications;
};
#else
struct DeviceWatcher::Udev {};
#endif

DeviceWatcher::DeviceWatcher(HidBackend &backend, std::function<void()> onChange, QObject *parent)
    : QObject(parent),
      backend_(backend),
      onChange_(std::move(onChange)),
      shared_(std::make_shared<Shared>()) {
  shared_->watcher = this;
  pollTimer_.setParent(this);
  connect(&pollTimer_, &QTimer::timeout, this, &DeviceWatcher::Poll);
}

DeviceWatcher::~DeviceWatcher() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->watcher = nullptr;  // a Notify already queued is dropped with this object
  }
  if (started_) backend_.SetChangeListener(nullptr);
}

void DeviceWatcher::Start(int pollIntervalMs) {
  if (!started_) {
    started_ = true;
    lastPaths_ = CurrentPaths();
    std::weak_ptr<Shared> weak = shared_;
    backend_.SetChangeListener([weak] {
      if (auto shared = weak.lock()) shared->Schedule();
    });
#if defined(__linux__)
    // Device events from udev. Where the monitor cannot be set up (or no udev daemon runs), the
    // periodic enumeration still notices every change.
    auto u = std::make_unique<Udev>();
    u->context = udev_new();
    if (u->context) u->monitor = udev_monitor_new_from_netlink(u->context, "udev");
    if (u->monitor && udev_monitor_filter_add_match_subsystem_devtype(u->monitor, "hidraw", nullptr) >= 0 &&
        udev_monitor_enable_receiving(u->monitor) >= 0) {
      const int fd = udev_monitor_get_fd(u->monitor);
      if (fd >= 0) {
        udev_ = std::move(u);
        udevNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(udevNotifier_, &QSocketNotifier::activated, this, &DeviceWatcher::OnUdevReadable);
      }
    }
#elif defined(_WIN32)
    // The messages arrive on this thread through its event loop; the poll stays as the fallback.
    auto u = std::make_unique<Udev>();
    std::weak_ptr<Shared> weakShared = shared_;
    u->notifications = std::make_unique<HidDeviceNotifications>([weakShared] {
      if (auto shared = weakShared.lock()) shared->Schedule();
    });
    if (u->notifications->Registered()) udev_ = std::move(u);
#endif
  }
  SetPollInterval(pollIntervalMs);
}

void DeviceWatcher::SetPollInterval(int ms) {
  pollIntervalMs_ = ms;
  if (!started_) return;
  if (ms > 0)
    pollTimer_.start(ms);
  else
    pollTimer_.stop();
}

std::vector<std::string> DeviceWatcher::CurrentPaths() {
  std::vector<std::string> paths;
  for (const HidDeviceInfo &info : backend_.Enumerate()) paths.push_back(info.path);
  return paths;
}

void DeviceWatcher::Poll() {
  std::vector<std::string> paths = CurrentPaths();
  if (paths == lastPaths_) return;
  lastPaths_ = std::move(paths);
  shared_->Schedule();
}

void DeviceWatcher::OnUdevReadable() {
#if defined(__linux__)
  if (!udev_) return;
  bool changed = false;
  // Take what has arrived (the socket does not block), a bounded number per wake-up.
  for (int i = 0; i < 64; ++i) {
    udev_device *device = udev_monitor_receive_device(udev_->monitor);
    if (!device) break;
    const char *action = udev_device_get_action(device);
    if (action && (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0)) changed = true;
    udev_device_unref(device);
  }
  if (changed) shared_->Schedule();
#endif
}

void DeviceWatcher::Notify() {
  shared_->pending.store(false);
  // The poll compares against the list as it is now, so it does not report this change again.
  lastPaths_ = CurrentPaths();
  if (onChange_) onChange_();
}

}  // namespace qm

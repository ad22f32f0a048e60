/*
 * Simulates HID devices in memory. A VirtualHidDevice holds timed input reports, an output handler
 * and a generation number that changes on every plug, unplug and reconnect. Handles opened through
 * VirtualHidBackend keep the generation they were opened at, so their reads, writes and presence
 * checks fail once the device changes. The backend keeps the plugged devices, gives paths to
 * devices that have none, and routes both device reconnects and its own plug changes to one change
 * listener. Listeners and handlers are copied under a lock and called after it is released.
 */
#include "platform/VirtualHidBackend.h"

#include <algorithm>

namespace qm {

VirtualHidDevice::VirtualHidDevice(HidDeviceInfo identity) : identity_(std::move(identity)) {}

HidDeviceInfo VirtualHidDevice::Identity() const {
  std::lock_guard lock(mutex_);
  return identity_;
}

void VirtualHidDevice::SetOutputHandler(OutputHandler handler) {
  std::lock_guard lock(mutex_);
  outputHandler_ = std::move(handler);
}

void VirtualHidDevice::SendInputReport(const HidReportData &data, uint32_t delayMs) {
  {
    std::lock_guard lock(mutex_);
    if (!plugged_) return;
    auto due = Clock::now() + std::chrono::milliseconds(delayMs);
    // Due times never go backwards, so reports are read in the order they were sent. Example: a
    // report sent with delay 0 behind one due in 50 ms is also due in 50 ms.
    if (!input_.empty()) due = std::max(due, input_.back().due);
    input_.push_back({due, data});
  }
  changed_.notify_all();
}

void VirtualHidDevice::Reconnect(uint32_t absentMs) {
  std::function<void()> listener;
  {
    std::lock_guard lock(mutex_);
    // The new generation invalidates every open handle. The device stays plugged but is hidden
    // from Enumerate and Open for absentMs.
    ++generation_;
    input_.clear();
    visibleFrom_ = Clock::now() + std::chrono::milliseconds(absentMs);
    listener = busListener_;
  }
  changed_.notify_all();
  // Called outside the lock so the backend can take its own lock and query this device.
  if (listener) listener();
}

bool VirtualHidDevice::Present(uint64_t generation) const {
  std::lock_guard lock(mutex_);
  return plugged_ && generation == generation_ && Clock::now() >= visibleFrom_;
}

bool VirtualHidDevice::Visible() const {
  std::lock_guard lock(mutex_);
  return plugged_ && Clock::now() >= visibleFrom_;
}

uint64_t VirtualHidDevice::Generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

int VirtualHidDevice::Read(uint64_t generation, HidReportData &data, int timeoutMs) {
  std::unique_lock lock(mutex_);
  // A negative timeout counts as 0, so the call checks the queue once.
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  for (;;) {
    // Checked again after every wake, so a wait ends with -1 as soon as the device is unplugged or
    // reconnected.
    if (!plugged_ || generation != generation_) return -1;
    const auto now = Clock::now();
    if (!input_.empty() && input_.front().due <= now) {
      data = input_.front().data;
      input_.pop_front();
      return static_cast<int>(data.size());
    }
    if (now >= deadline) return 0;
    auto wakeAt = deadline;
    if (!input_.empty()) wakeAt = std::min(wakeAt, input_.front().due);
    // Wakes at the deadline or when the front report falls due, whichever comes first, or earlier
    // on a notify from a send, reconnect or plug change.
    changed_.wait_until(lock, wakeAt);
  }
}

bool VirtualHidDevice::Write(uint64_t generation, const HidOutputReport &report) {
  OutputHandler handler;
  {
    std::lock_guard lock(mutex_);
    if (!plugged_ || generation != generation_) return false;
    handler = outputHandler_;
  }
  // The handler runs with no lock held, so it can call back into the device, for example to send
  // an input report in reply.
  if (handler) handler(report);
  return true;
}

void VirtualHidDevice::SetPlugged(bool plugged) {
  {
    std::lock_guard lock(mutex_);
    // Setting the state the device already has keeps its generation, so open handles stay valid.
    if (plugged_ == plugged) return;
    plugged_ = plugged;
    ++generation_;
    input_.clear();
    // A plug change also ends any absence that Reconnect started.
    visibleFrom_ = Clock::now();
  }
  changed_.notify_all();
}

void VirtualHidDevice::SetBusListener(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  busListener_ = std::move(listener);
}

void VirtualHidDevice::SetPath(const std::string &path) {
  std::lock_guard lock(mutex_);
  identity_.path = path;
}

namespace {

class VirtualHidHandle : public HidDevice {
 public:
  VirtualHidHandle(std::shared_ptr<VirtualHidDevice> device, HidDeviceInfo info, uint64_t generation)
      : device_(std::move(device)), info_(std::move(info)), generation_(generation) {}

  const HidDeviceInfo &Info() const override { return info_; }
  int Read(HidReportData &data, int timeoutMs) override { return device_->Read(generation_, data, timeoutMs); }
  bool Write(const HidOutputReport &report) override { return device_->Write(generation_, report); }
  bool PluggedIn() const override { return device_->Present(generation_); }

 private:
  std::shared_ptr<VirtualHidDevice> device_;
  HidDeviceInfo info_;
  uint64_t generation_;
};

}  // namespace

void VirtualHidBackend::Plug(const std::shared_ptr<VirtualHidDevice> &device) {
  {
    std::lock_guard lock(mutex_);
    // Plugging the same device again does nothing.
    if (std::find(devices_.begin(), devices_.end(), device) != devices_.end()) return;
    // Paths run "virtual:0", "virtual:1" and so on, and a number is never given out twice.
    if (device->Identity().path.empty()) device->SetPath("virtual:" + std::to_string(nextPath_++));
    devices_.push_back(device);
  }
  // The listener holds the raw this; Unplug removes it.
  device->SetBusListener([this] { NotifyChange(); });
  device->SetPlugged(true);
  NotifyChange();
}

void VirtualHidBackend::Unplug(const std::shared_ptr<VirtualHidDevice> &device) {
  {
    std::lock_guard lock(mutex_);
    auto it = std::find(devices_.begin(), devices_.end(), device);
    if (it == devices_.end()) return;
    devices_.erase(it);
  }
  device->SetBusListener(nullptr);
  device->SetPlugged(false);
  NotifyChange();
}

bool VirtualHidBackend::IsPlugged(const VirtualHidDevice &device) const {
  std::lock_guard lock(mutex_);
  return std::any_of(devices_.begin(), devices_.end(), [&](const auto &d) { return d.get() == &device; });
}

std::vector<HidDeviceInfo> VirtualHidBackend::Enumerate() {
  std::lock_guard lock(mutex_);
  std::vector<HidDeviceInfo> out;
  // Lock order is backend first, then device. Devices call their bus listener only after releasing
  // their own lock, and that listener takes the backend lock.
  for (const auto &d : devices_)
    if (d->Visible()) out.push_back(d->Identity());
  return out;
}

std::unique_ptr<HidDevice> VirtualHidBackend::Open(const HidDeviceInfo &info) {
  std::lock_guard lock(mutex_);
  for (const auto &d : devices_) {
    if (!d->Visible()) continue;
    HidDeviceInfo identity = d->Identity();
    // The handle is bound to the generation current now, so a later reconnect or replug makes it
    // fail.
    if (identity.path == info.path) return std::make_unique<VirtualHidHandle>(d, identity, d->Generation());
  }
  return nullptr;
}

void VirtualHidBackend::SetChangeListener(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

void VirtualHidBackend::NotifyChange() {
  std::function<void()> listener;
  {
    std::lock_guard lock(mutex_);
    listener = listener_;
  }
  // Called with no lock held, so the listener can call Enumerate or Open.
  if (listener) listener();
}

}  // namespace qm

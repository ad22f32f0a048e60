#include "platform/HidapiBackend.h"

#include <fcntl.h>
#include <hidapi.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <set>
#include <vector>

#include "platform/ReportDescriptor.h"

namespace qm {

namespace {

// hidapi's global calls (init, exit, enumerate, open, close) run one at a time.
std::mutex &LibraryMutex() {
  static std::mutex mutex;
  return mutex;
}

// hid_init for the first user, hid_exit after the last one (backends and open devices alike).
std::shared_ptr<void> AcquireLibrary() {
  static std::weak_ptr<void> shared;
  std::lock_guard lock(LibraryMutex());
  std::shared_ptr<void> library = shared.lock();
  if (!library) {
    hid_init();
    library = std::shared_ptr<void>(static_cast<void *>(nullptr), [](void *) {
      std::lock_guard lock(LibraryMutex());
      hid_exit();
    });
    shared = library;
  }
  return library;
}

bool PathEnumerated(const HidDeviceInfo &info) {
  std::lock_guard lock(LibraryMutex());
  hid_device_info *list = hid_enumerate(info.vendorId, info.productId);
  bool found = false;
  for (hid_device_info *d = list; d && !found; d = d->next) found = d->path && info.path == d->path;
  hid_free_enumeration(list);
  return found;
}

// One opened device. hidapi keeps one error text per handle and replaces it in every read and
// every write, so a read on one thread and a write on another must not share a handle: the
// device is opened twice, once for reading and once for writing (hidraw allows several opens;
// input reports queue on each open handle, bounded by the kernel).
class HidapiDevice : public HidDevice {
 public:
  HidapiDevice(std::shared_ptr<void> library, HidDeviceInfo info, hid_device *reader, hid_device *writer)
      : library_(std::move(library)), info_(std::move(info)), reader_(reader), writer_(writer) {}

  ~HidapiDevice() override {
    std::lock_guard lock(LibraryMutex());
    hid_close(reader_);
    hid_close(writer_);
  }

  const HidDeviceInfo &Info() const override { return info_; }

  int Read(HidReportData &data, int timeoutMs) override {
    std::lock_guard lock(readMutex_);
    data.fill(0);
    if (failed_.load(std::memory_order_acquire)) return -1;
    errno = 0;
    const int n = hid_read_timeout(reader_, data.data(), data.size(), std::max(timeoutMs, 0));
    if (n < 0 && errno == EINTR) {  // a signal cut the wait short: as a time-out
      data.fill(0);
      return 0;
    }
    if (n < 0) {
      // Once the device has gone, poll reports it at once: stay failed instead of spinning.
      failed_.store(true, std::memory_order_release);
      data.fill(0);
      return -1;
    }
    return n;
  }

  bool Write(const HidOutputReport &report) override {
    std::lock_guard lock(writeMutex_);
    if (failed_.load(std::memory_order_acquire)) return false;
    return hid_write(writer_, report.data(), report.size()) > 0;
  }

  bool PluggedIn() const override {
    return !failed_.load(std::memory_order_acquire) && PathEnumerated(info_);
  }

 private:
  std::shared_ptr<void> library_;
  HidDeviceInfo info_;
  hid_device *reader_;
  hid_device *writer_;
  std::mutex readMutex_;
  std::mutex writeMutex_;
  std::atomic<bool> failed_{false};
};

}  // namespace

HidapiBackend::HidapiBackend() : library_(AcquireLibrary()) {}

HidapiBackend::~HidapiBackend() = default;

std::vector<HidDeviceInfo> HidapiBackend::Enumerate() {
  std::vector<HidDeviceInfo> devices;
  {
    std::lock_guard lock(LibraryMutex());
    hid_device_info *list = hid_enumerate(0, 0);
    std::set<std::string> seen;
    for (hid_device_info *d = list; d; d = d->next) {
      if (!d->path || !seen.insert(d->path).second) continue;
      HidDeviceInfo info;
      info.path = d->path;
      info.vendorId = d->vendor_id;
      info.productId = d->product_id;
      devices.push_back(std::move(info));
    }
    hid_free_enumeration(list);
  }
  for (HidDeviceInfo &info : devices) info.inputReportLength = InputReportLength(info.path);
  return devices;
}

std::unique_ptr<HidDevice> HidapiBackend::Open(const HidDeviceInfo &info) {
  if (info.path.empty()) return nullptr;
  std::lock_guard lock(LibraryMutex());
  hid_device *reader = hid_open_path(info.path.c_str());
  if (!reader) return nullptr;
  hid_device *writer = hid_open_path(info.path.c_str());
  if (!writer) {
    hid_close(reader);
    return nullptr;
  }
  return std::make_unique<HidapiDevice>(library_, info, reader, writer);
}

int HidapiBackend::InputReportLength(const std::string &devicePath, const std::string &sysfsRoot) {
  const size_t slash = devicePath.find_last_of('/');
  const std::string node = slash == std::string::npos ? devicePath : devicePath.substr(slash + 1);
  if (node.empty() || node == "." || node == "..") return 0;
  const std::string file = sysfsRoot + "/" + node + "/device/report_descriptor";
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  // The kernel limits descriptors to 4096 bytes; read a little more and ignore the rest.
  std::vector<uint8_t> descriptor(8192);
  size_t filled = 0;
  while (filled < descriptor.size()) {
    const ssize_t n = ::read(fd, descriptor.data() + filled, descriptor.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    filled += static_cast<size_t>(n);
  }
  ::close(fd);
  descriptor.resize(filled);
  return ReportLengthsFromDescriptor(descriptor).input;
}

}  // namespace qm

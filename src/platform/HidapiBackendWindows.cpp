// HID devices on Windows through the system's own HID API (SetupAPI to list the devices, hid.dll
// for their attributes and capabilities, overlapped ReadFile/WriteFile for the reports). hidapi
// does the same on Windows; calling the system directly needs no library beyond the ones every
// Windows has, and gives the input report length straight from the device's capabilities.
#include <windows.h>
// clang-format off
#include <setupapi.h>
extern "C" {  // mingw-w64's HID headers declare C functions without saying so
#include <hidsdi.h>
#include <hidpi.h>
}
// clang-format on

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "platform/Files.h"
#include "platform/HidapiBackend.h"

namespace qm {

namespace {

struct Handle {
  HANDLE value = INVALID_HANDLE_VALUE;
  explicit Handle(HANDLE h) : value(h) {}
  ~Handle() {
    if (value != INVALID_HANDLE_VALUE && value != nullptr) CloseHandle(value);
  }
  Handle(const Handle &) = delete;
  Handle &operator=(const Handle &) = delete;
  bool Valid() const { return value != INVALID_HANDLE_VALUE && value != nullptr; }
};

std::wstring WidePath(const std::string &utf8) {
  return PathFromUtf8(utf8).wstring();
}

// The interface paths of the HID devices present now.
std::vector<std::wstring> HidInterfacePaths() {
  std::vector<std::wstring> paths;
  GUID hidGuid;
  HidD_GetHidGuid(&hidGuid);
  const HDEVINFO set =
      SetupDiGetClassDevsW(&hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return paths;
  SP_DEVICE_INTERFACE_DATA interfaceData{};
  interfaceData.cbSize = sizeof interfaceData;
  for (DWORD index = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &hidGuid, index, &interfaceData); ++index) {
    DWORD required = 0;
    SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, nullptr, 0, &required, nullptr);
    // The detail is a DWORD followed by the path; anything shorter than the fixed part is refused.
    if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) || required > 65536) continue;
    std::vector<DWORD> storage(required / sizeof(DWORD) + 1);
    auto *detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W *>(storage.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, detail, required, nullptr, nullptr)) continue;
    const size_t maxChars =
        (required - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath)) / sizeof(wchar_t);
    paths.emplace_back(detail->DevicePath, wcsnlen(detail->DevicePath, maxChars));
  }
  SetupDiDestroyDeviceInfoList(set);
  return paths;
}

struct Capabilities {
  int input = 0;
  int output = 0;
};

// The lengths Windows reports for the device's reports (report ID byte included).
Capabilities ReportCapabilities(HANDLE device) {
  Capabilities caps;
  PHIDP_PREPARSED_DATA preparsed = nullptr;
  if (!HidD_GetPreparsedData(device, &preparsed)) return caps;
  HIDP_CAPS hidCaps{};
  if (HidP_GetCaps(preparsed, &hidCaps) == HIDP_STATUS_SUCCESS) {
    caps.input = hidCaps.InputReportByteLength;
    caps.output = hidCaps.OutputReportByteLength;
  }
  HidD_FreePreparsedData(preparsed);
  return caps;
}

// Opens a device only to ask about it (no read or write access needed, so a device another
// program holds, or a keyboard the system keeps, still answers).
HANDLE OpenForQuery(const std::wstring &path) {
  return CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

bool PathPresent(const std::string &path) {
  const std::wstring wide = WidePath(path);
  for (const std::wstring &p : HidInterfacePaths())
    if (_wcsicmp(p.c_str(), wide.c_str()) == 0) return true;
  return false;
}

class WindowsHidDevice : public HidDevice {
 public:
  WindowsHidDevice(HidDeviceInfo info, HANDLE device, Capabilities caps)
      : info_(std::move(info)),
        device_(device),
        readEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        writeEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        readBuffer_(static_cast<size_t>(std::max<int>(caps.input, kHidOutputReportSize))),
        outputLength_(static_cast<size_t>(std::max<int>(caps.output, kHidOutputReportSize))) {}

  ~WindowsHidDevice() override {
    if (readPending_) {
      CancelIo(device_.value);
      DWORD ignored = 0;
      GetOverlappedResult(device_.value, &readOverlapped_, &ignored, TRUE);
    }
  }

  bool Ready() const { return device_.Valid() && readEvent_.Valid() && writeEvent_.Valid(); }

  const HidDeviceInfo &Info() const override { return info_; }

  int Read(HidReportData &data, int timeoutMs) override {
    std::lock_guard lock(readMutex_);
    data.fill(0);
    if (failed_.load(std::memory_order_acquire)) return -1;
    if (!readPending_) {
      // One read stays outstanding across time-outs, so no report is lost between calls.
      std::memset(&readOverlapped_, 0, sizeof readOverlapped_);
      ResetEvent(readEvent_.value);
      readOverlapped_.hEvent = readEvent_.value;
      if (!ReadFile(device_.value, readBuffer_.data(), static_cast<DWORD>(readBuffer_.size()), nullptr,
                    &readOverlapped_) &&
          GetLastError() != ERROR_IO_PENDING)
        return Fail();
      readPending_ = true;
    }
    const DWORD wait = WaitForSingleObject(readEvent_.value, static_cast<DWORD>(std::max(timeoutMs, 0)));
    if (wait == WAIT_TIMEOUT) return 0;
    DWORD received = 0;
    readPending_ = false;
    if (wait != WAIT_OBJECT_0 || !GetOverlappedResult(device_.value, &readOverlapped_, &received, FALSE))
      return Fail();
    if (received == 0) return 0;
    // The first byte is the report ID; the data bytes follow.
    const size_t count = std::min<size_t>(received - 1, data.size());
    std::copy_n(readBuffer_.begin() + 1, count, data.begin());
    return static_cast<int>(count);
  }

  bool Write(const HidOutputReport &report) override {
    std::lock_guard lock(writeMutex_);
    if (failed_.load(std::memory_order_acquire)) return false;
    // Windows takes exactly the device's output report length.
    std::vector<uint8_t> buffer(outputLength_, 0);
    std::copy(report.begin(), report.end(), buffer.begin());
    OVERLAPPED overlapped{};
    ResetEvent(writeEvent_.value);
    overlapped.hEvent = writeEvent_.value;
    if (!WriteFile(device_.value, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &overlapped) &&
        GetLastError() != ERROR_IO_PENDING)
      return false;
    if (WaitForSingleObject(writeEvent_.value, kWriteTimeoutMs) != WAIT_OBJECT_0) {
      CancelIo(device_.value);
      DWORD ignored = 0;
      GetOverlappedResult(device_.value, &overlapped, &ignored, TRUE);
      return false;
    }
    DWORD written = 0;
    return GetOverlappedResult(device_.value, &overlapped, &written, FALSE) && written > 0;
  }

  bool PluggedIn() const override {
    return !failed_.load(std::memory_order_acquire) && PathPresent(info_.path);
  }

 private:
  static constexpr DWORD kWriteTimeoutMs = 1000;

  int Fail() {
    // A removed device fails every read at once: stay failed instead of spinning.
    failed_.store(true, std::memory_order_release);
    return -1;
  }

  HidDeviceInfo info_;
  Handle device_;
  Handle readEvent_;
  Handle writeEvent_;
  std::vector<uint8_t> readBuffer_;
  size_t outputLength_;
  OVERLAPPED readOverlapped_{};
  bool readPending_ = false;
  std::mutex readMutex_;
  std::mutex writeMutex_;
  std::atomic<bool> failed_{false};
};

}  // namespace

HidapiBackend::HidapiBackend() = default;

HidapiBackend::~HidapiBackend() = default;

std::vector<HidDeviceInfo> HidapiBackend::Enumerate() {
  std::vector<HidDeviceInfo> devices;
  std::set<std::string> seen;
  for (const std::wstring &path : HidInterfacePaths()) {
    HidDeviceInfo info;
    info.path = Utf8FromPath(std::filesystem::path(path));
    if (!seen.insert(info.path).second) continue;
    Handle device(OpenForQuery(path));
    if (device.Valid()) {
      HIDD_ATTRIBUTES attributes{};
      attributes.Size = sizeof attributes;
      if (HidD_GetAttributes(device.value, &attributes)) {
        info.vendorId = attributes.VendorID;
        info.productId = attributes.ProductID;
      }
      info.inputReportLength = ReportCapabilities(device.value).input;
    }
    devices.push_back(std::move(info));
  }
  return devices;
}

std::unique_ptr<HidDevice> HidapiBackend::Open(const HidDeviceInfo &info) {
  if (info.path.empty()) return nullptr;
  const HANDLE device =
      CreateFileW(WidePath(info.path).c_str(), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (device == INVALID_HANDLE_VALUE) return nullptr;
  const Capabilities caps = ReportCapabilities(device);
  auto opened = std::make_unique<WindowsHidDevice>(info, device, caps);
  if (!opened->Ready()) return nullptr;
  return opened;
}

int HidapiBackend::InputReportLength(const std::string &devicePath, const std::string &) {
  Handle device(OpenForQuery(WidePath(devicePath)));
  return device.Valid() ? ReportCapabilities(device.value).input : 0;
}

}  // namespace qm

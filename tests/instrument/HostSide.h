#pragma once
// The host's side of the link, written small and apart from the program's codec: opens the
// instrument through the backend, writes frames and reads frames back.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/VirtualHidBackend.h"

namespace qm::instrument::testing {

struct Frame {
  uint32_t command = 0;
  std::vector<uint8_t> payload;
  bool checksumOk = false;
};

inline uint32_t Le32(const uint8_t *p) {
  return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
inline void PutLe32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Output reports of one frame to the instrument.
inline std::vector<HidOutputReport> EncodeHostFrame(uint8_t command, const std::vector<uint8_t> &payload,
                                                    uint32_t announcedLength) {
  std::vector<HidOutputReport> reports;
  HidOutputReport r{};
  r[1] = r[2] = 0xAA;
  r[3] = r[4] = 0x55;
  PutLe32(&r[5], announcedLength);
  r[9] = command;
  size_t pos = 0;
  for (; pos < payload.size() && pos < 55; ++pos) r[10 + pos] = payload[pos];
  reports.push_back(r);
  while (pos < payload.size()) {
    HidOutputReport c{};
    for (size_t i = 1; i < 65 && pos < payload.size(); ++i) c[i] = payload[pos++];
    reports.push_back(c);
  }
  return reports;
}

class Host {
 public:
  explicit Host(VirtualHidBackend &backend) : backend_(backend) {}

  // Waits (up to a generous limit) until an instrument is on the bus, then opens it.
  bool Open() {
    device_.reset();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < giveUp) {
      for (const auto &info : backend_.Enumerate())
        if (info.vendorId == 0x1130 && info.productId == 0x0738 && info.inputReportLength == 65) {
          device_ = backend_.Open(info);
          if (device_) return true;
        }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  bool Send(uint8_t command, const std::vector<uint8_t> &payload) {
    return SendRaw(EncodeHostFrame(command, payload, uint32_t(payload.size())));
  }
  bool SendRaw(const std::vector<HidOutputReport> &reports) {
    bool ok = true;
    for (const auto &r : reports) ok = device_->Write(r) && ok;
    return ok;
  }

  // Reads one frame: skips reports until a header, then collects the payload reports.
  std::optional<Frame> Receive(int timeoutMs = 5000) {
    HidReportData r;
    do {
      if (device_->Read(r, timeoutMs) <= 0) return std::nullopt;
    } while (Le32(&r[0]) != 0xAAAAAAAA || Le32(&r[4]) != 0x55555555);
    Frame f;
    const uint32_t length = Le32(&r[8]);
    const uint32_t checksum = Le32(&r[12]);
    f.command = Le32(&r[16]);
    if (length > 200000) return std::nullopt;
    size_t received = 0;
    do {
      if (device_->Read(r, timeoutMs) <= 0) return std::nullopt;
      for (size_t i = 0; i < 64 && f.payload.size() < length; ++i) f.payload.push_back(r[i]);
      received += 64;
    } while (received < length);
    uint32_t sum = 0;
    for (uint8_t b : f.payload) sum += b;
    f.checksumOk = sum == checksum;
    return f;
  }

  // True when no input report is ready now. The instrument queues its replies before Write
  // returns, so after an undelayed request this tells whether it answered.
  bool Silent() {
    HidReportData r;
    return device_->Read(r, 0) == 0;
  }

  // -1 once the device has left the bus.
  int ReadOnce(HidReportData &r, int timeoutMs) { return device_->Read(r, timeoutMs); }

 private:
  VirtualHidBackend &backend_;
  std::unique_ptr<HidDevice> device_;
};

}  // namespace qm::instrument::testing

#include "link/FrameProtocol.h"

#include <algorithm>
#include <cstring>

namespace qm {
namespace {

uint32_t LoadU32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void StoreU32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

constexpr uint8_t kHeaderMarker[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0x55, 0x55, 0x55, 0x55};

}  // namespace

FrameAssembler::FrameAssembler() : data(kMaxFramePayload, 0) {}

void FeedReport(FrameAssembler &a, std::span<const uint8_t, kHidReportDataSize> report) {
  if (a.state == 0) {
    if (std::memcmp(report.data(), kHeaderMarker, sizeof kHeaderMarker) != 0) return;
    // A frame longer than the buffer can never be completed: collecting it would only swallow the
    // next 3125 reports, the frames (reads) among them included. Its header is skipped like noise.
    if (LoadU32(report.data() + 8) > kMaxFramePayload) return;
    a.length = LoadU32(report.data() + 8);
    a.checksum = LoadU32(report.data() + 12);
    a.command = LoadU32(report.data() + 16);
    a.received = 0;
    a.state = 1;
    return;
  }
  // received stays a multiple of 64 below kMaxFramePayload (itself a multiple of 64), so a whole
  // report always fits.
  std::memcpy(a.data.data() + a.received, report.data(), kHidReportDataSize);
  a.received += kHidReportDataSize;
  if (a.received >= a.length) {
    a.state = 0;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < a.length; ++i) sum += a.data[i];
    if (sum == a.checksum) a.complete = true;
  }
  if (a.received >= kMaxFramePayload) a.state = 0;
}

size_t OutputReportCount(size_t payloadLength) {
  if (payloadLength <= kFirstReportPayload) return 1;
  return 1 + (payloadLength - kFirstReportPayload + kHidReportDataSize - 1) / kHidReportDataSize;
}

std::vector<HidOutputReport> EncodeFrame(uint8_t command, std::span<const uint8_t> payload) {
  std::vector<HidOutputReport> reports;
  reports.reserve(OutputReportCount(payload.size()));
  HidOutputReport first{};
  first[1] = 0xAA;
  first[2] = 0xAA;
  first[3] = 0x55;
  first[4] = 0x55;
  StoreU32(first.data() + 5, static_cast<uint32_t>(payload.size()));
  first[9] = command;
  const size_t head = std::min(payload.size(), kFirstReportPayload);
  std::copy_n(payload.begin(), head, first.begin() + 10);
  reports.push_back(first);
  for (size_t pos = kFirstReportPayload; pos < payload.size(); pos += kHidReportDataSize) {
    HidOutputReport next{};
    const size_t n = std::min(payload.size() - pos, kHidReportDataSize);
    std::copy_n(payload.begin() + static_cast<long>(pos), n, next.begin() + 1);
    reports.push_back(next);
  }
  return reports;
}

}  // namespace qm

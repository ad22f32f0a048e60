#pragma once
// The instrument's own framing, kept apart from the program's codec so that a fault in one
// cannot hide a fault in the other.
//
// Frames to the instrument arrive as 65-byte output reports: the first carries report ID 0,
// the markers AA AA 55 55, the payload length (u32 LE), the command (u8) and payload bytes 0..54;
// each further report carries report ID 0 and the next 64 payload bytes. There is no checksum.
//
// Frames from the instrument leave as 64-byte input reports: a header (AA AA AA AA 55 55 55 55,
// length, byte-sum checksum and command, u32 LE each, the rest zero), then the payload in
// zero-padded 64-byte reports. An empty payload still sends one (all-zero) payload report,
// because the receiver only tests for completion after it has appended a report.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/HidBackend.h"

namespace qm::instrument {

inline constexpr uint32_t kMaxFramePayload = 200000;
inline constexpr size_t kFirstReportPayload = 55;  // payload bytes in the first output report

struct HostFrame {
  uint8_t command = 0;
  std::vector<uint8_t> payload;
};

// Reassembles the frames the host writes. Every length is checked before use: a header that
// announces more than kMaxFramePayload bytes, a report with a report ID other than 0 and a report
// that is neither a header nor a continuation are ignored (and counted).
class HostFrameReader {
 public:
  // Feeds one output report; returns the frame it completes, if any.
  std::optional<HostFrame> Feed(const HidOutputReport &report);
  // Forgets a partly received frame (the instrument restarted).
  void Reset();
  size_t IgnoredReports() const { return ignored_; }

 private:
  bool collecting_ = false;
  uint32_t length_ = 0;
  HostFrame frame_;
  size_t ignored_ = 0;
};

uint32_t ByteSum(std::span<const uint8_t> bytes);

// Cuts one frame from the instrument into input reports. With corruptChecksum the header carries
// a checksum that does not match the payload (for fault tests).
std::vector<HidReportData> EncodeInstrumentFrame(uint32_t command, std::span<const uint8_t> payload,
                                                 bool corruptChecksum = false);

// Little-endian helpers shared by the instrument's records.
inline uint32_t LoadU32(std::span<const uint8_t> bytes, size_t offset) {
  return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16 |
         uint32_t(bytes[offset + 3]) << 24;
}
inline void StoreU32(std::span<uint8_t> bytes, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) bytes[offset + i] = uint8_t(value >> (8 * i));
}
inline void StoreU16(std::span<uint8_t> bytes, size_t offset, uint16_t value) {
  bytes[offset] = uint8_t(value);
  bytes[offset + 1] = uint8_t(value >> 8);
}

}  // namespace qm::instrument

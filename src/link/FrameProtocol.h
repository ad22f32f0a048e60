#pragma once
// Frames carried in 64-byte HID reports.
//
// To the instrument, the first report holds 00 | AA AA 55 55 | length (u32 LE) | command (u8) |
// payload bytes 0..54; each further report holds 00 | the next 64 payload bytes. No checksum.
//
// From the instrument, a header report holds AA AA AA AA 55 55 55 55 | length | checksum (byte sum
// of the payload, mod 2^32) | command (u32), all LE; the payload follows in whole 64-byte reports.
// The completion test runs only after a payload report has been appended, so even an empty frame
// takes the header and one further report.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/HidBackend.h"

namespace qm {

inline constexpr uint32_t kMaxFramePayload = 200000;
inline constexpr size_t kFirstReportPayload = 55;

struct FrameAssembler {
  FrameAssembler();

  uint32_t state = 0;  // 0 waiting for a header, 1 collecting payload
  uint32_t length = 0;
  uint32_t command = 0;
  uint32_t received = 0;  // a multiple of 64
  uint32_t checksum = 0;
  bool complete = false;      // set when a frame with a good checksum is ready; cleared by its taker
  std::vector<uint8_t> data;  // kMaxFramePayload bytes

  // The payload of the completed frame (length bytes).
  std::span<const uint8_t> Payload() const { return {data.data(), length}; }
};

// Feeds the 64 data bytes of one input report to the assembler.
void FeedReport(FrameAssembler &assembler, std::span<const uint8_t, kHidReportDataSize> report);

// The output reports of one frame to the instrument. Bytes after the payload in the last report
// are zero.
std::vector<HidOutputReport> EncodeFrame(uint8_t command, std::span<const uint8_t> payload);

// Number of output reports a frame of this payload length takes.
size_t OutputReportCount(size_t payloadLength);

}  // namespace qm

/*
 * Reassembles the host's output reports into command frames and cuts the instrument's replies into
 * input reports. HostFrameReader is a small state machine: a header report starts a frame and
 * fixes its announced length, continuation reports add payload until that length is reached, and
 * then the finished frame is handed out and the reader is idle again. EncodeInstrumentFrame writes
 * a header carrying a byte-sum checksum, then the payload in zero-padded reports, and always sends
 * at least one payload report.
 */
#include "instrument/InstrumentFrames.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace qm::instrument {

namespace {
constexpr uint8_t kHostMarker[4] = {0xAA, 0xAA, 0x55, 0x55};
}

std::optional<HostFrame> HostFrameReader::Feed(const HidOutputReport &report) {
  if (report[0] != 0) {  // the host always writes report ID 0
    ++ignored_;
    return std::nullopt;
  }
  if (!collecting_) {
    if (!std::equal(std::begin(kHostMarker), std::end(kHostMarker), report.begin() + 1)) {
      ++ignored_;
      return std::nullopt;
    }
    // Header layout after the report ID: markers at bytes 1..4, length at 5..8, command at 9,
    // payload from 10.
    const uint32_t length = LoadU32(report, 5);
    if (length > kMaxFramePayload) {
      ++ignored_;
      return std::nullopt;
    }
    length_ = length;
    frame_.command = report[9];
    frame_.payload.clear();
    frame_.payload.reserve(length);
    // Example: length 100 takes 55 bytes here and 45 from the next report. Length 0 completes the
    // frame right away.
    const size_t first = std::min<size_t>(length, kFirstReportPayload);
    frame_.payload.insert(frame_.payload.end(), report.begin() + 10, report.begin() + 10 + first);
    collecting_ = true;
  } else {
    // While collecting, any report with ID 0 counts as a continuation, even one that starts with
    // the markers.
    const size_t take = std::min<size_t>(length_ - frame_.payload.size(), kHidReportDataSize);
    frame_.payload.insert(frame_.payload.end(), report.begin() + 1, report.begin() + 1 + take);
  }
  if (frame_.payload.size() < length_) return std::nullopt;
  collecting_ = false;
  // std::exchange hands out the frame and leaves frame_ empty for the next header.
  return std::exchange(frame_, {});
}

void HostFrameReader::Reset() {
  collecting_ = false;
  length_ = 0;
  frame_ = {};
}

uint32_t ByteSum(std::span<const uint8_t> bytes) {
  // The sum wraps modulo 2^32.
  return std::accumulate(bytes.begin(), bytes.end(), uint32_t{0},
                         [](uint32_t sum, uint8_t b) { return sum + b; });
}

std::vector<HidReportData> EncodeInstrumentFrame(uint32_t command, std::span<const uint8_t> payload,
                                                 bool corruptChecksum) {
  std::vector<HidReportData> reports;
  reports.reserve(2 + payload.size() / kHidReportDataSize);
  HidReportData header{};
  std::fill(header.begin(), header.begin() + 4, uint8_t{0xAA});
  std::fill(header.begin() + 4, header.begin() + 8, uint8_t{0x55});
  StoreU32(header, 8, uint32_t(payload.size()));
  StoreU32(header, 12, ByteSum(payload) + (corruptChecksum ? 1u : 0u));
  StoreU32(header, 16, command);
  reports.push_back(header);
  size_t pos = 0;
  // A do-while loop, so an empty payload still yields one all-zero report. With 64-byte reports, a
  // 130-byte payload gives the header plus 3 reports, the last holding 2 bytes and 62 zeros.
  do {
    HidReportData data{};
    const size_t take = std::min(payload.size() - pos, kHidReportDataSize);
    std::copy_n(payload.begin() + pos, take, data.begin());
    reports.push_back(data);
    pos += kHidReportDataSize;
  } while (pos < payload.size());
  return reports;
}

}  // namespace qm::instrument

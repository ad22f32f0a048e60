#pragma once
// What the virtual instrument reads and keeps: accessories with their 1280-byte read results,
// and the print layout block it holds from the factory.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qm::instrument {

inline constexpr size_t kReadResultSize = 1280;
inline constexpr uint16_t kReadResultRecordSize = 0x0500;
inline constexpr size_t kPrintLayoutSize = 284;
inline constexpr size_t kPrintLayoutCount = 30;
inline constexpr size_t kPrintLayoutBlockSize = 4 + kPrintLayoutCount * kPrintLayoutSize;  // 8524

// One accessory the instrument can read. A read sends the traces (command 10 for each entry of
// tracesSent, command 11 for each entry of tracesReceived, interleaved), then each log line
// (command 3, NUL appended), then the result (command 4).
struct Accessory {
  std::string name;  // UTF-8, for the demo panel
  std::array<uint8_t, kReadResultSize> result{};
  std::vector<std::string> logLines;  // GBK bytes
  std::vector<std::vector<uint8_t>> tracesSent, tracesReceived;
};

// A few plausible accessories, in this order:
//   0 genuine: verdict 1, scheme 3 ("C48"), ASN "DQ57253HJ0QF1KPAT"
//   1 knock-off: verdict 2, scheme 6 ("C10B"), scheme code 0x1F, ASN "FCD83410PZ7G2HNAK"
//   2 Taiwan: verdict 3, scheme 7 ("N58"), scheme code 0x05, ASN "F4Y92618R1MQ5CXAW"
//   3 unread: verdict 0, no chip answers (CMD7A all zero), no ASN
//   4 a record of old firmware: size field 0x0400, otherwise like a genuine read
std::vector<Accessory> SampleAccessories();

// The layout block of a new instrument: layout 0 in use, 30 named layouts.
std::vector<uint8_t> FactoryLayoutBlock();

}  // namespace qm::instrument

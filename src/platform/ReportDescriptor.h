#pragma once
// Report lengths from a HID report descriptor, as Windows reports them in its capabilities
// (InputReportByteLength and its siblings): 1 + the largest report of a kind in bytes, the 1
// being the report ID byte (0 when the device uses no report IDs); 0 when the device has no
// report of that kind.
#include <cstdint>
#include <span>

namespace qm {

struct ReportLengths {
  int input = 0, output = 0, feature = 0;
};

// Any bytes are safe: truncated and long items end or skip the parse, huge sizes and counts are
// capped at 65535 (the largest length Windows can report).
ReportLengths ReportLengthsFromDescriptor(std::span<const uint8_t> descriptor);

}  // namespace qm

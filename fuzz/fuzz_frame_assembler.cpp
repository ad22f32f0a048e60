// Arbitrary input reports through the frame assembler: every frame it completes must carry a
// payload that fits its buffer and matches its checksum.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "link/FrameProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static qm::FrameAssembler assembler;  // one long stream across inputs, as on the device
  for (size_t pos = 0; pos + qm::kHidReportDataSize <= size; pos += qm::kHidReportDataSize) {
    qm::HidReportData report;
    std::copy_n(data + pos, report.size(), report.begin());
    qm::FeedReport(assembler, report);
    if (assembler.complete) {
      assembler.complete = false;
      if (assembler.length > qm::kMaxFramePayload || assembler.length > assembler.received) std::abort();
      uint32_t sum = 0;
      for (uint8_t b : assembler.Payload()) sum += b;
      if (sum != assembler.checksum) std::abort();
    }
  }
  return 0;
}

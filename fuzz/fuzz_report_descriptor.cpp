// Report lengths from arbitrary report descriptor bytes: no crash, no overflow, lengths in range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/ReportDescriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const qm::ReportLengths lengths = qm::ReportLengthsFromDescriptor(std::span<const uint8_t>(data, size));
  for (int length : {lengths.input, lengths.output, lengths.feature})
    if (length < 0 || length > 65535) std::abort();
  return 0;
}

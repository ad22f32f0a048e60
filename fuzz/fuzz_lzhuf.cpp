// Arbitrary bytes as an LZHUF stored form: both decoder forms must reach the same result; a
// success gives exactly S bytes, the same in both forms; a failure is a short input or a stream
// that runs out, and then the stream form has written fewer than S bytes and no more than the input
// can yield. No size field is skipped: a decode stops where its input ends, so no input asks for
// gigabytes. Outputs of up to 8 KiB are also encoded and must decode back to themselves.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "resources/Lzhuf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::span<const uint8_t> stored(data, size);
  const auto declared = qm::LzhufStoredSize(stored);

  qm::LzhufStatus status = qm::LzhufStatus::kOk;
  const auto bytes = qm::LzhufDecodeBytes(stored, &status);
  std::istringstream source(std::string(reinterpret_cast<const char *>(data), size));
  std::ostringstream destination;
  qm::LzhufJob job{&source, &destination};
  const bool ok = qm::LzhufDecode(job);
  const std::string streamed = destination.str();

  if (job.failed || job.status != status || ok != bool(bytes)) std::abort();
  if (!declared) {
    if (bytes || status != qm::LzhufStatus::kNoHeader || !streamed.empty()) std::abort();
    return 0;
  }
  if (!bytes) {
    if (status != qm::LzhufStatus::kTruncated || streamed.size() >= *declared ||
        streamed.size() > 48 * (size - qm::kLzhufHeaderSize))
      std::abort();
    return 0;
  }
  if (bytes->size() != *declared || streamed.size() != bytes->size() ||
      (!streamed.empty() && std::memcmp(streamed.data(), bytes->data(), streamed.size()) != 0))
    std::abort();

  // The decoded bytes, encoded and decoded again, come back unchanged.
  if (bytes->size() <= 1 << 13) {
    const auto again = qm::LzhufEncode(*bytes);
    if (!again) std::abort();
    const auto back = qm::LzhufDecodeBytes(*again);
    if (!back || *back != *bytes) std::abort();
  }
  return 0;
}

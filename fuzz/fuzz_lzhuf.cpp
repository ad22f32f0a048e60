// Arbitrary bytes as an LZHUF stored form: the in-memory decoder must give exactly S bytes, the
// stream decoder the same bytes, and a short input must fail in both. Inputs whose size field
// exceeds 256 KiB are skipped, so that no input asks for gigabytes and runs stay quick. Outputs of
// up to 8 KiB are also encoded and must decode back to themselves.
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
  if (declared && *declared > (uint32_t(1) << 18)) return 0;

  const auto bytes = qm::LzhufDecodeBytes(stored);
  std::istringstream source(std::string(reinterpret_cast<const char *>(data), size));
  std::ostringstream destination;
  qm::LzhufJob job{&source, &destination};
  const bool ok = qm::LzhufDecode(job);

  if (!declared) {
    if (bytes || ok || !destination.str().empty()) std::abort();
    return 0;
  }
  if (!bytes || !ok || job.failed || bytes->size() != *declared) std::abort();
  const std::string streamed = destination.str();
  if (streamed.size() != bytes->size() ||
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

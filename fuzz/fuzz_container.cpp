// Arbitrary bytes as a file that may carry a resource container: every index in a small range is
// read, the directory is listed, and what is found must be a run of the file itself. The same
// bytes, cut into entries and packed behind a prefix, must read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "resources/ResourceContainer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::span<const uint8_t> file(data, size);

  const auto entries = qm::ListResourceDirectory(file);
  for (int32_t index = -2; index <= 8; ++index) {
    qm::ResourceStatus status = qm::ResourceStatus::kReadError;
    const std::vector<uint8_t> bytes = qm::ReadResourceEntryFromBytes(file, index, &status);
    if (status == qm::ResourceStatus::kReadError) std::abort();  // memory cannot fail to read
    if (status == qm::ResourceStatus::kMissing && !bytes.empty()) std::abort();
    if (bytes.size() > size) std::abort();
    if (entries && index >= 0 && static_cast<size_t>(index) < entries->size()) {
      const qm::ResourceEntry &entry = (*entries)[index];
      if (status != qm::ResourceStatus::kFound || bytes.size() != entry.size) std::abort();
      if (!bytes.empty() && std::memcmp(bytes.data(), data + entry.offset, bytes.size()) != 0) std::abort();
    }
  }

  // Round trip: the input split into up to four entries behind a prefix of its first byte's length.
  const size_t prefix = size ? data[0] : 0;
  std::vector<qm::ResourceInput> inputs;
  for (size_t pos = 0, part = 0; pos < size && part < 4; ++part) {
    const size_t n = part == 3 ? size - pos : std::min<size_t>(size - pos, data[pos] % 64);
    inputs.push_back({std::string(reinterpret_cast<const char *>(data + pos), std::min<size_t>(n, 60)),
                      std::vector<uint8_t>(data + pos, data + pos + n)});
    pos += n ? n : 1;
  }
  const auto tail = qm::BuildResourceContainer(prefix, inputs);
  if (!tail) std::abort();
  std::vector<uint8_t> packed(prefix, 0xCC);
  packed.insert(packed.end(), tail->begin(), tail->end());
  for (size_t i = 0; i < inputs.size(); ++i)
    if (qm::ReadResourceEntryFromBytes(packed, static_cast<int32_t>(i)) != inputs[i].bytes) std::abort();
  const auto listed = qm::ListResourceDirectory(packed);
  if (inputs.empty() ? listed.has_value() : (!listed || listed->size() != inputs.size())) std::abort();
  return 0;
}

// Arbitrary bytes as a day's reads file and as CSV text: parsing never reads past the input, a
// parsed file written back parses to the same rows, and CSV records survive being written again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "reading/Csv.h"
#include "reading/ReadsStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);

  const std::vector<qm::CsvRecord> records = qm::ParseCsv(text);
  std::string written;
  for (const qm::CsvRecord &record : records) written += qm::CsvLine(record);
  if (qm::ParseCsv(written) != records) std::abort();

  if (const auto rows = qm::ReadsStore::Parse(text)) {
    const auto again = qm::ReadsStore::Parse(qm::ReadsStore::Serialize(*rows));
    if (!again || *again != *rows) std::abort();
  }
  return 0;
}

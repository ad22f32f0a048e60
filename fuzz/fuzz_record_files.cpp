// Arbitrary bytes as the day's two record files in the data folder, the record list (.TXT) and the
// reads file (.reads.csv), loaded as the program loads them when it starts. The first byte says
// where the input is cut into the two files. Checks what must hold for any input: a read added to
// the day goes to disk and a new start finds the same lines and rows; a reads file that is not
// one is never overwritten.
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "reading/ReadsStore.h"
#include "reading/RecordStore.h"

namespace {

using namespace std::chrono_literals;
constexpr std::chrono::year_month_day kDay{2020y / 3 / 7};

void Check(bool condition) {
  if (!condition) std::abort();
}

// One data folder per process, removed when the fuzzer ends.
const char *DataDir() {
  static char dir[64] = {};
  if (dir[0] == 0) {
    std::snprintf(dir, sizeof dir, "/tmp/qm-fuzz-records-%d", static_cast<int>(::getpid()));
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    });
  }
  return dir;
}

void WriteFile(const std::string &path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  Check(static_cast<bool>(out));
}

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char *>(data) + 1, size - 1);
  const size_t cut = bytes.size() * data[0] / 255;
  const std::string_view list = bytes.substr(0, cut), reads = bytes.substr(cut);

  std::string folder;
  {
    // Where the files go: the store names them.
    const qm::RecordStore probe(DataDir(), kDay);
    folder = probe.RecordsFolder();
    WriteFile(probe.RecordFilePath(), list);
    WriteFile(probe.Reads().FilePath(), reads);
  }
  const std::string readsPath = folder + "/" + qm::ReadsStore::FileName(kDay);
  const std::optional<std::vector<qm::ReadRow>> parsed = qm::ReadsStore::Parse(reads);

  qm::RecordStore store(DataDir(), kDay);
  for (const std::string &line : store.RecordList()) Check(line.find_first_of("\r\n") == std::string::npos);
  Check(store.Reads().EarlierRowsLoaded() == parsed.has_value());
  if (parsed) Check(store.Reads().Rows() == *parsed);

  Check(store.Add("ABCDEFGHIJKLMNOPQ"));
  qm::ReadRow row;
  row.time = "09:15:02";
  row.asn = "ABCDEFGHIJKLMNOPQ";
  row.shortSerial = "ABCDEFGHIJKP";
  row.verdict = "V";
  const bool added = store.Reads().Add(row);
  Check(added == parsed.has_value());
  if (!parsed) Check(ReadFile(readsPath) == reads);  // left as it was

  const qm::RecordStore again(DataDir(), kDay);
  Check(again.RecordList() == store.RecordList());
  if (parsed) Check(again.Reads().Rows() == store.Reads().Rows());
  return 0;
}

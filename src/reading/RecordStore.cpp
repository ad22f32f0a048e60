#include "reading/RecordStore.h"

#include <cstdio>

#include "platform/AtomicFile.h"
#include "platform/Files.h"
#include "platform/LocalTime.h"

namespace qm {

namespace {

constexpr const char *kRecordsFolder = "QM-738 Records";

// Splits a text file into lines ended by CR LF, LF or CR; a last line without an end counts too.
std::vector<std::string> SplitLines(std::string_view bytes) {
  std::vector<std::string> lines;
  const char *p = bytes.data();
  const char *end = p + bytes.size();
  const char *start = p;
  while (p < end) {
    if (*p == '\r' || *p == '\n') {
      lines.emplace_back(start, p);
      if (*p == '\r' && p + 1 < end && p[1] == '\n') ++p;
      start = ++p;
    } else {
      ++p;
    }
  }
  if (start < end) lines.emplace_back(start, end);
  return lines;
}

void MakeFolder(const std::string &folder) {
  MakeFolders(folder);
}

}  // namespace

RecordStore::RecordStore(const std::string &dataDir, std::chrono::year_month_day date)
    : folder_(dataDir + "/" + kRecordsFolder), reads_(folder_, date) {
  char name[64];
  std::snprintf(name, sizeof name, "/%04d-%02u-%02u.TXT", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  path_ = folder_ + name;
  MakeFolder(folder_);
  LoadEarlierLines();
}

bool RecordStore::LoadEarlierLines() {
  std::string bytes;
  const ReadFileOutcome outcome = ReadWholeFile(path_, bytes);
  if (outcome == ReadFileOutcome::kMissing) {
    earlierLinesPending_ = false;
    return true;
  }
  if (outcome != ReadFileOutcome::kRead) {
    // The file is there but cannot be read now: never overwrite it with a shorter list.
    earlierLinesPending_ = true;
    return false;
  }
  std::vector<std::string> earlier = SplitLines(bytes);
  earlier.insert(earlier.end(), lines_.begin(), lines_.end());
  lines_ = std::move(earlier);
  earlierLinesPending_ = false;
  return true;
}

std::chrono::year_month_day RecordStore::Today() {
  return LocalNow().date;
}

bool RecordStore::Add(const std::string &asn) {
  lines_.push_back(asn);
  ++unsaved_;
  return Save();
}

bool RecordStore::Save() {
  if (earlierLinesPending_ && !LoadEarlierLines()) return false;
  size_t size = 0;
  for (const auto &line : lines_) size += line.size() + 2;
  std::string content;
  content.reserve(size);
  for (const auto &line : lines_) {
    content += line;
    content += "\r\n";
  }
  MakeFolder(folder_);  // again, in case it was removed while the program ran
  if (!WriteFileAtomically(path_, content)) return false;
  unsaved_ = 0;
  return true;
}

}  // namespace qm

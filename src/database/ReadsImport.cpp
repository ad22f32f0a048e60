#include "database/ReadsImport.h"

#include <sqlite3.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "platform/Gbk.h"

namespace qm::db {

namespace {

namespace fs = std::filesystem;

struct DayFiles {
  fs::path readsFile;   // "YYYY-MM-DD.reads.csv"
  fs::path recordList;  // "YYYY-MM-DD.TXT"
};

std::string Utf8Name(const fs::path &path) {
  const std::u8string name = path.filename().u8string();
  return std::string(name.begin(), name.end());
}

bool ReadWhole(const fs::path &path, std::string &content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return false;
  content = buffer.str();
  return true;
}

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
  return lines;
}

// The fields of one CSV line (quoted fields with doubled quotes); nullopt for an unclosed quote.
std::optional<std::vector<std::string>> CsvFields(std::string_view line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  if (quoted) return std::nullopt;
  return fields;
}

// Seconds of the day of "HH:MM:SS"; nullopt for anything else.
std::optional<int> SecondsOfDay(std::string_view t) {
  if (t.size() != 8 || t[2] != ':' || t[5] != ':') return std::nullopt;
  int v[3];
  for (int p = 0; p < 3; ++p) {
    const char a = t[p * 3], b = t[p * 3 + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return std::nullopt;
    v[p] = (a - '0') * 10 + (b - '0');
  }
  if (v[0] > 23 || v[1] > 59 || v[2] > 59) return std::nullopt;
  return v[0] * 3600 + v[1] * 60 + v[2];
}

bool PlausibleAsn(std::string_view asn) {
  if (asn.empty() || asn.size() > 64) return false;
  for (unsigned char c : asn)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

StoredRead ImportedRow(const std::string &bench, int64_t day, int secondsOfDay, const std::string &idName) {
  StoredRead r;
  r.id = NameBasedReadId(idName);
  r.utcOffsetMinutes = LocalUtcOffsetMinutes(day, secondsOfDay);
  r.utcMs = (day * 86400 + secondsOfDay) * 1000 - int64_t{r.utcOffsetMinutes} * 60'000;
  r.bench = bench;
  return r;
}

// The name a day is recorded under when imported: one per bench and day, for both its files.
std::string DayKey(const std::string &bench, int64_t day) {
  return bench + "/" + DayText(day);
}

// One day's files, read and turned into rows.
struct ParsedDay {
  bool readable = true;  // false: a file could not be read; the day is tried again next time
  ReadsDatabase::ImportedFile file;
};

ParsedDay ParseDay(const std::string &bench, int64_t day, const DayFiles &files) {
  ParsedDay parsed;
  parsed.file.name = DayKey(bench, day);
  std::vector<StoredRead> &rows = parsed.file.reads;
  size_t &skipped = parsed.file.skippedLines;
  std::unordered_map<std::string, size_t> readsPerAsn;  // GBK ASN -> rows in the reads file
  if (!files.readsFile.empty()) {
    std::string content;
    if (!ReadWhole(files.readsFile, content)) {
      parsed.readable = false;
      return parsed;
    }
    const bool utf8 = content.starts_with("\xEF\xBB\xBF");
    if (utf8) content.erase(0, 3);
    const std::string fileName = Utf8Name(files.readsFile);
    const std::vector<std::string> lines = Lines(content);
    rows.reserve(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string &line = lines[i];
      if (line.empty()) continue;
      std::optional<std::vector<std::string>> f = CsvFields(line);
      if (i == 0 && f && !f->empty() && !SecondsOfDay((*f)[0])) continue;  // the header row
      const std::optional<int> seconds = f && f->size() == 5 ? SecondsOfDay((*f)[0]) : std::nullopt;
      if (!seconds || !PlausibleAsn((*f)[1])) {
        ++skipped;
        continue;
      }
      const auto text = [utf8](const std::string &field) { return utf8 ? field : Utf8FromGbk(field); };
      ++readsPerAsn[utf8 ? GbkFromUtf8((*f)[1]) : (*f)[1]];
      StoredRead r =
          ImportedRow(bench, day, *seconds, bench + "\n" + fileName + "\n" + std::to_string(i) + "\n" + line);
      r.asn = text((*f)[1]);
      r.shortSerial = text((*f)[2]);
      r.verdictText = text((*f)[3]);
      r.verdictCode = VerdictCodeOfText(r.verdictText);
      r.printed = text((*f)[4]) == "是";
      r.source = ReadSource::kReadsFile;
      rows.push_back(std::move(r));
    }
  }
  if (!files.recordList.empty()) {
    std::string content;
    if (!ReadWhole(files.recordList, content)) {
      parsed.readable = false;
      return parsed;
    }
    const std::string fileName = Utf8Name(files.recordList);
    const std::vector<std::string> lines = Lines(content);
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string &asn = lines[i];
      if (asn.empty()) continue;
      if (!PlausibleAsn(asn)) {
        ++skipped;
        continue;
      }
      // Reads that the reads file holds already are not imported twice.
      if (auto it = readsPerAsn.find(asn); it != readsPerAsn.end() && it->second > 0) {
        --it->second;
        continue;
      }
      StoredRead r =
          ImportedRow(bench, day, 0, bench + "\n" + fileName + "\n" + std::to_string(i) + "\n" + asn);
      r.asn = Utf8FromGbk(asn);
      r.shortSerial = r.asn.substr(0, 11);
      if (r.asn.size() >= 16) r.shortSerial += r.asn[15];
      r.source = ReadSource::kRecordList;
      rows.push_back(std::move(r));
    }
  }
  return parsed;
}

// Reads and parses the days to import, in order, on a thread of its own, while the caller writes
// the days parsed before; it runs at most about `aheadRows` rows ahead. The database is never
// touched here.
class DayParser {
 public:
  DayParser(std::string bench, std::vector<std::pair<int64_t, DayFiles>> days, size_t aheadRows)
      : bench_(std::move(bench)), days_(std::move(days)), aheadRows_(aheadRows), thread_([this] { Run(); }) {}
  ~DayParser() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  DayParser(const DayParser &) = delete;
  DayParser &operator=(const DayParser &) = delete;

  // The next day, in the order given; waits for it to be parsed.
  ParsedDay Next() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !ready_.empty(); });
    ParsedDay day = std::move(ready_.front());
    ready_.pop_front();
    readyRows_ -= day.file.reads.size();
    lock.unlock();
    changed_.notify_all();
    return day;
  }

 private:
  void Run() {
    for (const auto &[day, files] : days_) {
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stop_ || readyRows_ < aheadRows_; });
        if (stop_) return;
      }
      ParsedDay parsed = ParseDay(bench_, day, files);
      {
        const std::lock_guard lock(mutex_);
        readyRows_ += parsed.file.reads.size();
        ready_.push_back(std::move(parsed));
      }
      changed_.notify_all();
    }
  }

  const std::string bench_;
  const std::vector<std::pair<int64_t, DayFiles>> days_;
  const size_t aheadRows_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<ParsedDay> ready_;
  size_t readyRows_ = 0;
  bool stop_ = false;
  std::thread thread_;  // last: started once the members above exist
};

}  // namespace

ImportReport ImportRecordsFolder(ReadsDatabase &database, const std::string &recordsFolderUtf8,
                                 const ImportOptions &options) {
  ImportReport report;
  std::map<int64_t, DayFiles> days;
  std::error_code ec;
  const fs::path folder(std::u8string(recordsFolderUtf8.begin(), recordsFolderUtf8.end()));
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = Utf8Name(it->path());
    if (name.size() < 10) continue;
    const std::optional<int64_t> day = ParseDayText(std::string_view(name).substr(0, 10));
    if (!day) continue;
    const std::string rest = name.substr(10);
    if (rest == ".reads.csv")
      days[*day].readsFile = it->path();
    else if (rest == ".TXT" || rest == ".txt")
      days[*day].recordList = it->path();
  }
  if (ec) {
    report.ok = false;
    report.error = "无法读取文件夹“" + recordsFolderUtf8 + "”";
    return report;
  }

  // The days imported before (by this bench) are known first, so that only the others are read.
  std::set<int64_t> done;
  std::vector<std::pair<int64_t, DayFiles>> toRead;
  for (const auto &[day, files] : days) {
    const std::optional<bool> imported = database.IsImported(DayKey(options.bench, day));
    if (!imported) {
      report.ok = false;
      report.error = database.LastError();
      return report;
    }
    if (*imported)
      done.insert(day);
    else
      toRead.emplace_back(day, files);
  }

  // For the import only, a page cache that holds a batch's index pages (64 MB rather than the
  // usual 2 MB), so a page is written once per batch; given back at the end.
  struct ImportCache {
    sqlite3 *db;
    int64_t before = -2000;
    explicit ImportCache(sqlite3 *handle) : db(handle) {
      sqlite3_stmt *s = nullptr;
      if (sqlite3_prepare_v2(db, "PRAGMA cache_size", -1, &s, nullptr) == SQLITE_OK &&
          sqlite3_step(s) == SQLITE_ROW)
        before = sqlite3_column_int64(s, 0);
      sqlite3_finalize(s);
      sqlite3_exec(db, "PRAGMA cache_size=-65536", nullptr, nullptr, nullptr);
    }
    ~ImportCache() {
      sqlite3_exec(db, ("PRAGMA cache_size=" + std::to_string(before)).c_str(), nullptr, nullptr, nullptr);
    }
  } cache(database.Handle());

  // Days are written in batches of about kBatchRows rows, one transaction (and sync) each: a
  // day's rows land in the same index pages as the next day's, which are then written once. The
  // days of a batch are held in memory until it is written, so a cancel, a crash or a failure
  // loses at most the batch being written, whole, and it is imported again next time. No
  // transaction is open while the progress is told, so a read stored then is on disk at once.
  constexpr size_t kBatchRows = 20'000;
  std::vector<ReadsDatabase::ImportedFile> batch;
  size_t batchRows = 0;
  auto write = [&] {
    if (batch.empty()) return true;
    const bool ok = database.ImportFiles(batch);
    if (ok) {
      report.daysImported += batch.size();
      for (const ReadsDatabase::ImportedFile &file : batch) {
        report.rowsAdded += file.added;
        report.linesSkipped += file.skippedLines;
      }
    } else {
      report.ok = false;
      report.error = database.LastError();
    }
    batch.clear();
    batchRows = 0;
    return ok;
  };

  ImportProgress progress;
  progress.daysTotal = days.size();
  {
    DayParser parser(options.bench, std::move(toRead), kBatchRows);
    for (const auto &entry : days) {
      const int64_t day = entry.first;
      if (options.cancel && options.cancel->load()) {
        report.cancelled = true;
        break;
      }
      progress.day = DayText(day);
      if (options.progress) options.progress(progress);
      ++progress.daysDone;
      if (done.contains(day)) {
        ++report.daysAlreadyImported;
        continue;
      }
      ParsedDay parsed = parser.Next();
      if (!parsed.readable) {
        ++report.filesUnreadable;
        continue;  // not marked as imported: tried again next time
      }
      batchRows += parsed.file.reads.size();
      batch.push_back(std::move(parsed.file));
      if (batchRows >= kBatchRows && !write()) break;
    }
  }
  write();
  if (options.progress) {
    progress.day.clear();
    options.progress(progress);
  }
  return report;
}

}  // namespace qm::db

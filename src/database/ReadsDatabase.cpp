#include "database/ReadsDatabase.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace qm::db {

namespace {

constexpr int kBusyTimeoutMs = 500;
constexpr size_t kRawRecordSize = 1280;

// The schema of version 1. Executed once, inside the transaction that sets user_version.
constexpr const char *kSchema = R"sql(
CREATE TABLE reads(
  seq INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  utc_ms INTEGER NOT NULL,
  utc_offset_min INTEGER NOT NULL,
  local_day INTEGER NOT NULL,
  bench TEXT NOT NULL,
  instrument_serial TEXT NOT NULL,
  asn TEXT NOT NULL,
  short_serial TEXT NOT NULL,
  id_sn TEXT NOT NULL,
  msn TEXT NOT NULL,
  vid INTEGER NOT NULL, pid INTEGER NOT NULL, ver INTEGER NOT NULL, av INTEGER NOT NULL,
  ic_scheme INTEGER NOT NULL,
  verdict_code INTEGER NOT NULL,
  verdict_text TEXT NOT NULL,
  printed INTEGER NOT NULL,
  printed_utc_ms INTEGER NOT NULL,
  source INTEGER NOT NULL,
  sent INTEGER NOT NULL
);
CREATE INDEX reads_time ON reads(utc_ms);
CREATE INDEX reads_asn ON reads(asn, utc_ms);
CREATE INDEX reads_bench ON reads(bench, utc_ms);
CREATE INDEX reads_verdict ON reads(verdict_code, utc_ms);
CREATE INDEX reads_unsent ON reads(seq) WHERE sent = 0;
CREATE TABLE read_records(seq INTEGER PRIMARY KEY, raw BLOB NOT NULL);
CREATE TABLE day_counts(
  local_day INTEGER NOT NULL, bench TEXT NOT NULL, verdict_code INTEGER NOT NULL, count INTEGER NOT NULL,
  PRIMARY KEY(local_day, bench, verdict_code)) WITHOUT ROWID;
CREATE TRIGGER reads_day_count AFTER INSERT ON reads BEGIN
  INSERT INTO day_counts(local_day, bench, verdict_code, count)
    VALUES(NEW.local_day, NEW.bench, NEW.verdict_code, 1)
    ON CONFLICT(local_day, bench, verdict_code) DO UPDATE SET count = count + 1;
END;
CREATE TABLE imported_files(
  name TEXT PRIMARY KEY, rows INTEGER NOT NULL, skipped INTEGER NOT NULL, imported_utc_ms INTEGER NOT NULL);
)sql";

constexpr const char *kColumns =
    "reads.seq, id, utc_ms, utc_offset_min, bench, instrument_serial, asn, short_serial, id_sn, msn, vid, "
    "pid, ver, av, ic_scheme, verdict_code, verdict_text, printed, printed_utc_ms, source, sent";

// A prepared statement, finalised when it goes.
class Stmt {
 public:
  Stmt(sqlite3 *db, const std::string &sql) { rc_ = sqlite3_prepare_v2(db, sql.c_str(), -1, &s_, nullptr); }
  ~Stmt() { sqlite3_finalize(s_); }
  Stmt(const Stmt &) = delete;
  Stmt &operator=(const Stmt &) = delete;
  bool ok() const { return rc_ == SQLITE_OK && s_; }
  sqlite3_stmt *get() const { return s_; }

  void Bind(int i, int64_t v) { sqlite3_bind_int64(s_, i, v); }
  void Bind(int i, const std::string &v) {
    sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  void BindBlob(int i, const uint8_t *data, size_t size) {
    sqlite3_bind_blob(s_, i, size ? data : reinterpret_cast<const uint8_t *>(""), static_cast<int>(size),
                      SQLITE_TRANSIENT);
  }
  int Step() { return sqlite3_step(s_); }
  void Reset() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
  int64_t Int(int col) const { return sqlite3_column_int64(s_, col); }
  std::string Text(int col) const {
    const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(s_, col));
    return t ? std::string(t, static_cast<size_t>(sqlite3_column_bytes(s_, col))) : std::string();
  }
  bool IsNull(int col) const { return sqlite3_column_type(s_, col) == SQLITE_NULL; }

 private:
  sqlite3_stmt *s_ = nullptr;
  int rc_ = SQLITE_ERROR;
};

// The words for an SQLite failure, by its primary code.
std::string Describe(int code, const std::string &path) {
  switch (code & 0xFF) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return "数据库文件已损坏或不是数据库：" + path;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return "数据库被其他程序锁定：" + path;
    case SQLITE_FULL:
      return "磁盘已满，数据库无法写入：" + path;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
      return "数据库无法打开或写入：" + path;
    case SQLITE_IOERR:
      return "数据库读写出错：" + path;
    default:
      return "数据库出错：" + path;
  }
}

StoredRead RowFrom(const Stmt &s) {
  StoredRead r;
  int c = 1;  // column 0 is seq
  r.id = s.Text(c++);
  r.utcMs = s.Int(c++);
  r.utcOffsetMinutes = static_cast<int32_t>(s.Int(c++));
  r.bench = s.Text(c++);
  r.instrumentSerial = s.Text(c++);
  r.asn = s.Text(c++);
  r.shortSerial = s.Text(c++);
  r.idSn = s.Text(c++);
  r.msn = s.Text(c++);
  r.vid = static_cast<int>(s.Int(c++));
  r.pid = static_cast<int>(s.Int(c++));
  r.ver = static_cast<int>(s.Int(c++));
  r.av = static_cast<int>(s.Int(c++));
  r.icScheme = static_cast<int>(s.Int(c++));
  r.verdictCode = static_cast<uint8_t>(s.Int(c++));
  r.verdictText = s.Text(c++);
  r.printed = s.Int(c++) != 0;
  r.printedUtcMs = s.Int(c++);
  r.source = static_cast<ReadSource>(s.Int(c++));
  r.sent = s.Int(c++) != 0;
  return r;
}

// The raw record column (after the others), padded back to its full size.
void RawFrom(const Stmt &s, int col, StoredRead &r) {
  if (s.IsNull(col)) return;
  const auto *data = static_cast<const uint8_t *>(sqlite3_column_blob(s.get(), col));
  const size_t size = std::min(static_cast<size_t>(sqlite3_column_bytes(s.get(), col)), kRawRecordSize);
  r.rawRecord.assign(kRawRecordSize, 0);
  if (data) std::copy(data, data + size, r.rawRecord.begin());
}

// Digits and letters of an ID-SN without its blanks, upper case, so "12 ab" finds "12 AB 34".
std::string CompactHex(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (c == ' ') continue;
    out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return out;
}

constexpr int64_t kMsPerDay = 86'400'000;
// Local offsets lie within UTC-12..UTC+14: a local day lies within this UTC range.
constexpr int64_t kMaxOffsetMs = 14 * 3'600'000;

// The WHERE conditions of a filter (fixed text; the values are bound in the same order).
struct FilterSql {
  std::string where;  // " WHERE ..." or empty
  std::vector<std::string> texts;
  std::vector<int64_t> numbers;
  // Bind order: every condition appends one entry to this list (true: text, false: number).
  std::vector<std::pair<bool, size_t>> order;

  void AddText(const std::string &condition, std::string value) {
    Add(condition);
    order.push_back({true, texts.size()});
    texts.push_back(std::move(value));
  }
  void AddNumber(const std::string &condition, int64_t value) {
    Add(condition);
    order.push_back({false, numbers.size()});
    numbers.push_back(value);
  }
  void Add(const std::string &condition) { where += (where.empty() ? " WHERE " : " AND ") + condition; }
  int Bind(Stmt &s, int first = 1) const {
    int i = first;
    for (auto [isText, index] : order) {
      if (isText)
        s.Bind(i++, texts[index]);
      else
        s.Bind(i++, numbers[index]);
    }
    return i;
  }
};

FilterSql BuildFilter(const ReadFilter &f) {
  FilterSql sql;
  if (!f.asnPart.empty()) sql.AddText("instr(asn, ?) > 0", f.asnPart);
  if (const std::string part = CompactHex(f.idSnPart); !part.empty())
    sql.AddText("instr(replace(id_sn, ' ', ''), ?) > 0", part);
  if (f.fromLocalDay) {
    // The UTC bound lets the time index find the range; local_day decides exactly.
    sql.AddNumber("utc_ms >= ?", *f.fromLocalDay * kMsPerDay - kMaxOffsetMs);
    sql.AddNumber("local_day >= ?", *f.fromLocalDay);
  }
  if (f.toLocalDay) {
    sql.AddNumber("utc_ms < ?", (*f.toLocalDay + 1) * kMsPerDay + kMaxOffsetMs);
    sql.AddNumber("local_day <= ?", *f.toLocalDay);
  }
  if (f.verdictCode) sql.AddNumber("verdict_code = ?", *f.verdictCode);
  if (!f.bench.empty()) sql.AddText("bench = ?", f.bench);
  return sql;
}

std::filesystem::path PathOf(const std::string &utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// The write-ahead log stays when the last connection closes (emptied by the checkpoint, not
// deleted). A program that opens the file for one read (qm738-tool) then overwrites the log's
// existing blocks: its commit flushes data only, instead of creating the log again and flushing
// the folder too.
void KeepWriteAheadLog(sqlite3 *db) {
  int keep = 1;
  sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
}

}  // namespace

std::string ReadsDatabase::DefaultPath(const std::string &dataDir) {
  return dataDir + "/QM-738 Records/reads.db";
}

ReadsDatabase::ReadsDatabase(sqlite3 *db, std::string path) : db_(db), path_(std::move(path)) {}

ReadsDatabase::~ReadsDatabase() {
  sqlite3_close_v2(db_);
}

std::unique_ptr<ReadsDatabase> ReadsDatabase::Open(const std::string &pathUtf8, std::string &errorText) {
  std::error_code ec;
  const std::filesystem::path parent = PathOf(pathUtf8).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);

  sqlite3 *raw = nullptr;
  const int rc = sqlite3_open_v2(pathUtf8.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  std::unique_ptr<ReadsDatabase> db(new ReadsDatabase(raw, pathUtf8));
  if (rc != SQLITE_OK) {
    errorText = Describe(rc, pathUtf8);
    return nullptr;
  }
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);

  // The version first: it is the first read of the file, so a file that is no database fails here.
  int64_t version = 0;
  {
    Stmt s(raw, "PRAGMA user_version");
    if (!s.ok() || s.Step() != SQLITE_ROW) {
      errorText = Describe(sqlite3_errcode(raw), pathUtf8) + "（" + sqlite3_errmsg(raw) + "）";
      return nullptr;
    }
    version = s.Int(0);
  }
  if (version > kSchemaVersion) {
    errorText = "数据库“" + pathUtf8 + "”的格式版本为 " + std::to_string(version) + "，本程序只认识到版本 " +
                std::to_string(kSchemaVersion) + "，请使用新版程序打开";
    return nullptr;
  }
  if (!db->Exec("PRAGMA journal_mode=WAL") || !db->Exec("PRAGMA synchronous=FULL")) {
    errorText = db->LastError();
    return nullptr;
  }
  KeepWriteAheadLog(raw);
  if (version == 0) {
    // A new file (or one of another program without our tables): make the schema atomically.
    if (!db->Exec("BEGIN IMMEDIATE")) {
      errorText = db->LastError();
      return nullptr;
    }
    Stmt again(raw, "PRAGMA user_version");
    const bool stillNew = again.ok() && again.Step() == SQLITE_ROW && again.Int(0) == 0;
    if (stillNew && (!db->Exec(kSchema) ||
                     !db->Exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str()))) {
      errorText = db->LastError();
      db->Exec("ROLLBACK");
      return nullptr;
    }
    if (!db->Exec("COMMIT")) {
      errorText = db->LastError();
      db->Exec("ROLLBACK");
      return nullptr;
    }
  }
  // Our tables must be there (a database of another program with version 0 but other tables
  // fails the schema above; one whose tables were damaged fails here).
  if (!db->Exec("SELECT seq FROM reads LIMIT 0")) {
    errorText = db->LastError();
    return nullptr;
  }
  if (!db->EnsurePrintEvents()) {
    errorText = db->LastError();
    return nullptr;
  }
  return db;
}

bool ReadsDatabase::Fail(const std::string &what) {
  const int code = sqlite3_extended_errcode(db_);
  lastError_ = Describe(code, path_) + "（" + what + "：" + sqlite3_errmsg(db_) + "）";
  return false;
}

bool ReadsDatabase::Exec(const char *sql) {
  char *message = nullptr;
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
  sqlite3_free(message);
  if (rc != SQLITE_OK) return Fail(sql);
  return true;
}

bool ReadsDatabase::InsertRows(std::span<const StoredRead> reads, size_t *added) {
  Stmt row(
      db_,
      "INSERT OR IGNORE INTO reads(id, utc_ms, utc_offset_min, local_day, bench, instrument_serial, asn, "
      "short_serial, id_sn, msn, vid, pid, ver, av, ic_scheme, verdict_code, verdict_text, printed, "
      "printed_utc_ms, source, sent) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  Stmt raw(db_, "INSERT INTO read_records(seq, raw) VALUES(?, ?)");
  if (!row.ok() || !raw.ok()) return Fail("准备写入");
  size_t count = 0;
  for (const StoredRead &r : reads) {
    int i = 1;
    row.Bind(i++, r.id);
    row.Bind(i++, r.utcMs);
    row.Bind(i++, int64_t{r.utcOffsetMinutes});
    row.Bind(i++, r.LocalDay());
    row.Bind(i++, r.bench);
    row.Bind(i++, r.instrumentSerial);
    row.Bind(i++, r.asn);
    row.Bind(i++, r.shortSerial);
    row.Bind(i++, r.idSn);
    row.Bind(i++, r.msn);
    for (int v : {r.vid, r.pid, r.ver, r.av, r.icScheme}) row.Bind(i++, int64_t{v});
    row.Bind(i++, int64_t{r.verdictCode});
    row.Bind(i++, r.verdictText);
    row.Bind(i++, int64_t{r.printed});
    row.Bind(i++, r.printedUtcMs);
    row.Bind(i++, static_cast<int64_t>(r.source));
    row.Bind(i++, int64_t{r.sent});
    if (row.Step() != SQLITE_DONE) return Fail("写入记录");
    row.Reset();
    if (sqlite3_changes(db_) == 0) continue;  // the id is there already
    ++count;
    if (!r.rawRecord.empty()) {
      // Trailing zeros are left out; reading the record back pads them again.
      size_t size = std::min(r.rawRecord.size(), kRawRecordSize);
      while (size > 0 && r.rawRecord[size - 1] == 0) --size;
      raw.Bind(1, sqlite3_last_insert_rowid(db_));
      raw.BindBlob(2, r.rawRecord.data(), size);
      if (raw.Step() != SQLITE_DONE) return Fail("写入原始结果");
      raw.Reset();
    }
  }
  if (added) *added = count;
  return true;
}

bool ReadsDatabase::InsertMany(std::span<const StoredRead> reads, size_t *added) {
  if (!Exec("BEGIN IMMEDIATE")) return false;
  if (!InsertRows(reads, added)) {
    const std::string error = lastError_;
    Exec("ROLLBACK");
    lastError_ = error;
    return false;
  }
  if (!Exec("COMMIT")) {
    const std::string error = lastError_;
    Exec("ROLLBACK");
    lastError_ = error;
    return false;
  }
  return true;
}

bool ReadsDatabase::Insert(const StoredRead &read) {
  return InsertMany(std::span<const StoredRead>(&read, 1));
}

bool ReadsDatabase::SetPrinted(const std::string &id, int64_t utcMs) {
  if (!Exec("BEGIN IMMEDIATE")) return false;
  bool ok = false;
  {
    Stmt s(db_, "UPDATE reads SET printed = 1, printed_utc_ms = ? WHERE id = ?");
    if (s.ok()) {
      s.Bind(1, utcMs);
      s.Bind(2, id);
      ok = s.Step() == SQLITE_DONE;
    }
    if (!ok) Fail("标记已打印");
  }
  if (ok) ok = AddPrintEvent(id, utcMs) && Exec("COMMIT");
  if (!ok) {
    const std::string error = lastError_;
    Exec("ROLLBACK");
    lastError_ = error;
  }
  return ok;
}

ArchiveOutcome ReadsDatabase::Archive(const StoredRead &read) {
  ArchiveOutcome outcome;
  outcome.stored = Insert(read);
  if (!outcome.stored) outcome.error = lastError_;
  if (!read.asn.empty())
    outcome.seen = LookUp(read.asn, read.idSn, read.bench, read.utcMs, read.utcOffsetMinutes, read.id);
  if (outcome.stored && !outcome.seen && !read.asn.empty()) outcome.error = lastError_;
  return outcome;
}

std::optional<SeenBefore> ReadsDatabase::LookUp(const std::string &asn, const std::string &idSn,
                                                const std::string &bench, int64_t utcMs,
                                                int32_t utcOffsetMinutes, const std::string &excludeId) {
  StoredRead at;
  at.utcMs = utcMs;
  at.utcOffsetMinutes = utcOffsetMinutes;
  SeenBefore seen;
  seen.asn = asn;
  {
    // One pass over the ASN's rows (index reads_asn). ?4 empty: no chip comparison.
    Stmt s(db_,
           "SELECT COUNT(*), MAX(local_day <> ?3), MAX(bench <> ?5), "
           "MAX(CASE WHEN ?4 <> '' AND id_sn <> '' AND id_sn <> ?4 THEN id_sn END) "
           "FROM reads WHERE asn = ?1 AND id <> ?2");
    if (!s.ok()) return Fail("查询序列号"), std::nullopt;
    s.Bind(1, asn);
    s.Bind(2, excludeId);
    s.Bind(3, at.LocalDay());
    s.Bind(4, idSn);
    s.Bind(5, bench);
    if (s.Step() != SQLITE_ROW) return Fail("查询序列号"), std::nullopt;
    seen.count = s.Int(0);
    seen.onAnotherDay = s.Int(1) != 0;
    seen.onAnotherBench = s.Int(2) != 0;
    if (!s.IsNull(3)) {
      seen.differentChip = true;
      seen.otherIdSn = s.Text(3);
    }
  }
  if (seen.count == 0) return seen;
  for (const bool first : {true, false}) {
    Stmt s(db_, std::string("SELECT utc_ms, utc_offset_min, bench FROM reads WHERE asn = ?1 AND id <> ?2 "
                            "ORDER BY utc_ms ") +
                    (first ? "ASC, seq ASC" : "DESC, seq DESC") + " LIMIT 1");
    if (!s.ok()) return Fail("查询序列号"), std::nullopt;
    s.Bind(1, asn);
    s.Bind(2, excludeId);
    if (s.Step() != SQLITE_ROW) return Fail("查询序列号"), std::nullopt;
    (first ? seen.firstUtcMs : seen.lastUtcMs) = s.Int(0);
    (first ? seen.firstUtcOffsetMinutes : seen.lastUtcOffsetMinutes) = static_cast<int32_t>(s.Int(1));
    (first ? seen.firstBench : seen.lastBench) = s.Text(2);
  }
  return seen;
}

std::optional<StoredRead> ReadsDatabase::Get(const std::string &id) {
  lastError_.clear();
  Stmt s(db_, std::string("SELECT ") + kColumns +
                  ", read_records.raw FROM reads LEFT JOIN read_records ON read_records.seq = reads.seq "
                  "WHERE id = ?");
  if (!s.ok()) return Fail("读取记录"), std::nullopt;
  s.Bind(1, id);
  const int rc = s.Step();
  if (rc == SQLITE_DONE) return std::nullopt;
  if (rc != SQLITE_ROW) return Fail("读取记录"), std::nullopt;
  StoredRead r = RowFrom(s);
  RawFrom(s, 21, r);
  return r;
}

std::optional<ReadPage> ReadsDatabase::Query(const ReadFilter &filter, size_t limit,
                                             const std::optional<ReadCursor> &after) {
  FilterSql sql = BuildFilter(filter);
  if (after) {
    // "(utc_ms, seq) < (a, s)": the rows after the cursor in newest-first order.
    sql.AddNumber("(utc_ms < ? OR (utc_ms = ? AND reads.seq < ?))", after->utcMs);
    sql.order.push_back({false, sql.numbers.size()});
    sql.numbers.push_back(after->utcMs);
    sql.order.push_back({false, sql.numbers.size()});
    sql.numbers.push_back(after->seq);
  }
  Stmt s(db_, std::string("SELECT ") + kColumns + " FROM reads" + sql.where +
                  " ORDER BY utc_ms DESC, reads.seq DESC LIMIT ?");
  if (!s.ok()) return Fail("查询记录"), std::nullopt;
  const int next = sql.Bind(s);
  s.Bind(next, static_cast<int64_t>(limit) + 1);
  ReadPage page;
  int64_t lastSeq = 0;
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    if (page.rows.size() == limit) {
      const StoredRead &last = page.rows.back();
      page.next = ReadCursor{last.utcMs, lastSeq};
      break;
    }
    page.rows.push_back(RowFrom(s));
    lastSeq = s.Int(0);
  }
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Fail("查询记录"), std::nullopt;
  return page;
}

std::optional<std::vector<PeriodCount>> ReadsDatabase::CountByPeriod(const ReadFilter &filter) {
  const bool singleDay =
      filter.fromLocalDay && filter.toLocalDay && *filter.fromLocalDay == *filter.toLocalDay;
  std::string sqlText;
  FilterSql sql;
  if (!singleDay && filter.asnPart.empty() && CompactHex(filter.idSnPart).empty()) {
    // Whole days without a text filter: the per-day counts kept beside the rows.
    if (filter.fromLocalDay) sql.AddNumber("local_day >= ?", *filter.fromLocalDay);
    if (filter.toLocalDay) sql.AddNumber("local_day <= ?", *filter.toLocalDay);
    if (filter.verdictCode) sql.AddNumber("verdict_code = ?", *filter.verdictCode);
    if (!filter.bench.empty()) sql.AddText("bench = ?", filter.bench);
    sqlText = "SELECT local_day, verdict_code, SUM(count) FROM day_counts" + sql.where +
              " GROUP BY local_day, verdict_code ORDER BY local_day, verdict_code";
  } else {
    sql = BuildFilter(filter);
    const std::string period =
        singleDay ? "(((utc_ms + utc_offset_min * 60000) % 86400000) + 86400000) % 86400000 / 3600000"
                  : "local_day";
    sqlText = "SELECT " + period + " AS period, verdict_code, COUNT(*) FROM reads" + sql.where +
              " GROUP BY period, verdict_code ORDER BY period, verdict_code";
  }
  Stmt s(db_, sqlText);
  if (!s.ok()) return Fail("统计记录"), std::nullopt;
  sql.Bind(s);
  std::vector<PeriodCount> counts;
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW)
    counts.push_back({s.Int(0), static_cast<uint8_t>(s.Int(1)), s.Int(2)});
  if (rc != SQLITE_DONE) return Fail("统计记录"), std::nullopt;
  return counts;
}

std::optional<int64_t> ReadsDatabase::Count(const ReadFilter &filter) {
  const FilterSql sql = BuildFilter(filter);
  Stmt s(db_, "SELECT COUNT(*) FROM reads" + sql.where);
  if (!s.ok()) return Fail("统计记录"), std::nullopt;
  sql.Bind(s);
  if (s.Step() != SQLITE_ROW) return Fail("统计记录"), std::nullopt;
  return s.Int(0);
}

std::optional<std::vector<std::string>> ReadsDatabase::Benches() {
  // From the per-day counts: far fewer rows than the reads.
  Stmt s(db_, "SELECT DISTINCT bench FROM day_counts ORDER BY bench");
  if (!s.ok()) return Fail("读取工位"), std::nullopt;
  std::vector<std::string> benches;
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) benches.push_back(s.Text(0));
  if (rc != SQLITE_DONE) return Fail("读取工位"), std::nullopt;
  return benches;
}

std::optional<std::vector<StoredRead>> ReadsDatabase::Unsent(size_t limit) {
  Stmt s(db_, std::string("SELECT ") + kColumns +
                  ", read_records.raw FROM reads LEFT JOIN read_records ON read_records.seq = reads.seq "
                  "WHERE sent = 0 ORDER BY reads.seq LIMIT ?");
  if (!s.ok()) return Fail("读取待上传记录"), std::nullopt;
  s.Bind(1, static_cast<int64_t>(limit));
  std::vector<StoredRead> rows;
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    rows.push_back(RowFrom(s));
    RawFrom(s, 21, rows.back());
  }
  if (rc != SQLITE_DONE) return Fail("读取待上传记录"), std::nullopt;
  return rows;
}

std::optional<int64_t> ReadsDatabase::UnsentCount() {
  Stmt s(db_, "SELECT COUNT(*) FROM reads WHERE sent = 0");
  if (!s.ok() || s.Step() != SQLITE_ROW) return Fail("统计待上传记录"), std::nullopt;
  return s.Int(0);
}

bool ReadsDatabase::MarkSent(std::span<const std::string> ids) {
  if (!Exec("BEGIN IMMEDIATE")) return false;
  Stmt s(db_, "UPDATE reads SET sent = 1 WHERE id = ?");
  bool ok = s.ok();
  for (size_t i = 0; ok && i < ids.size(); ++i) {
    s.Bind(1, ids[i]);
    ok = s.Step() == SQLITE_DONE;
    s.Reset();
  }
  if (!ok) {
    Fail("标记已上传");
    const std::string error = lastError_;
    Exec("ROLLBACK");
    lastError_ = error;
    return false;
  }
  return Exec("COMMIT");
}

std::optional<bool> ReadsDatabase::IsImported(const std::string &name) {
  Stmt s(db_, "SELECT 1 FROM imported_files WHERE name = ?");
  if (!s.ok()) return Fail("读取导入记录"), std::nullopt;
  s.Bind(1, name);
  const int rc = s.Step();
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return Fail("读取导入记录"), std::nullopt;
}

bool ReadsDatabase::ImportFile(const std::string &name, std::span<const StoredRead> reads,
                               size_t skippedLines, size_t *added) {
  if (!Exec("BEGIN IMMEDIATE")) return false;
  // A row of a reads file that this program also stored live (the day's file was imported after
  // the database was in use) is there already: same bench and ASN within the same second.
  std::vector<StoredRead> fresh;
  Stmt live(db_,
            "SELECT 1 FROM reads WHERE asn = ? AND bench = ? AND utc_ms >= ? AND utc_ms < ? AND source = 0");
  bool ok = live.ok();
  for (size_t i = 0; ok && i < reads.size(); ++i) {
    const StoredRead &r = reads[i];
    if (r.source == ReadSource::kReadsFile) {
      live.Bind(1, r.asn);
      live.Bind(2, r.bench);
      live.Bind(3, r.utcMs);
      live.Bind(4, r.utcMs + 1000);
      const int rc = live.Step();
      live.Reset();
      if (rc == SQLITE_ROW) continue;
      ok = rc == SQLITE_DONE;
    }
    fresh.push_back(r);
  }
  if (!ok) Fail("读取导入记录");
  size_t count = 0;
  if (ok) ok = InsertRows(fresh, &count);
  if (ok) {
    Stmt s(db_,
           "INSERT OR REPLACE INTO imported_files(name, rows, skipped, imported_utc_ms) "
           "VALUES(?, ?, ?, CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER))");
    ok = s.ok();
    if (ok) {
      s.Bind(1, name);
      s.Bind(2, static_cast<int64_t>(count));
      s.Bind(3, static_cast<int64_t>(skippedLines));
      ok = s.Step() == SQLITE_DONE;
    }
    if (!ok) Fail("记录导入");
  }
  if (ok) ok = Exec("COMMIT");
  if (!ok) {
    const std::string error = lastError_;
    Exec("ROLLBACK");
    lastError_ = error;
    return false;
  }
  if (added) *added = count;
  return true;
}

// --- Prints for the shared server ------------------------------------------------------------
// A table of its own beside the schema above, made when a file lacks it. A file that had reads
// printed before it existed gets an event for each printed read already sent, so the server learns
// of prints it may have missed (one it had already is not stored twice).

bool ReadsDatabase::EnsurePrintEvents() {
  {
    Stmt has(db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'print_events'");
    if (!has.ok()) return Fail("读取打印记录");
    const int rc = has.Step();
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) return Fail("读取打印记录");
  }
  if (!Exec("BEGIN IMMEDIATE")) return false;
  const bool ok = Exec(
      "CREATE TABLE IF NOT EXISTS print_events("
      "  read_id TEXT NOT NULL, utc_ms INTEGER NOT NULL, bench TEXT NOT NULL, sent INTEGER NOT NULL,"
      "  PRIMARY KEY(read_id, utc_ms));"
      "CREATE INDEX IF NOT EXISTS print_events_unsent ON print_events(sent) WHERE sent = 0;"
      "INSERT OR IGNORE INTO print_events(read_id, utc_ms, bench, sent)"
      "  SELECT id, printed_utc_ms, bench, 0 FROM reads WHERE printed = 1 AND sent = 1;"
      "COMMIT");
  if (!ok) {
    const std::string error = lastError_;
    Exec("ROLLBACK");
    lastError_ = error;
  }
  return ok;
}

bool ReadsDatabase::AddPrintEvent(const std::string &id, int64_t utcMs) {
  Stmt s(db_,
         "INSERT OR IGNORE INTO print_events(read_id, utc_ms, bench, sent) "
         "SELECT id, ?, bench, 0 FROM reads WHERE id = ?");
  if (!s.ok()) return Fail("记录打印");
  s.Bind(1, utcMs);
  s.Bind(2, id);
  if (s.Step() != SQLITE_DONE) return Fail("记录打印");
  return true;
}

std::optional<std::vector<PrintEvent>> ReadsDatabase::UnsentPrints(size_t limit) {
  Stmt s(db_, "SELECT read_id, utc_ms, bench FROM print_events WHERE sent = 0 ORDER BY rowid LIMIT ?");
  if (!s.ok()) return Fail("读取待上传打印记录"), std::nullopt;
  s.Bind(1, static_cast<int64_t>(limit));
  std::vector<PrintEvent> prints;
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) prints.push_back({s.Text(0), s.Int(1), s.Text(2)});
  if (rc != SQLITE_DONE) return Fail("读取待上传打印记录"), std::nullopt;
  return prints;
}

std::optional<int64_t> ReadsDatabase::UnsentPrintCount() {
  Stmt s(db_, "SELECT COUNT(*) FROM print_events WHERE sent = 0");
  if (!s.ok() || s.Step() != SQLITE_ROW) return Fail("统计待上传打印记录"), std::nullopt;
  return s.Int(0);
}

bool ReadsDatabase::MarkPrintsSent(std::span<const PrintEvent> prints) {
  if (!Exec("BEGIN IMMEDIATE")) return false;
  bool ok = false;
  {
    Stmt s(db_, "UPDATE print_events SET sent = 1 WHERE read_id = ? AND utc_ms = ?");
    ok = s.ok();
    for (size_t i = 0; ok && i < prints.size(); ++i) {
      s.Bind(1, prints[i].readId);
      s.Bind(2, prints[i].utcMs);
      ok = s.Step() == SQLITE_DONE;
      s.Reset();
    }
    if (!ok) Fail("标记打印记录已上传");
  }
  if (ok) ok = Exec("COMMIT");
  if (!ok) {
    const std::string error = lastError_;
    Exec("ROLLBACK");
    lastError_ = error;
  }
  return ok;
}

}  // namespace qm::db

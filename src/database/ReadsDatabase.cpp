#include "database/ReadsDatabase.h"

#include <sqlite3.h>

#include <algorithm>
#include <compare>
#include <filesystem>
#include <iterator>
#include <limits>
#include <map>
#include <string_view>
#include <system_error>
#include <utility>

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

// Version 2: a trigram index of the ASN and of the ID-SN without its blanks, so that a "part of"
// filter finds its rows without reading every row. Contentless (the texts stay in reads only),
// kept in step by triggers; the rows already present are indexed by the same step.
// Case-sensitive, like the filter itself. Its rowid is the row's text key (second of the read,
// then the low bits of seq; see TextKey), so the index lists its rows newest first and a page
// stops reading it as soon as it is full.
#define QM_TEXT_KEY(row) \
  "((min(max(" row ".utc_ms / 1000, 0), 34359738367) << 28) | (" row ".seq & 268435455))"
constexpr const char *kSchemaTextIndex =
    "CREATE VIRTUAL TABLE reads_text USING fts5(asn, id_sn, content='', columnsize=0, detail=column, "
    "tokenize='trigram case_sensitive 1');"
    "INSERT INTO reads_text(rowid, asn, id_sn) SELECT " QM_TEXT_KEY("reads") ", asn, replace(id_sn, ' ', '') "
    "FROM reads;"
    "CREATE TRIGGER reads_text_insert AFTER INSERT ON reads BEGIN "
    "INSERT INTO reads_text(rowid, asn, id_sn) VALUES(" QM_TEXT_KEY("NEW") ", NEW.asn, replace(NEW.id_sn, ' ', '')); "
    "END;"
    "CREATE TRIGGER reads_text_delete AFTER DELETE ON reads BEGIN "
    "INSERT INTO reads_text(reads_text, rowid, asn, id_sn) "
    "VALUES('delete', " QM_TEXT_KEY("OLD") ", OLD.asn, replace(OLD.id_sn, ' ', '')); "
    "END;"
    "CREATE TRIGGER reads_text_update AFTER UPDATE OF seq, utc_ms, asn, id_sn ON reads BEGIN "
    "INSERT INTO reads_text(reads_text, rowid, asn, id_sn) "
    "VALUES('delete', " QM_TEXT_KEY("OLD") ", OLD.asn, replace(OLD.id_sn, ' ', '')); "
    "INSERT INTO reads_text(rowid, asn, id_sn) VALUES(" QM_TEXT_KEY("NEW") ", NEW.asn, replace(NEW.id_sn, ' ', '')); "
    "END;";

// The text key of a row, as QM_TEXT_KEY makes it: the second of the read (clamped to 0 ..
// 2^35 - 1, about the year 3000) above the low 28 bits of seq. Newer seconds have larger keys;
// two rows share a key only when read in the same second and inserted 2^28 rows apart; the index
// then keeps the later one's texts, and the earlier row is not found by a part filter.
constexpr int kTextKeySeqBits = 28;
constexpr int64_t kTextKeySeqMask = (int64_t{1} << kTextKeySeqBits) - 1;
constexpr int64_t kTextKeyMaxSecond = (int64_t{1} << 35) - 1;
int64_t TextKeySecond(int64_t utcMs) {
  return std::clamp<int64_t>(utcMs / 1000, 0, kTextKeyMaxSecond);
}
int64_t TextKey(int64_t utcMs, int64_t seq) {
  return (TextKeySecond(utcMs) << kTextKeySeqBits) | (seq & kTextKeySeqMask);
}
// The UTC range of the rows of a key's second.
std::pair<int64_t, int64_t> TextKeyRange(int64_t key) {
  const int64_t second = key >> kTextKeySeqBits;
  return {second == 0 ? std::numeric_limits<int64_t>::min() : second * 1000,
          second == kTextKeyMaxSecond ? std::numeric_limits<int64_t>::max() : second * 1000 + 999};
}

// Version 3: the bytes and byte pairs of all the ASNs (field 0) and ID-SNs without blanks (field
// 1), with the number of rows of all days holding each (read_grams): a part with one that no row
// holds matches nothing, and one that many rows hold is looked for without its days (below). Two
// more entries (field 2) count rows: gram 0 the rows inserted, by a trigger, so also those of a
// program of an older version that had the file open before it was upgraded; gram 2 the rows whose
// grams the insert path or the fill counted, here and per day. While they differ the counts are
// not used, and the next open counts them again (EnsureReadGrams).
// Gram 1 was the counter of rows counted by version 3; it is left out, so that such a program
// still running beside this one sees its own counts as incomplete and reads the rows.
constexpr const char *kSchemaGrams =
    "CREATE TABLE read_grams(field INTEGER NOT NULL, gram INTEGER NOT NULL, rows INTEGER NOT NULL, "
    "PRIMARY KEY(field, gram)) WITHOUT ROWID;"
    "CREATE TRIGGER reads_grams_rows AFTER INSERT ON reads BEGIN "
    "UPDATE read_grams SET rows = rows + 1 WHERE field = 2 AND gram = 0; "
    "END;";

// Version 4: the bytes and byte pairs that occur in the ASNs and in the ID-SNs without blanks, per
// local day, with the number of that day's rows holding each. A part of one or two characters has
// no trigram; the days on which each of its bytes and byte pairs occurs are the only ones whose
// rows may hold it, so its filter reads those days' rows only (through the time index), and none
// when there is no such day. Bytes rather than characters: a text that holds the part holds its
// bytes in the same order whatever the encoding, and there are at most 256 + 65,536 of them per
// day. While a gram is held by at most kListedRows rows of a day, `seqs` lists those rows (their
// seq, in decimal, separated by blanks; NULL beyond): a part that such a gram of each day belongs
// to is found by reading those rows alone, so a part that a few rows a day hold needs no day read.
// Keyed by the day first, so that a read's grams (all of one day) lie together and its insert
// writes a page or two of the table; a gram's days are found through the days of day_counts.
// Kept by the insert path (InsertRows); the rows already present are counted by the step's fill
// (FillReadGrams). Counts only grow: a deleted row leaves its grams, which costs reading a day at
// worst, never a row.
constexpr const char *kSchemaGramDays =
    "CREATE TABLE read_gram_days(field INTEGER NOT NULL, gram INTEGER NOT NULL, local_day INTEGER NOT NULL, "
    "rows INTEGER NOT NULL, seqs TEXT, PRIMARY KEY(local_day, field, gram)) WITHOUT ROWID;";
constexpr int64_t kListedRows = 8;

// `seqs` of read_gram_days for `rows` rows with these seqs: the list, or nullopt beyond kListedRows.
std::optional<std::string> SeqList(const std::vector<int64_t> &seqs, int64_t rows) {
  if (rows > kListedRows) return std::nullopt;
  std::string list;
  for (const int64_t seq : seqs) list.append(list.empty() ? "" : " ").append(std::to_string(seq));
  return list;
}

// The seqs of a `seqs` list; nullopt when it is not one (a damaged file): the day is read then.
std::optional<std::vector<int64_t>> SeqsOf(std::string_view list) {
  std::vector<int64_t> seqs;
  size_t i = 0;
  while (i < list.size()) {
    int64_t seq = 0;
    size_t digits = 0;
    for (; i < list.size() && list[i] >= '0' && list[i] <= '9' && digits < 18; ++i, ++digits)
      seq = seq * 10 + (list[i] - '0');
    if (digits == 0 || (i < list.size() && list[i] != ' ')) return std::nullopt;
    seqs.push_back(seq);
    if (i < list.size()) ++i;
  }
  if (seqs.empty() || static_cast<int64_t>(seqs.size()) > kListedRows) return std::nullopt;
  return seqs;
}

// The fields of read_gram_days (and of the counters), and the gram numbers: a byte b is b, a pair
// (a, b) is 256 + a * 256 + b.
constexpr int kGramFieldAsn = 0;
constexpr int kGramFieldIdSn = 1;
constexpr int kGramFieldRows = 2;  // in read_grams; gram 0: rows inserted; gram 2: rows counted
constexpr int64_t kGramRowsInserted = 0;
constexpr int64_t kGramRowsCounted = 2;
constexpr size_t kGramCount = 256 + 65'536;

// The distinct grams of `text`, ascending. `skipBlanks`: the blanks are left out first (ID-SN).
std::vector<uint32_t> GramsOf(std::string_view text, bool skipBlanks) {
  std::vector<uint32_t> grams;
  int previous = -1;
  for (char c : text) {
    if (skipBlanks && c == ' ') continue;
    const auto b = static_cast<uint8_t>(c);
    grams.push_back(b);
    if (previous >= 0) grams.push_back(256 + static_cast<uint32_t>(previous) * 256 + b);
    previous = b;
  }
  std::sort(grams.begin(), grams.end());
  grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
  return grams;
}

// The grams that a part filter's rows must hold, each with its field: the ASN part's, then the
// ID-SN part's, each part's byte pairs first (they are rarer than bytes).
std::vector<std::pair<int, uint32_t>> PartGrams(const std::string &asnPart, const std::string &idSnPart) {
  std::vector<std::pair<int, uint32_t>> grams;
  for (const auto &[field, part] :
       {std::pair{kGramFieldAsn, &asnPart}, std::pair{kGramFieldIdSn, &idSnPart}}) {
    const std::vector<uint32_t> own = GramsOf(*part, false);
    for (auto gram = own.rbegin(); gram != own.rend(); ++gram) grams.emplace_back(field, *gram);
  }
  return grams;
}

// The steps from an empty file to the current schema: a file of version v gets the steps above v,
// in order, in one transaction with the new user_version.
struct SchemaStep {
  int version;
  const char *sql;
  bool fillsReadGrams;  // then read_gram_days is filled from the rows present, after the SQL
};
constexpr SchemaStep kSchemaSteps[] = {
    {1, kSchema, false},
    {2, kSchemaTextIndex, false},
    {3, kSchemaGrams, false},
    {4, kSchemaGramDays, true},
};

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
  void Bind(int i, const std::optional<std::string> &v) {
    if (v)
      Bind(i, *v);
    else
      sqlite3_bind_null(s_, i);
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

// The characters of UTF-8 text, each as its bytes; nullopt when the text is not valid UTF-8.
std::optional<std::vector<std::string_view>> Utf8Characters(std::string_view text) {
  std::vector<std::string_view> chars;
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<uint8_t>(text[i]);
    const size_t length = lead < 0x80             ? 1
                          : (lead & 0xE0) == 0xC0 ? 2
                          : (lead & 0xF0) == 0xE0 ? 3
                          : (lead & 0xF8) == 0xF0 ? 4
                                                  : 0;
    if (length == 0 || i + length > text.size()) return std::nullopt;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<uint8_t>(text[i + k]) & 0xC0) != 0x80) return std::nullopt;
    chars.push_back(text.substr(i, length));
    i += length;
  }
  return chars;
}

// The distinct trigrams of `part`, each quoted for an FTS5 query. None when the part has fewer
// than three characters or is not UTF-8: the trigram index cannot answer it.
std::vector<std::string> QuotedTrigrams(const std::string &part) {
  std::vector<std::string> trigrams;
  const auto chars = Utf8Characters(part);
  if (!chars || chars->size() < 3) return trigrams;
  for (size_t i = 0; i + 3 <= chars->size(); ++i) {
    std::string quoted = "\"";
    for (size_t k = i; k < i + 3; ++k)
      for (char c : (*chars)[k]) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    quoted += '"';
    if (std::find(trigrams.begin(), trigrams.end(), quoted) == trigrams.end()) trigrams.push_back(quoted);
  }
  return trigrams;
}

// The "part of" conditions of a filter: the texts, and (once ReadsDatabase::ChooseTrigrams has
// looked at the index) the query of the trigram index that narrows the rows to those that may
// hold them; empty when no part has a trigram.
struct TextFilter {
  std::string asnPart;
  std::string idSnPart;  // compacted (CompactHex)
  std::string indexQuery;

  explicit TextFilter(const ReadFilter &f) : asnPart(f.asnPart), idSnPart(CompactHex(f.idSnPart)) {}
  bool Empty() const { return asnPart.empty() && idSnPart.empty(); }
  // The FROM clause: the rows the index names when it has a query (bind indexQuery first).
  std::string From() const {
    return indexQuery.empty()
               ? std::string(" FROM reads")
               : std::string(
                     " FROM (SELECT rowid AS hit FROM reads_text WHERE reads_text MATCH ?) "
                     "CROSS JOIN reads ON reads.utc_ms BETWEEN "
                     "CASE WHEN hit >> 28 = 0 THEN -9223372036854775808 ELSE (hit >> 28) * 1000 END "
                     "AND CASE WHEN hit >> 28 = 34359738367 THEN 9223372036854775807 "
                     "ELSE (hit >> 28) * 1000 + 999 END AND " QM_TEXT_KEY("reads") " = hit");
  }
};

// `utcBounds`: the date range also bounds utc_ms, so that the time index finds it (left out when
// the caller bounds utc_ms more narrowly itself).
FilterSql BuildFilter(const ReadFilter &f, bool withText = true, bool utcBounds = true) {
  FilterSql sql;
  if (withText) {
    const TextFilter text(f);
    if (!text.asnPart.empty()) sql.AddText("instr(asn, ?) > 0", text.asnPart);
    if (!text.idSnPart.empty()) sql.AddText("instr(replace(id_sn, ' ', ''), ?) > 0", text.idSnPart);
  }
  if (f.fromLocalDay) {
    // The UTC bound lets the time index find the range; local_day decides exactly.
    if (utcBounds) sql.AddNumber("utc_ms >= ?", *f.fromLocalDay * kMsPerDay - kMaxOffsetMs);
    sql.AddNumber("local_day >= ?", *f.fromLocalDay);
  }
  if (f.toLocalDay) {
    if (utcBounds) sql.AddNumber("utc_ms < ?", (*f.toLocalDay + 1) * kMsPerDay + kMaxOffsetMs);
    sql.AddNumber("local_day <= ?", *f.toLocalDay);
  }
  if (f.verdictCode) sql.AddNumber("verdict_code = ?", *f.verdictCode);
  if (!f.bench.empty()) sql.AddText("bench = ?", f.bench);
  return sql;
}

// The UTC ranges [from, to] that hold the rows of the local days `days` (ascending), newest
// first, overlapping ranges joined (so that no row is in two). A day too far from today to compute
// with stands for all times.
std::vector<std::pair<int64_t, int64_t>> UtcRangesOf(const std::vector<int64_t> &days) {
  constexpr int64_t kFarDay = 100'000'000;  // about 270,000 years
  std::vector<std::pair<int64_t, int64_t>> ranges;
  for (auto day = days.rbegin(); day != days.rend(); ++day) {
    const bool far = *day < -kFarDay || *day > kFarDay;
    const int64_t from = far ? std::numeric_limits<int64_t>::min() : *day * kMsPerDay - kMaxOffsetMs;
    const int64_t to = far ? std::numeric_limits<int64_t>::max() : (*day + 1) * kMsPerDay + kMaxOffsetMs - 1;
    if (!ranges.empty() && to >= ranges.back().first)
      ranges.back() = {std::min(from, ranges.back().first), std::max(to, ranges.back().second)};
    else
      ranges.push_back({from, to});
  }
  return ranges;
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
  if (version < kSchemaVersion && !db->Upgrade()) {
    errorText = db->LastError();
    return nullptr;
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
  if (!db->EnsureReadGrams()) {
    errorText = db->LastError();
    return nullptr;
  }
  return db;
}

std::optional<int> ReadsDatabase::StoredSchemaVersion(const std::string &pathUtf8, std::string &errorText) {
  sqlite3 *raw = nullptr;
  const int rc = sqlite3_open_v2(pathUtf8.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  std::optional<int> version;
  if (rc != SQLITE_OK) {
    errorText = Describe(rc, pathUtf8);
  } else {
    sqlite3_busy_timeout(raw, kBusyTimeoutMs);
    Stmt s(raw, "PRAGMA user_version");
    if (s.ok() && s.Step() == SQLITE_ROW)
      version = static_cast<int>(s.Int(0));
    else
      errorText = Describe(sqlite3_errcode(raw), pathUtf8) + "（" + sqlite3_errmsg(raw) + "）";
  }
  sqlite3_close_v2(raw);
  return version;
}

bool ReadsDatabase::Upgrade() {
  // Another process may be upgrading the same file: the version is read again under the write lock.
  if (!Exec("BEGIN IMMEDIATE")) return false;
  bool ok = true;
  int64_t version = 0;
  {
    Stmt s(db_, "PRAGMA user_version");
    ok = s.ok() && s.Step() == SQLITE_ROW;
    if (ok) version = s.Int(0);
  }
  if (!ok) Fail("读取格式版本");
  // A version-0 file with tables of another program fails the first step (its names are taken).
  for (const SchemaStep &step : kSchemaSteps)
    if (ok && step.version > version) ok = Exec(step.sql) && (!step.fillsReadGrams || FillReadGrams());
  if (ok && version < kSchemaVersion)
    ok = Exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
  return EndTransaction(ok);
}

bool ReadsDatabase::FillReadGrams() {
  // One pass over the rows in the table's order, where a day's rows mostly follow each other. The
  // current day is counted in a dense table (each gram once per row, with the first rows' seqs);
  // when the day changes, its grams go to a list, which is sorted and summed at the end (a day met
  // again adds to its entries) and written in the table's key order.
  struct Entry {
    int64_t key;  // field << 17 | gram
    int64_t day;
    int64_t rows;
    std::vector<int64_t> seqs;  // while rows <= kListedRows
  };
  std::vector<Entry> entries;
  auto sumEntries = [&entries] {
    std::sort(entries.begin(), entries.end(),
              [](const Entry &a, const Entry &b) { return a.day != b.day ? a.day < b.day : a.key < b.key; });
    size_t out = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (out > 0 && entries[out - 1].key == entries[i].key && entries[out - 1].day == entries[i].day) {
        Entry &e = entries[out - 1];
        e.rows += entries[i].rows;
        if (e.rows <= kListedRows)
          e.seqs.insert(e.seqs.end(), entries[i].seqs.begin(), entries[i].seqs.end());
        else
          e.seqs.clear();
      } else {
        if (out != i) entries[out] = std::move(entries[i]);  // not onto itself, which may empty it
        ++out;
      }
    }
    entries.resize(out);
  };
  std::vector<int64_t> counts(2 * kGramCount);
  std::vector<std::vector<int64_t>> seqs(2 * kGramCount);
  std::vector<uint32_t> touched;  // field * kGramCount + gram
  std::optional<int64_t> day;
  auto flushDay = [&] {
    for (uint32_t index : touched) {
      entries.push_back(
          {static_cast<int64_t>(index / kGramCount) << 17 | static_cast<int64_t>(index % kGramCount), *day,
           counts[index], std::move(seqs[index])});
      counts[index] = 0;
      seqs[index].clear();
    }
    touched.clear();
    if (entries.size() > (size_t{1} << 20)) sumEntries();  // bounds the memory of any order of rows
  };
  int64_t rows = 0;
  {
    Stmt s(db_, "SELECT local_day, asn, id_sn, seq FROM reads");
    if (!s.ok()) return Fail("统计序列号字符");
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) {
      ++rows;
      if (day != s.Int(0)) {
        if (day) flushDay();
        day = s.Int(0);
      }
      for (const int field : {kGramFieldAsn, kGramFieldIdSn})
        for (uint32_t gram : GramsOf(s.Text(field + 1), field == kGramFieldIdSn)) {
          const uint32_t index = static_cast<uint32_t>(field * kGramCount) + gram;
          if (counts[index]++ == 0) touched.push_back(index);
          if (counts[index] <= kListedRows) seqs[index].push_back(s.Int(3));
        }
    }
    if (rc != SQLITE_DONE) return Fail("统计序列号字符");
    if (day) flushDay();
    sumEntries();
  }
  // The counts of all days are made anew; version 3's counter of rows counted is dropped (see
  // kSchemaGrams).
  if (!Exec("DELETE FROM read_gram_days; DELETE FROM read_grams WHERE field <> 2 OR gram = 1")) return false;
  Stmt counter(db_, "INSERT OR REPLACE INTO read_grams(field, gram, rows) VALUES(?, ?, ?)");
  if (!counter.ok()) return Fail("统计序列号字符");
  for (const int64_t gram : {kGramRowsInserted, kGramRowsCounted}) {
    counter.Bind(1, int64_t{kGramFieldRows});
    counter.Bind(2, gram);
    counter.Bind(3, rows);
    if (counter.Step() != SQLITE_DONE) return Fail("统计序列号字符");
    counter.Reset();
  }
  std::map<int64_t, int64_t> totals;  // key, rows of all days
  for (const Entry &e : entries) totals[e.key] += e.rows;
  for (const auto &[key, total] : totals) {
    counter.Bind(1, key >> 17);
    counter.Bind(2, key & 0x1FFFF);
    counter.Bind(3, total);
    if (counter.Step() != SQLITE_DONE) return Fail("统计序列号字符");
    counter.Reset();
  }
  Stmt add(db_, "INSERT INTO read_gram_days(field, gram, local_day, rows, seqs) VALUES(?, ?, ?, ?, ?)");
  if (!add.ok()) return Fail("统计序列号字符");
  for (const Entry &e : entries) {
    add.Bind(1, e.key >> 17);
    add.Bind(2, e.key & 0x1FFFF);
    add.Bind(3, e.day);
    add.Bind(4, e.rows);
    add.Bind(5, SeqList(e.seqs, e.rows));
    if (add.Step() != SQLITE_DONE) return Fail("统计序列号字符");
    add.Reset();
  }
  return true;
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
  struct GramOfRow {
    int64_t key;  // field << 17 | gram
    int64_t day;
    int64_t seq;
    auto operator<=>(const GramOfRow &) const = default;
  };
  std::vector<GramOfRow> grams;  // one per row and gram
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
    const int64_t day = r.LocalDay();
    const int64_t seq = sqlite3_last_insert_rowid(db_);
    for (uint32_t gram : GramsOf(r.asn, false))
      grams.push_back({int64_t{kGramFieldAsn} << 17 | gram, day, seq});
    for (uint32_t gram : GramsOf(r.idSn, true))
      grams.push_back({int64_t{kGramFieldIdSn} << 17 | gram, day, seq});
    if (!r.rawRecord.empty()) {
      // Trailing zeros are left out; reading the record back pads them again.
      size_t size = std::min(r.rawRecord.size(), kRawRecordSize);
      while (size > 0 && r.rawRecord[size - 1] == 0) --size;
      raw.Bind(1, seq);
      raw.BindBlob(2, r.rawRecord.data(), size);
      if (raw.Step() != SQLITE_DONE) return Fail("写入原始结果");
      raw.Reset();
    }
  }
  // The grams of the rows added, summed so that each is written once per call and day; the list
  // of rows is extended while it stays short (the SET expressions see the row as it was).
  std::sort(grams.begin(), grams.end());
  Stmt gram(db_,
            "INSERT INTO read_gram_days(field, gram, local_day, rows, seqs) VALUES(?, ?, ?, ?, ?) "
            "ON CONFLICT(local_day, field, gram) DO UPDATE SET rows = rows + excluded.rows, "
            "seqs = CASE WHEN rows + excluded.rows <= ? THEN seqs || ' ' || excluded.seqs END");
  if (!grams.empty() && !gram.ok()) return Fail("写入序列号字符");
  std::vector<int64_t> seqs;
  for (size_t i = 0; i < grams.size();) {
    size_t end = i;
    seqs.clear();
    for (; end < grams.size() && grams[end].key == grams[i].key && grams[end].day == grams[i].day; ++end)
      seqs.push_back(grams[end].seq);
    gram.Bind(1, grams[i].key >> 17);
    gram.Bind(2, grams[i].key & 0x1FFFF);
    gram.Bind(3, grams[i].day);
    gram.Bind(4, static_cast<int64_t>(end - i));
    gram.Bind(5, SeqList(seqs, static_cast<int64_t>(end - i)));
    gram.Bind(6, kListedRows);
    if (gram.Step() != SQLITE_DONE) return Fail("写入序列号字符");
    gram.Reset();
    i = end;
  }
  // The rows of all days holding each gram, and the counter of rows counted.
  Stmt total(db_,
             "INSERT INTO read_grams(field, gram, rows) VALUES(?, ?, ?) "
             "ON CONFLICT(field, gram) DO UPDATE SET rows = rows + excluded.rows");
  if (count > 0 && !total.ok()) return Fail("写入序列号字符");
  for (size_t i = 0; i < grams.size();) {
    size_t end = i;
    while (end < grams.size() && grams[end].key == grams[i].key) ++end;
    total.Bind(1, grams[i].key >> 17);
    total.Bind(2, grams[i].key & 0x1FFFF);
    total.Bind(3, static_cast<int64_t>(end - i));
    if (total.Step() != SQLITE_DONE) return Fail("写入序列号字符");
    total.Reset();
    i = end;
  }
  if (count > 0) {
    total.Bind(1, int64_t{kGramFieldRows});
    total.Bind(2, kGramRowsCounted);
    total.Bind(3, static_cast<int64_t>(count));
    if (total.Step() != SQLITE_DONE) return Fail("写入序列号字符");
  }
  if (added) *added = count;
  return true;
}

bool ReadsDatabase::InsertMany(std::span<const StoredRead> reads, size_t *added) {
  return InsertManyNow(reads, added);
}

bool ReadsDatabase::InsertManyNow(std::span<const StoredRead> reads, size_t *added) {
  return Exec("BEGIN IMMEDIATE") && EndTransaction(InsertRows(reads, added));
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
  return EndTransaction(ok && AddPrintEvent(id, utcMs));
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

namespace {

// The rows after `after` in newest-first order: "(utc_ms, seq) < (a, s)".
// `unindexed`: the time index is not used for it (the rows are read in the table's order).
void AddCursor(FilterSql &sql, const ReadCursor &after, bool unindexed = false) {
  sql.AddNumber(unindexed ? "(+utc_ms < ? OR (+utc_ms = ? AND reads.seq < ?))"
                          : "(utc_ms < ? OR (utc_ms = ? AND reads.seq < ?))",
                after.utcMs);
  sql.order.push_back({false, sql.numbers.size()});
  sql.numbers.push_back(after.utcMs);
  sql.order.push_back({false, sql.numbers.size()});
  sql.numbers.push_back(after.seq);
}

}  // namespace

std::optional<bool> ReadsDatabase::ReadGramsComplete() {
  Stmt s(db_,
         "SELECT (SELECT rows FROM read_grams WHERE field = 2 AND gram = 0) IS "
         "(SELECT rows FROM read_grams WHERE field = 2 AND gram = 2)");
  if (!s.ok() || s.Step() != SQLITE_ROW) return Fail("查询记录"), std::nullopt;
  return s.Int(0) != 0;
}

bool ReadsDatabase::EnsureReadGrams() {
  const std::optional<bool> complete = ReadGramsComplete();
  if (!complete) return false;
  if (*complete) return true;
  // Under the write lock, checked again: another process may have counted them meanwhile.
  if (!Exec("BEGIN IMMEDIATE")) return false;
  std::optional<bool> still = ReadGramsComplete();
  return EndTransaction(still && (*still || FillReadGrams()));
}

std::optional<bool> ReadsDatabase::PartsMayOccur(const std::string &asnPart, const std::string &idSnPart) {
  const std::optional<bool> complete = ReadGramsComplete();
  if (!complete) return std::nullopt;
  if (!*complete) return true;
  Stmt s(db_, "SELECT 1 FROM read_grams WHERE field = ? AND gram = ? AND rows > 0");
  if (!s.ok()) return Fail("查询记录"), std::nullopt;
  for (const auto &[field, gram] : PartGrams(asnPart, idSnPart)) {
    s.Bind(1, int64_t{field});
    s.Bind(2, int64_t{gram});
    const int rc = s.Step();
    s.Reset();
    if (rc == SQLITE_DONE) return false;
    if (rc != SQLITE_ROW) return Fail("查询记录"), std::nullopt;
  }
  return true;
}

std::optional<ReadsDatabase::PartDays> ReadsDatabase::DaysThatMayHold(const std::string &asnPart,
                                                                      const std::string &idSnPart,
                                                                      const ReadFilter &range) {
  PartDays result;
  const std::optional<bool> complete = ReadGramsComplete();
  if (!complete) return std::nullopt;
  if (!*complete) return result;
  result.known = true;
  // The rows holding each gram, of all days: none, and no row holds the parts; many (more than
  // could be listed on every day), and every day may hold them, which reading the days' rows
  // through the time index finds as soon as looking the days up would.
  {
    Stmt total(db_, "SELECT rows FROM read_grams WHERE field = ? AND gram = ?");
    Stmt span(db_, "SELECT (SELECT min(local_day) FROM day_counts), (SELECT max(local_day) FROM day_counts)");
    if (!total.ok() || !span.ok() || span.Step() != SQLITE_ROW) return Fail("查询记录"), std::nullopt;
    std::optional<int64_t> fewest;
    for (const auto &[field, gram] : PartGrams(asnPart, idSnPart)) {
      total.Bind(1, int64_t{field});
      total.Bind(2, int64_t{gram});
      const int rc = total.Step();
      if (rc == SQLITE_DONE) return result;
      if (rc != SQLITE_ROW) return Fail("查询记录"), std::nullopt;
      fewest = std::min(fewest.value_or(total.Int(0)), total.Int(0));
      total.Reset();
    }
    const int64_t firstDay = std::max(span.Int(0), range.fromLocalDay.value_or(span.Int(0)));
    const int64_t lastDay = std::min(span.Int(1), range.toLocalDay.value_or(span.Int(1)));
    if (fewest && static_cast<double>(*fewest) > static_cast<double>(kListedRows) *
                                                     (static_cast<double>(span.Int(1)) - span.Int(0) + 1)) {
      constexpr int64_t kMostDays = 1'000'000;
      if (firstDay <= lastDay && static_cast<double>(lastDay) - firstDay < kMostDays) {
        for (int64_t day = firstDay; day <= lastDay; ++day) result.days.push_back(day);
      } else if (firstDay <= lastDay) {
        result.days.push_back(std::numeric_limits<int64_t>::max());  // stands for all times
      }
      result.lists.resize(result.days.size());
      return result;
    }
  }
  // The first gram's days among the days with rows; each further gram's among the days left.
  Stmt all(
      db_,
      "SELECT d.local_day, g.seqs FROM (SELECT DISTINCT local_day FROM day_counts WHERE local_day BETWEEN ? "
      "AND ?) AS d JOIN read_gram_days AS g ON g.local_day = d.local_day AND g.field = ? AND g.gram = ? "
      "ORDER BY d.local_day");
  Stmt one(db_, "SELECT seqs FROM read_gram_days WHERE local_day = ? AND field = ? AND gram = ?");
  if (!all.ok() || !one.ok()) return Fail("查询记录"), std::nullopt;
  // A day's list of rows, the shorter of `list` and the gram's own (empty: not listed).
  auto shorter = [](std::vector<int64_t> list, const Stmt &s, int col) {
    std::vector<int64_t> own =
        s.IsNull(col) ? std::vector<int64_t>() : SeqsOf(s.Text(col)).value_or(std::vector<int64_t>());
    return !own.empty() && (list.empty() || own.size() < list.size()) ? own : list;
  };
  bool first = true;
  // Byte pairs first (PartGrams): they are rarer than bytes, so that few days remain after the first.
  for (const auto &[field, gram] : PartGrams(asnPart, idSnPart)) {
    std::vector<int64_t> days;
    std::vector<std::vector<int64_t>> lists;
    int rc = SQLITE_DONE;
    if (first) {
      all.Bind(1, range.fromLocalDay.value_or(std::numeric_limits<int64_t>::min()));
      all.Bind(2, range.toLocalDay.value_or(std::numeric_limits<int64_t>::max()));
      all.Bind(3, int64_t{field});
      all.Bind(4, int64_t{gram});
      while ((rc = all.Step()) == SQLITE_ROW) {
        days.push_back(all.Int(0));
        lists.push_back(shorter({}, all, 1));
      }
      all.Reset();
    } else {
      for (size_t k = 0; k < result.days.size() && rc == SQLITE_DONE; ++k) {
        one.Bind(1, result.days[k]);
        one.Bind(2, int64_t{field});
        one.Bind(3, int64_t{gram});
        rc = one.Step();
        if (rc == SQLITE_ROW) {
          days.push_back(result.days[k]);
          lists.push_back(shorter(std::move(result.lists[k]), one, 0));
          rc = SQLITE_DONE;
        }
        one.Reset();
      }
    }
    if (rc != SQLITE_DONE) return Fail("查询记录"), std::nullopt;
    result.days.swap(days);
    result.lists.swap(lists);
    first = false;
    if (result.days.empty()) return result;
  }
  return result;
}

std::optional<std::vector<std::pair<int64_t, StoredRead>>> ReadsDatabase::ListedRows(
    const ReadFilter &filter, const std::optional<ReadCursor> &after, const PartDays &days, size_t wanted) {
  FilterSql sql = BuildFilter(filter, true, false);
  if (after) AddCursor(sql, *after);
  Stmt s(db_, std::string("SELECT ") + kColumns + " FROM reads" + sql.where +
                  " AND reads.seq = ? AND local_day = ?");
  if (!s.ok()) return Fail("查询记录"), std::nullopt;
  std::vector<std::pair<int64_t, StoredRead>> rows;
  std::optional<int64_t> fullOn;  // the day on which `wanted` rows were found
  for (size_t i = days.days.size(); i-- > 0;) {
    const int64_t day = days.days[i];
    // Every row of an older day than two before it is older than those `wanted` rows.
    if (fullOn && day < *fullOn - 2) break;
    for (const int64_t seq : days.lists[i]) {
      const int next = sql.Bind(s);
      s.Bind(next, seq);
      s.Bind(next + 1, day);
      const int rc = s.Step();
      if (rc == SQLITE_ROW) rows.push_back({seq, RowFrom(s)});
      s.Reset();
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Fail("查询记录"), std::nullopt;
    }
    if (!fullOn && rows.size() >= wanted) fullOn = day;
  }
  std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) {
    return a.second.utcMs != b.second.utcMs ? a.second.utcMs > b.second.utcMs : a.first > b.first;
  });
  return rows;
}

std::optional<std::string> ReadsDatabase::IndexQuery(const std::string &asnPart,
                                                     const std::string &idSnPart) {
  // Trigrams that most rows hold (every ASN has "000") would make the index read millions of
  // entries and narrow nothing. Each trigram's newest kProbe entries are read: their count and
  // how far back in time they reach tell how many rows per second hold it. The rarest is asked
  // for, with the others of about the same rarity (at most kMostTrigrams); instr() decides exactly.
  constexpr int64_t kProbe = 20'000;
  constexpr size_t kMostTrigrams = 4;
  constexpr double kSimilar = 10.0;
  int64_t newestSecond = 0;
  {
    Stmt newest(db_, "SELECT max(utc_ms) FROM reads");
    if (!newest.ok() || newest.Step() != SQLITE_ROW) return Fail("查询记录"), std::nullopt;
    newestSecond = TextKeySecond(newest.Int(0));
  }
  Stmt probe(db_,
             "SELECT count(*), min(rowid) FROM (SELECT rowid FROM reads_text WHERE reads_text MATCH ? "
             "ORDER BY rowid DESC LIMIT ?)");
  if (!probe.ok()) return Fail("查询记录"), std::nullopt;
  std::string query;
  for (const auto &[column, part] : {std::pair{"asn", &asnPart}, std::pair{"id_sn", &idSnPart}}) {
    std::string scope = "{";
    scope.append(column).append("} : ");
    std::vector<std::pair<double, std::string>> rated;  // rows per second, trigram
    for (const std::string &trigram : QuotedTrigrams(*part)) {
      probe.Bind(1, scope + trigram);
      probe.Bind(2, kProbe);
      if (probe.Step() != SQLITE_ROW) return Fail("查询记录"), std::nullopt;
      const int64_t count = probe.Int(0);
      const int64_t oldest = count ? probe.Int(1) >> kTextKeySeqBits : newestSecond;
      rated.push_back({static_cast<double>(count) / static_cast<double>(newestSecond - oldest + 1), trigram});
      probe.Reset();
    }
    if (rated.empty()) continue;
    std::stable_sort(rated.begin(), rated.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    query.append(query.empty() ? "" : " AND ").append(scope).append("(").append(rated.front().second);
    for (size_t i = 1;
         i < rated.size() && i < kMostTrigrams && rated[i].first <= rated.front().first * kSimilar; ++i)
      query.append(" AND ").append(rated[i].second);
    query.append(")");
  }
  return query;
}

std::optional<ReadPage> ReadsDatabase::Query(const ReadFilter &filter, size_t limit,
                                             const std::optional<ReadCursor> &after) {
  const TextFilter text(filter);
  ReadPage page;
  std::vector<int64_t> seqs;  // of page.rows
  // Adds a row; false when the page is full (the row is beyond it and only tells that more follow).
  auto take = [&](StoredRead &&row, int64_t seq) {
    if (page.rows.size() == limit) {
      if (limit > 0) page.next = ReadCursor{page.rows.back().utcMs, seqs.back()};
      return false;
    }
    page.rows.push_back(std::move(row));
    seqs.push_back(seq);
    return true;
  };
  const bool shortParts = QuotedTrigrams(text.asnPart).empty() && QuotedTrigrams(text.idSnPart).empty();
  std::optional<std::vector<UtcRange>> ranges;
  PartDays listed;
  if (!PartRanges(filter, false, ranges, listed)) return std::nullopt;
  if (ranges) {
    // Only the listed rows of some days and the rows of these UTC ranges may hold the parts (none
    // when there is neither). The listed ones are read first, the ranges newest first through the
    // time index, each row checked, and both taken in order until the page is full.
    auto first = ListedRows(filter, after, listed, limit + 1);
    if (!first) return std::nullopt;
    size_t next = 0;  // in *first
    // Takes the listed rows newer than (utcMs, seq) (all when nullopt); false when the page is full.
    auto takeListed = [&](std::optional<std::pair<int64_t, int64_t>> older) {
      for (; next < first->size(); ++next) {
        auto &[seq, row] = (*first)[next];
        if (older && std::pair(row.utcMs, seq) < *older) break;
        if (!take(std::move(row), seq)) return false;
      }
      return true;
    };
    FilterSql sql = BuildFilter(filter, true, false);
    if (after) AddCursor(sql, *after);
    Stmt s(db_, std::string("SELECT ") + kColumns + " FROM reads" + sql.where +
                    " AND utc_ms BETWEEN ? AND ? ORDER BY utc_ms DESC, reads.seq DESC");
    if (!s.ok()) return Fail("查询记录"), std::nullopt;
    for (const auto &[from, to] : *ranges) {
      if (after && from > after->utcMs) continue;
      const int bound = sql.Bind(s);
      s.Bind(bound, from);
      s.Bind(bound + 1, to);
      int rc;
      while ((rc = s.Step()) == SQLITE_ROW) {
        StoredRead row = RowFrom(s);
        // A row of a listed day was found above.
        if (std::binary_search(listed.days.begin(), listed.days.end(), row.LocalDay())) continue;
        if (!takeListed(std::pair(row.utcMs, s.Int(0))) || !take(std::move(row), s.Int(0))) return page;
      }
      if (rc != SQLITE_DONE) return Fail("查询记录"), std::nullopt;
      s.Reset();
    }
    takeListed(std::nullopt);
    return page;
  }

  // Newest first through the time (or bench, verdict) index, the text checked on each row: a text
  // that many rows hold fills the page here at once. With a text, only the newest rows are looked
  // at here, and the rest is found below.
  FilterSql sql = BuildFilter(filter, text.Empty());
  if (after) AddCursor(sql, *after);
  const std::string hit =
      text.Empty()
          ? ""
          : ", (?1 = '' OR instr(asn, ?1) > 0) AND (?2 = '' OR instr(replace(id_sn, ' ', ''), ?2) > 0)";
  const bool bounded = !text.Empty();
  Stmt scan(db_, std::string("SELECT ") + kColumns + hit + " FROM reads" + sql.where +
                     " ORDER BY utc_ms DESC, reads.seq DESC" + (bounded ? "" : " LIMIT ?"));
  if (!scan.ok()) return Fail("查询记录"), std::nullopt;
  const int first = text.Empty() ? 1 : 3;
  if (!text.Empty()) {
    scan.Bind(1, text.asnPart);
    scan.Bind(2, text.idSnPart);
  }
  const int next = sql.Bind(scan, first);
  if (!bounded) scan.Bind(next, text.Empty() ? static_cast<int64_t>(limit) + 1 : -1);
  int64_t scanned = 0;
  std::optional<ReadCursor> lastScanned;
  int rc;
  while ((rc = scan.Step()) == SQLITE_ROW) {
    if (bounded && scanned >= newestRowsScanned_) break;
    ++scanned;
    lastScanned = ReadCursor{scan.Int(2), scan.Int(0)};
    if (!text.Empty() && scan.Int(21) == 0) continue;
    if (!take(RowFrom(scan), scan.Int(0))) return page;
  }
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Fail("查询记录"), std::nullopt;
  if (rc == SQLITE_DONE) return page;

  const std::optional<ReadCursor> boundary = lastScanned ? lastScanned : after;
  if (shortParts) {
    // Parts without a trigram while the counts per day miss some rows: the rest of the rows are
    // read in the table's order, which is several times faster than through the time index, and
    // sorted.
    FilterSql rest = BuildFilter(filter);
    if (boundary) AddCursor(rest, *boundary, true);
    Stmt tail(db_, std::string("SELECT ") + kColumns + " FROM reads" + rest.where +
                       " ORDER BY +utc_ms DESC, reads.seq DESC LIMIT ?");
    if (!tail.ok()) return Fail("查询记录"), std::nullopt;
    tail.Bind(rest.Bind(tail), static_cast<int64_t>(limit - page.rows.size()) + 1);
    while ((rc = tail.Step()) == SQLITE_ROW)
      if (!take(RowFrom(tail), tail.Int(0))) break;
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Fail("查询记录"), std::nullopt;
    return page;
  }

  // The rest from the rows the trigram index names, after the last row looked at above. The index
  // lists them by their second, newest first: once enough rows are found, the rows of the same
  // second are read too, and then none older can belong to the page.
  const std::optional<std::string> query = IndexQuery(text.asnPart, text.idSnPart);
  if (!query) return std::nullopt;
  FilterSql rest = BuildFilter(filter);
  if (boundary) AddCursor(rest, *boundary);
  Stmt hits(db_, "SELECT rowid FROM reads_text WHERE reads_text MATCH ? AND rowid <= ? ORDER BY rowid DESC");
  Stmt row(db_, std::string("SELECT ") + kColumns +
                    " FROM reads WHERE utc_ms BETWEEN ? AND ? AND (reads.seq & 268435455) = ?" +
                    (rest.where.empty() ? "" : " AND" + rest.where.substr(std::string(" WHERE").size())));
  if (!hits.ok() || !row.ok()) return Fail("查询记录"), std::nullopt;
  hits.Bind(1, *query);
  hits.Bind(2, boundary ? TextKey(boundary->utcMs, kTextKeySeqMask) : std::numeric_limits<int64_t>::max());
  const size_t wanted = limit - page.rows.size() + 1;
  std::vector<std::pair<int64_t, StoredRead>> found;  // seq, row
  std::optional<int64_t> lastSecond;
  while ((rc = hits.Step()) == SQLITE_ROW) {
    const int64_t key = hits.Int(0);
    if (lastSecond && (key >> kTextKeySeqBits) != *lastSecond) break;
    const auto [from, to] = TextKeyRange(key);
    row.Bind(1, from);
    row.Bind(2, to);
    row.Bind(3, key & kTextKeySeqMask);
    rest.Bind(row, 4);
    int rowRc;
    while ((rowRc = row.Step()) == SQLITE_ROW) found.push_back({row.Int(0), RowFrom(row)});
    row.Reset();
    if (rowRc != SQLITE_DONE) return Fail("查询记录"), std::nullopt;
    if (!lastSecond && found.size() >= wanted) lastSecond = key >> kTextKeySeqBits;
  }
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Fail("查询记录"), std::nullopt;
  std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) {
    return a.second.utcMs != b.second.utcMs ? a.second.utcMs > b.second.utcMs : a.first > b.first;
  });
  // Rows sharing a key were found once per entry.
  found.erase(std::unique(found.begin(), found.end(),
                          [](const auto &a, const auto &b) { return a.first == b.first; }),
              found.end());
  for (auto &[seq, r] : found)
    if (!take(std::move(r), seq)) break;
  return page;
}

bool ReadsDatabase::PartRanges(const ReadFilter &filter, bool counting,
                               std::optional<std::vector<UtcRange>> &ranges, PartDays &listed) {
  ranges.reset();
  listed = PartDays();
  const TextFilter text(filter);
  if (text.Empty()) return true;
  if (!QuotedTrigrams(text.asnPart).empty() || !QuotedTrigrams(text.idSnPart).empty()) {
    const std::optional<bool> mayOccur = PartsMayOccur(text.asnPart, text.idSnPart);
    if (!mayOccur) return false;
    if (!*mayOccur) ranges.emplace();
    return true;
  }
  const std::optional<PartDays> days = DaysThatMayHold(text.asnPart, text.idSnPart, filter);
  if (!days) return false;
  if (!days->known) return true;
  std::vector<int64_t> read;  // the days whose rows are not listed
  for (size_t i = 0; i < days->days.size(); ++i) {
    if (days->lists[i].empty()) {
      read.push_back(days->days[i]);
    } else {
      listed.days.push_back(days->days[i]);
      listed.lists.push_back(days->lists[i]);
    }
  }
  std::vector<UtcRange> found = UtcRangesOf(read);
  if (counting && !filter.fromLocalDay && !filter.toLocalDay && !found.empty()) {
    // A count without a date range may read the whole file in its own order instead, several times
    // faster per row than through the time index: taken when the days span much of the file. (A
    // page stops once it is full, which the time index lets it do.)
    Stmt span(db_, "SELECT (SELECT min(utc_ms) FROM reads), (SELECT max(utc_ms) FROM reads)");
    if (!span.ok() || span.Step() != SQLITE_ROW) return Fail("统计记录");
    double covered = 0;
    for (const auto &[from, to] : found) covered += static_cast<double>(to) - static_cast<double>(from);
    if (covered > kWholeFileShare * (static_cast<double>(span.Int(1)) - static_cast<double>(span.Int(0)))) {
      listed = PartDays();
      return true;
    }
  }
  ranges = std::move(found);
  return true;
}

// The hour (0-23) of a row's local day, for the chart of a single day.
constexpr const char *kLocalHourSql =
    "(((utc_ms + utc_offset_min * 60000) % 86400000) + 86400000) % 86400000 / 3600000";

std::optional<std::map<std::pair<int64_t, uint8_t>, int64_t>> ReadsDatabase::PartRowCounts(
    const ReadFilter &filter, const std::vector<UtcRange> &ranges, const PartDays &listed, bool byHour) {
  // Only the listed rows of some days and the rows of these ranges may hold the parts: each is
  // counted, the sums joined (a listed day's rows only once).
  const std::string period = byHour ? kLocalHourSql : "local_day";
  std::map<std::pair<int64_t, uint8_t>, int64_t> sums;
  const auto rows = ListedRows(filter, std::nullopt, listed, std::numeric_limits<size_t>::max());
  if (!rows) return std::nullopt;
  for (const auto &[seq, r] : *rows) {
    const int64_t local = r.utcMs + int64_t{r.utcOffsetMinutes} * 60'000;
    ++sums[{byHour ? ((local % kMsPerDay) + kMsPerDay) % kMsPerDay / 3'600'000 : r.LocalDay(),
            r.verdictCode}];
  }
  const FilterSql sql = BuildFilter(filter, true, false);
  Stmt s(db_, "SELECT local_day, " + period + " AS period, verdict_code, COUNT(*) FROM reads" + sql.where +
                  " AND utc_ms BETWEEN ? AND ? GROUP BY local_day, period, verdict_code");
  if (!s.ok()) return Fail("统计记录"), std::nullopt;
  for (const auto &[first, last] : ranges) {
    const int next = sql.Bind(s);
    s.Bind(next, first);
    s.Bind(next + 1, last);
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW)
      if (!std::binary_search(listed.days.begin(), listed.days.end(), s.Int(0)))
        sums[{s.Int(1), static_cast<uint8_t>(s.Int(2))}] += s.Int(3);
    if (rc != SQLITE_DONE) return Fail("统计记录"), std::nullopt;
    s.Reset();
  }
  return sums;
}

std::optional<std::vector<PeriodCount>> ReadsDatabase::CountByPeriod(const ReadFilter &filter) {
  const bool singleDay =
      filter.fromLocalDay && filter.toLocalDay && *filter.fromLocalDay == *filter.toLocalDay;
  const std::string period = singleDay ? kLocalHourSql : "local_day";
  std::string sqlText;
  std::string from;
  TextFilter text(filter);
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
    std::optional<std::vector<UtcRange>> ranges;
    PartDays listed;
    if (!PartRanges(filter, true, ranges, listed)) return std::nullopt;
    if (ranges) {
      const auto sums = PartRowCounts(filter, *ranges, listed, singleDay);
      if (!sums) return std::nullopt;
      std::vector<PeriodCount> counts;
      for (const auto &[key, count] : *sums) counts.push_back({key.first, key.second, count});
      return counts;
    }
    sql = BuildFilter(filter);
    const std::optional<std::string> query = IndexQuery(text.asnPart, text.idSnPart);
    if (!query) return std::nullopt;
    text.indexQuery = *query;
    from = text.From();
    sqlText = "SELECT " + period + " AS period, verdict_code, COUNT(*)" + from + sql.where +
              " GROUP BY period, verdict_code ORDER BY period, verdict_code";
  }
  Stmt s(db_, sqlText);
  if (!s.ok()) return Fail("统计记录"), std::nullopt;
  if (!text.indexQuery.empty()) s.Bind(1, text.indexQuery);
  sql.Bind(s, text.indexQuery.empty() ? 1 : 2);
  std::vector<PeriodCount> counts;
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW)
    counts.push_back({s.Int(0), static_cast<uint8_t>(s.Int(1)), s.Int(2)});
  if (rc != SQLITE_DONE) return Fail("统计记录"), std::nullopt;
  return counts;
}

std::optional<int64_t> ReadsDatabase::Count(const ReadFilter &filter) {
  std::optional<std::vector<UtcRange>> ranges;
  PartDays listed;
  if (!PartRanges(filter, true, ranges, listed)) return std::nullopt;
  if (ranges) {
    const auto sums = PartRowCounts(filter, *ranges, listed, false);
    if (!sums) return std::nullopt;
    int64_t count = 0;
    for (const auto &[key, n] : *sums) count += n;
    return count;
  }
  const FilterSql sql = BuildFilter(filter);
  TextFilter text(filter);
  const std::optional<std::string> query = IndexQuery(text.asnPart, text.idSnPart);
  if (!query) return std::nullopt;
  text.indexQuery = *query;
  Stmt s(db_, "SELECT COUNT(*)" + text.From() + sql.where);
  if (!s.ok()) return Fail("统计记录"), std::nullopt;
  if (!text.indexQuery.empty()) s.Bind(1, text.indexQuery);
  sql.Bind(s, text.indexQuery.empty() ? 1 : 2);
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
  if (!ok) Fail("标记已上传");
  return EndTransaction(ok);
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
      "  SELECT id, printed_utc_ms, bench, 0 FROM reads WHERE printed = 1 AND sent = 1;");
  return EndTransaction(ok);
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
  return EndTransaction(ok);
}

bool ReadsDatabase::EndTransaction(bool ok) {
  if (ok && Exec("COMMIT")) return true;
  Rollback();
  return false;
}

void ReadsDatabase::Rollback() {
  const std::string error = lastError_;
  Exec("ROLLBACK");
  lastError_ = error;
}

// --- Many files at once ----------------------------------------------------------------------
// Two costs of inserting rows one statement each (InsertRows) inside a long transaction are
// avoided here:
// - Each such statement keeps the pages it changes in a statement journal, to undo itself alone
//   on an error. That journal goes to a temporary file once it passes 64 KiB, and then stays a
//   file to the end of the transaction: some twenty small writes per row. With temp_store=MEMORY
//   (for this call only) it stays in memory.
// - The trigram index (FTS5) keeps the terms of new rows in memory, but writes them out at the
//   start of every statement that changes it inside a transaction, so rows inserted one statement
//   each leave one small segment per row, merged again and again. Here the index's insert trigger
//   is dropped inside the transaction, and after the rows one statement indexes them all (the
//   same keys and texts as the trigger) before the trigger is made again from its own stored
//   text. Other connections only ever see committed states, with the trigger, and a rollback or a
//   crash brings it back with everything else.
bool ReadsDatabase::ImportFiles(std::span<ImportedFile> files) {
  // The connection's temp_store, back as it was at the end (changing it drops temporary tables;
  // this program makes none).
  int64_t tempStore = 0;
  {
    Stmt s(db_, "PRAGMA temp_store");
    if (!s.ok() || s.Step() != SQLITE_ROW) return Fail("准备导入");
    tempStore = s.Int(0);
  }
  if (tempStore != 2 && !Exec("PRAGMA temp_store=MEMORY")) return false;
  struct RestoreTempStore {
    ReadsDatabase &db;
    int64_t value;
    ~RestoreTempStore() {
      if (value == 2) return;
      const std::string error = db.lastError_;
      db.Exec(("PRAGMA temp_store=" + std::to_string(value)).c_str());
      db.lastError_ = error;
    }
  } restore{*this, tempStore};
  if (!Exec("BEGIN IMMEDIATE")) return false;
  bool ok = true;
  std::string trigger;  // empty: no such trigger, rows are indexed as they go in
  int64_t lastSeq = 0;
  {
    Stmt s(db_, "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = 'reads_text_insert'");
    const int rc = s.ok() ? s.Step() : SQLITE_ERROR;
    if (rc == SQLITE_ROW) trigger = s.Text(0);
    ok = rc == SQLITE_ROW || rc == SQLITE_DONE;
  }
  if (ok) {
    Stmt s(db_, "SELECT coalesce(max(seq), 0) FROM reads");
    ok = s.ok() && s.Step() == SQLITE_ROW;
    if (ok) lastSeq = s.Int(0);
  }
  if (!ok) Fail("准备导入");
  if (ok && !trigger.empty()) ok = Exec("DROP TRIGGER reads_text_insert");
  // Each file without a savepoint of its own: a failure rolls back all.
  Stmt live(db_,
            "SELECT 1 FROM reads WHERE asn = ? AND bench = ? AND utc_ms >= ? AND utc_ms < ? AND source = 0");
  Stmt record(db_,
              "INSERT OR REPLACE INTO imported_files(name, rows, skipped, imported_utc_ms) "
              "VALUES(?, ?, ?, CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER))");
  if (ok && (!live.ok() || !record.ok())) ok = Fail("准备导入");
  std::vector<StoredRead> fresh;
  for (size_t i = 0; ok && i < files.size(); ++i) {
    ImportedFile &file = files[i];
    // A row of a reads file that this program also stored live (the day's file was imported
    // after the database was in use) is there already: same bench and ASN within the same second.
    fresh.clear();
    for (size_t k = 0; ok && k < file.reads.size(); ++k) {
      const StoredRead &r = file.reads[k];
      if (r.source == ReadSource::kReadsFile) {
        live.Bind(1, r.asn);
        live.Bind(2, r.bench);
        live.Bind(3, r.utcMs);
        live.Bind(4, r.utcMs + 1000);
        const int rc = live.Step();
        live.Reset();
        if (rc == SQLITE_ROW) continue;
        if (rc != SQLITE_DONE) ok = Fail("读取导入记录");
      }
      fresh.push_back(r);
    }
    ok = ok && InsertRows(fresh, &file.added);
    if (ok) {
      record.Bind(1, file.name);
      record.Bind(2, static_cast<int64_t>(file.added));
      record.Bind(3, static_cast<int64_t>(file.skippedLines));
      if (record.Step() != SQLITE_DONE) ok = Fail("记录导入");
      record.Reset();
    }
  }
  if (ok && !trigger.empty()) {
    Stmt fill(db_, "INSERT INTO reads_text(rowid, asn, id_sn) SELECT " QM_TEXT_KEY(
                       "reads") ", asn, replace(id_sn, ' ', '') FROM reads WHERE seq > ? ORDER BY seq");
    ok = fill.ok();
    if (ok) {
      fill.Bind(1, lastSeq);
      ok = fill.Step() == SQLITE_DONE;
    }
    if (!ok) Fail("写入检索索引");
    ok = ok && Exec(trigger.c_str());
  }
  return EndTransaction(ok);
}

}  // namespace qm::db

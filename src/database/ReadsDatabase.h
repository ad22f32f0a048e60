#pragma once
// The bench's own reads database: an SQLite file, "<data folder>/QM-738 Records/reads.db", beside
// the day's record files (which stay as they are). One row per read (StoredRead).
//
// Durability: the file is in WAL mode with synchronous=FULL, so a read is on disk when Insert
// returns (the WAL is synced at every commit). Readers never block the writer. The WAL file
// ("reads.db-wal") stays beside the database after the last connection closes, checkpointed.
//
// Threads: one ReadsDatabase per thread. A background sender or a history window opens its own
// ReadsDatabase on the same file; SQLite serialises the writers (busy time-out 2 s).
//
// Errors: every call that can fail returns false / nullopt and leaves a UTF-8 message in
// LastError() ("数据库文件已损坏：…", "数据库被其他程序锁定：…", …). Nothing throws.
//
// Schema: PRAGMA user_version holds the schema version. A file with a newer version than
// kSchemaVersion is refused when opened (an older program never writes a newer file's rows); an
// older one is brought up to date in place when opened, by the steps it lacks, in one transaction
// (version 1: the tables below; version 2: the trigram index reads_text; version 3: read_grams;
// version 4: read_gram_days).
//
//   reads(seq INTEGER PRIMARY KEY, id TEXT UNIQUE, utc_ms, utc_offset_min, local_day, bench,
//         instrument_serial, asn, short_serial, id_sn, msn, vid, pid, ver, av, ic_scheme,
//         verdict_code, verdict_text, printed, printed_utc_ms, source, sent)
//   read_records(seq INTEGER PRIMARY KEY, raw BLOB)   the result record, trailing zeros trimmed
//   imported_files(name TEXT PRIMARY KEY, rows, skipped, imported_utc_ms)
//   print_events(read_id, utc_ms, bench, sent)   every label printed, until the shared server has
//                                                it; added to older files when opened
//
//   reads_text     FTS5 trigram index (contentless, rowid = reads.seq) of the ASN and of the
//                  ID-SN without blanks, kept in step with reads by triggers
//   read_gram_days(field, gram, local_day, rows, seqs)   every byte and byte pair of the ASNs
//                  (field 0) and of the ID-SNs without blanks (field 1) per local day, with the
//                  number of that day's rows holding it and, while they are few, their seqs; kept
//                  by the insert path. Only the days on which every byte and pair of a part occurs
//                  may hold it, and on such a day only the listed rows of one of them.
//   read_grams(field, gram, rows)   the same of all days together, and the row counters (field
//                  2) that say whether both count every row (a program of an older version may
//                  have added rows)
//
// Indexes: (utc_ms) for the newest-first pages, (asn, utc_ms) for the look-ups, (bench, utc_ms),
// (verdict_code, utc_ms), and the unsent rows (partial index); per-day counts for the chart.
// A "part of" filter of three characters or more first checks the newest rows (kNewestRowsScanned);
// the rest of its page comes through reads_text. Shorter parts (no trigram) read, newest first,
// only the rows that read_gram_days lists for them and the rows of the other days it names for
// them (none when no day does).
// Every value goes through sqlite3_bind_*; no SQL is built from values.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "database/ReadArchive.h"
#include "database/StoredRead.h"

struct sqlite3;

namespace qm::db {

class ReadsDatabase : public ReadArchive {
 public:
  // The schema version this program writes and understands.
  static constexpr int kSchemaVersion = 4;

  // "<dataDir>/QM-738 Records/reads.db".
  static std::string DefaultPath(const std::string &dataDir);

  // Opens the file (creating it and its schema when missing). nullptr when it cannot be opened,
  // is not a database, is corrupt, is locked, or has a newer schema; errorText (UTF-8) says which.
  static std::unique_ptr<ReadsDatabase> Open(const std::string &pathUtf8, std::string &errorText);
  // The schema version of an existing file (its user_version), read through a read-only connection
  // without changing the file; nullopt, with errorText, when the file is missing or unreadable.
  // Open first brings a file below kSchemaVersion up to date, which takes a while for many rows: a
  // caller can say so before it opens.
  static std::optional<int> StoredSchemaVersion(const std::string &pathUtf8, std::string &errorText);
  ~ReadsDatabase() override;
  ReadsDatabase(const ReadsDatabase &) = delete;
  ReadsDatabase &operator=(const ReadsDatabase &) = delete;

  const std::string &Path() const { return path_; }
  const std::string &LastError() const { return lastError_; }

  // --- Writing -------------------------------------------------------------------------------
  // Adds one read durably. A row whose id is already present is left as it is (true): inserting
  // the same read twice never makes two rows.
  bool Insert(const StoredRead &read);
  // Adds many reads in one transaction (import, tests, benchmarks); `added` counts the new rows
  // (rows whose id was present are skipped).
  bool InsertMany(std::span<const StoredRead> reads, size_t *added = nullptr);
  // Marks the read printed at `utcMs` and keeps the print as an event for the shared server, in
  // one transaction. True also when there is no such read (nothing is marked then).
  bool SetPrinted(const std::string &id, int64_t utcMs);

  // --- ReadArchive ---------------------------------------------------------------------------
  ArchiveOutcome Archive(const StoredRead &read) override;
  bool MarkPrinted(const std::string &id, int64_t utcMs) override { return SetPrinted(id, utcMs); }

  // --- Look-ups ------------------------------------------------------------------------------
  // The earlier reads of `asn` (rows other than `excludeId`), judged against a read at
  // `utcMs`/`utcOffsetMinutes` on `bench` with chip serial `idSn` (empty: no chip comparison).
  std::optional<SeenBefore> LookUp(const std::string &asn, const std::string &idSn, const std::string &bench,
                                   int64_t utcMs, int32_t utcOffsetMinutes,
                                   const std::string &excludeId = {});
  // The whole row with its raw record; nullopt when there is none (LastError empty) or on error.
  std::optional<StoredRead> Get(const std::string &id);
  // The rows matching `filter`, newest first, at most `limit`, after `after` (the previous
  // page's next); never reads more than the page from the file.
  std::optional<ReadPage> Query(const ReadFilter &filter, size_t limit,
                                const std::optional<ReadCursor> &after = std::nullopt);
  // Reads matching `filter` per local day and verdict; when the filter's range is one single day
  // (fromLocalDay == toLocalDay), per hour 0..23 of that day instead. Sorted by period, verdict.
  std::optional<std::vector<PeriodCount>> CountByPeriod(const ReadFilter &filter);
  // All rows, and the rows matching a filter.
  std::optional<int64_t> Count(const ReadFilter &filter = {});
  // The bench names present, sorted (for a filter's choices).
  std::optional<std::vector<std::string>> Benches();

  // --- Sending to a shared server (local bookkeeping only) -----------------------------------
  // The oldest unsent rows, with their raw records, at most `limit`.
  std::optional<std::vector<StoredRead>> Unsent(size_t limit);
  std::optional<int64_t> UnsentCount();
  // Marks rows as sent (after the server confirmed them); unknown ids are ignored.
  bool MarkSent(std::span<const std::string> ids);
  // The oldest prints the server does not have yet, at most `limit`; their number; and marking
  // them sent (after the server confirmed them).
  std::optional<std::vector<PrintEvent>> UnsentPrints(size_t limit);
  std::optional<int64_t> UnsentPrintCount();
  bool MarkPrintsSent(std::span<const PrintEvent> prints);

  // --- Import bookkeeping --------------------------------------------------------------------
  // Whether the file `name` (a day file's name, as ImportRecordsFolder keys them) was imported.
  std::optional<bool> IsImported(const std::string &name);
  // A file for ImportFiles; `added` is set to the rows that were new.
  struct ImportedFile {
    std::string name;
    std::vector<StoredRead> reads;
    size_t skippedLines = 0;
    size_t added = 0;
  };
  // Adds the rows of many files and records each file as imported, in one transaction: after a
  // crash, a failure or a cancel either every one is there and recorded as imported, or none. A
  // row of a reads file that this program also stored live (same bench and ASN within the same
  // second) is not added again. Their rows go into the trigram index by one statement at the end
  // rather than row by row.
  bool ImportFiles(std::span<ImportedFile> files);

  // How many of the newest rows (after the other conditions) a "part of" filter looks at itself
  // before it asks the trigram index for the rest of its page. A part that most rows hold fills
  // its page from the newest rows at once, where the index would list millions of rows; a rare
  // one is found through the index. Tests and benchmarks change it to force either way.
  static constexpr int64_t kNewestRowsScanned = 20'000;
  void SetNewestRowsScanned(int64_t rows) { newestRowsScanned_ = rows; }

  // For tests and tools: the raw connection (nullptr after a failed open).
  sqlite3 *Handle() const { return db_; }

 private:
  ReadsDatabase(sqlite3 *db, std::string path);
  // Brings a file of an older schema version (0: a new file) to kSchemaVersion, atomically.
  bool Upgrade();
  // Counts the grams of the rows present into read_gram_days (the upgrade to version 4), anew,
  // and sets the row counters of read_grams.
  bool FillReadGrams();
  // Whether read_gram_days counts every row (none was inserted by a program that does not keep it).
  std::optional<bool> ReadGramsComplete();
  // Counts the grams again when they are not complete.
  bool EnsureReadGrams();
  // The query of the trigram index for the "part of" texts (the ID-SN part compacted): empty
  // when neither has three characters; nullopt on error.
  std::optional<std::string> IndexQuery(const std::string &asnPart, const std::string &idSnPart);
  // False when a byte or byte pair of a part (the ID-SN part compacted) occurs in no row's text,
  // so that no row can hold it (read_gram_days); nullopt on error.
  std::optional<bool> PartsMayOccur(const std::string &asnPart, const std::string &idSnPart);
  // The local days within the range of `range` on which every byte and byte pair of the parts
  // occurs (read_gram_days), ascending: only their rows may hold the parts. For each, the seqs of
  // the few rows that hold one of those grams that day when they are listed (then only they may
  // hold the parts), else empty (the day's rows are read). `known` false when the counts do not
  // cover every row (then any day may).
  struct PartDays {
    bool known = false;
    std::vector<int64_t> days;
    std::vector<std::vector<int64_t>> lists;
  };
  std::optional<PartDays> DaysThatMayHold(const std::string &asnPart, const std::string &idSnPart,
                                          const ReadFilter &range);
  // The rows matching `filter` after `after` among the listed rows of `days` (seq, row), newest
  // first: of the newest days, until `wanted` rows are surely among them.
  std::optional<std::vector<std::pair<int64_t, StoredRead>>> ListedRows(
      const ReadFilter &filter, const std::optional<ReadCursor> &after, const PartDays &days, size_t wanted);
  // Where Query, Count and CountByPeriod look for the rows of a filter's parts: `listed` the days
  // whose rows that may hold them are listed, and `ranges` the UTC ranges (first, last, newest
  // first) whose rows may hold them on the other days; no range and no listed day: no row does.
  // `ranges` is left empty when the rows are read as without it (no part; parts with a trigram
  // that may occur; counts that miss rows; `counting` without a date range and days to read
  // spanning more than kWholeFileShare of the file, which is then read whole in its order).
  // False on error.
  using UtcRange = std::pair<int64_t, int64_t>;
  static constexpr double kWholeFileShare = 0.3;
  bool PartRanges(const ReadFilter &filter, bool counting, std::optional<std::vector<UtcRange>> &ranges,
                  PartDays &listed);
  // The rows of PartRanges' answer that pass `filter`, counted by (period, verdict): the period is
  // the local day, or with `byHour` the hour of the local day.
  std::optional<std::map<std::pair<int64_t, uint8_t>, int64_t>> PartRowCounts(
      const ReadFilter &filter, const std::vector<UtcRange> &ranges, const PartDays &listed, bool byHour);
  bool Fail(const std::string &what);
  bool Exec(const char *sql);
  // Commits the open transaction when ok, else (or when the commit fails) rolls it back; the
  // error that made it fail stays the one LastError says.
  bool EndTransaction(bool ok);
  void Rollback();
  bool InsertRows(std::span<const StoredRead> reads, size_t *added);
  // The print_events table, made when missing (files of before it, new files alike).
  bool EnsurePrintEvents();
  bool AddPrintEvent(const std::string &id, int64_t utcMs);
  bool InsertManyNow(std::span<const StoredRead> reads, size_t *added);

  sqlite3 *db_ = nullptr;
  std::string path_;
  std::string lastError_;
  int64_t newestRowsScanned_ = kNewestRowsScanned;
};

}  // namespace qm::db

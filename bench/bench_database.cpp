// The reads database: one durable insert, the seen-before look-up and the first page of a filter
// over ten million reads, and the import of a year of day files.
//
// The ten-million-row file is made once, as "bench-reads-10M.db" in the build's bench folder, and
// reused by later runs (delete it to make it again). It is filled by one INSERT ... SELECT over a
// recursive CTE with the secondary indexes dropped and synchronous off, then the indexes are made
// again and the file is set back to the first schema version without the trigram index, so that
// opening it runs the real upgrade over ten million rows (its time is printed). The making runs in
// a child process, so that the figures of memory below are those of the benchmarks alone. Rows
// carry every column but no raw record (as imported rows): the records live in their own table and
// change neither the look-ups nor the pages.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include "database/ReadsDatabase.h"
#include "database/ReadsImport.h"
#include "platform/Gbk.h"

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#ifndef QM_BENCH_DATA_DIR
#define QM_BENCH_DATA_DIR "."
#endif

namespace {

namespace fs = std::filesystem;
using qm::db::ReadsDatabase;
using qm::db::StoredRead;

constexpr int64_t kBigRows = 10'000'000;
constexpr int64_t kDistinctAsns = 5'000'000;
const int64_t kFirstDay = qm::db::DayNumber(2023, 1, 1);
const std::string kDataDir = QM_BENCH_DATA_DIR;
const std::string kBigPath = kDataDir + "/bench-reads-10M.db";

std::string AsnOf(int64_t n) {
  char text[24];
  std::snprintf(text, sizeof text, "C%011lldQ%05lld", static_cast<long long>(n % 100'000'000'000LL),
                static_cast<long long>(n % 99'991));
  return text;
}

StoredRead BulkRow(int64_t i, std::mt19937_64 &random) {
  StoredRead r;
  r.id = qm::db::NewReadId();
  // Two years of reads, newest last, about 13,700 a day.
  r.utcMs = (kFirstDay * 86400 + i * (730 * 86400) / kBigRows) * 1000 + static_cast<int64_t>(random() % 1000);
  r.utcOffsetMinutes = 480;
  r.bench = "工位" + std::to_string(random() % 8 + 1);
  r.asn = AsnOf(static_cast<int64_t>(random() % kDistinctAsns));
  r.shortSerial = r.asn.substr(0, 11) + r.asn[15];
  char idSn[32];
  const uint64_t chip = random();
  std::snprintf(idSn, sizeof idSn, "%02X %02X %02X %02X %02X %02X ", unsigned(chip & 255),
                unsigned(chip >> 8 & 255), unsigned(chip >> 16 & 255), unsigned(chip >> 24 & 255),
                unsigned(chip >> 32 & 255), unsigned(chip >> 40 & 255));
  r.idSn = idSn;
  r.msn = "MSN" + std::to_string(i % 1000);
  r.vid = 1, r.pid = 2, r.ver = 3, r.av = 4, r.icScheme = 1;
  const uint64_t v = random() % 100;
  r.verdictCode = v < 90 ? qm::db::kVerdictOriginal : v < 97 ? qm::db::kVerdictCopy : qm::db::kVerdictTaiwan;
  r.verdictText = r.verdictCode == qm::db::kVerdictOriginal ? "原装C48" : "山寨C10B-1F";
  r.source = qm::db::ReadSource::kReadsFile;
  return r;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool Run(sqlite3 *db, const std::string &sql) {
  char *message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
  std::fprintf(stderr, "%s\n%s\n", message ? message : "?", sql.substr(0, 200).c_str());
  sqlite3_free(message);
  return false;
}

// The rows of the big file, as SQL: the same ASNs as AsnOf (about two reads each), eight benches,
// 90 % genuine, two years of reads with the newest last (about 13,700 a day), UTC+8.
std::string FillSql() {
  const int64_t span = 730 * 86'400;
  return "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
         std::to_string(kBigRows - 1) + "), h AS (SELECT i, (i * 2654435761) % 4294967296 % " +
         std::to_string(kDistinctAsns) +
         " AS a, (i * 2246822519) % 4294967296 AS b, (i * 668265263) % 4294967296 AS c, "
         "(i * 374761393) % 65536 AS d, (i * 3266489917) % 4294967296 % 100 AS v, (" +
         std::to_string(kFirstDay * 86'400) + " + i * " + std::to_string(span) + " / " +
         std::to_string(kBigRows) +
         ") * 1000 + (i * 7919) % 1000 AS t FROM n), "
         "r AS (SELECT *, printf('C%011dQ%05d', a, a % 99991) AS asn FROM h) "
         "INSERT INTO reads(id, utc_ms, utc_offset_min, local_day, bench, instrument_serial, asn, "
         "short_serial, "
         "id_sn, msn, vid, pid, ver, av, ic_scheme, verdict_code, verdict_text, printed, printed_utc_ms, "
         "source, sent) SELECT printf('%08x-%04x-4%03x-%04x-%08x%04x', i, b & 65535, b >> 20, "
         "32768 | (c & 16383), c, d), t, 480, (t + 28800000) / 86400000, '工位' || (b % 8 + 1), '', asn, "
         "substr(asn, 1, 11) || substr(asn, 16, 1), printf('%02X %02X %02X %02X %02X %02X ', c & 255, "
         "c >> 8 & 255, c >> 16 & 255, c >> 24 & 255, d & 255, d >> 8), 'MSN' || (i % 1000), 1, 2, 3, 4, 1, "
         "CASE WHEN v < 90 THEN 1 WHEN v < 97 THEN 2 ELSE 3 END, "
         "CASE WHEN v < 90 THEN '原装C48' ELSE '山寨C10B-1F' END, 0, 0, 1, 0 FROM r";
}

// Makes the big file (see the top of this file); false when it failed.
bool MakeBigDatabase() {
  for (const char *suffix : {"", "-wal", "-shm"}) fs::remove(kBigPath + suffix);
  std::string error;
  if (!ReadsDatabase::Open(kBigPath, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  sqlite3 *db = nullptr;
  if (sqlite3_open(kBigPath.c_str(), &db) != SQLITE_OK) return false;
  auto start = std::chrono::steady_clock::now();
  // The indexes of reads are made again after the rows, from their own SQL.
  std::vector<std::string> indexes;
  sqlite3_stmt *s = nullptr;
  sqlite3_prepare_v2(
      db, "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'reads' AND sql NOT NULL",
      -1, &s, nullptr);
  std::vector<std::string> names;
  while (sqlite3_step(s) == SQLITE_ROW) {
    names.push_back(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
    indexes.push_back(reinterpret_cast<const char *>(sqlite3_column_text(s, 1)));
  }
  sqlite3_finalize(s);
  bool ok =
      Run(db, "PRAGMA journal_mode=DELETE") && Run(db, "PRAGMA journal_mode=OFF") &&
      Run(db, "PRAGMA synchronous=OFF") && Run(db, "PRAGMA cache_size=-400000") &&
      Run(db,
          "DROP TRIGGER reads_text_insert; DROP TRIGGER reads_text_delete; DROP TRIGGER reads_text_update; "
          "DROP TABLE reads_text; DROP TRIGGER reads_grams_rows; DROP TABLE read_grams; DROP TABLE "
          "read_gram_days; PRAGMA "
          "user_version=1");
  for (const std::string &name : names) ok = ok && Run(db, "DROP INDEX " + name);
  ok = ok && Run(db, "BEGIN") && Run(db, FillSql()) && Run(db, "COMMIT");
  std::fprintf(stderr, "  %lld rows in %.0f s\n", static_cast<long long>(kBigRows), SecondsSince(start));
  start = std::chrono::steady_clock::now();
  for (const std::string &sql : indexes) ok = ok && Run(db, sql);
  std::fprintf(stderr, "  indexes in %.0f s\n", SecondsSince(start));
  ok = ok && Run(db, "PRAGMA journal_mode=WAL");
  sqlite3_close(db);
  if (!ok) return false;
  // The upgrade to the current schema, as a bench's file of the first version gets it.
  start = std::chrono::steady_clock::now();
  if (!ReadsDatabase::Open(kBigPath, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  std::fprintf(stderr, "  upgrade to schema %d (trigram index and grams per day of %lld rows) in %.0f s\n",
               ReadsDatabase::kSchemaVersion, static_cast<long long>(kBigRows), SecondsSince(start));
  return true;
}

ReadsDatabase &BigDatabase() {
  static std::unique_ptr<ReadsDatabase> db = [] {
    std::string error;
    // An existing file of an older schema is upgraded here: the time says what that costs.
    const auto start = std::chrono::steady_clock::now();
    auto opened = fs::exists(kBigPath) ? ReadsDatabase::Open(kBigPath, error) : nullptr;
    if (opened) std::fprintf(stderr, "opened %s in %.1f s\n", kBigPath.c_str(), SecondsSince(start));
    if (!opened || opened->Count().value_or(0) < kBigRows) {
      opened.reset();
      std::fprintf(stderr, "making %s ...\n", kBigPath.c_str());
#if defined(_WIN32)
      const bool made = MakeBigDatabase();
#else
      const pid_t child = fork();
      if (child == 0) _exit(MakeBigDatabase() ? 0 : 1);
      int status = 1;
      waitpid(child, &status, 0);
      const bool made = child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
#endif
      if (made) opened = ReadsDatabase::Open(kBigPath, error);
    }
    if (!opened) {
      std::fprintf(stderr, "no %s: %s\n", kBigPath.c_str(), error.c_str());
      std::exit(1);
    }
    // One of the oldest reads has an ASN whose letters no other holds: a short part that only it
    // holds passes the check of read_grams and is found by reading every row.
    StoredRead rare;
    rare.id = "bench-rare-asn";
    rare.utcMs = kFirstDay * 86'400'000LL + 1000;
    rare.utcOffsetMinutes = 480;
    rare.bench = "工位1";
    rare.asn = "ZX-RARE";
    rare.verdictText = "原装C48";
    rare.source = qm::db::ReadSource::kReadsFile;
    if (!opened->Insert(rare)) std::fprintf(stderr, "%s\n", opened->LastError().c_str());
    // One read a day on every day has an ASN with letters no other holds: a short part that about
    // one read a day holds.
    std::vector<StoredRead> daily;
    for (int64_t day = 0; day < 730; ++day) {
      daily.push_back(rare);
      daily.back().id = "bench-daily-" + std::to_string(day);
      daily.back().utcMs = (kFirstDay + day) * 86'400'000LL + 3'600'000;
      daily.back().asn = "YW-DAILY";
    }
    if (!opened->InsertMany(daily)) std::fprintf(stderr, "%s\n", opened->LastError().c_str());
    return opened;
  }();
  return *db;
}

// The n-th read made at the bench after the bulk rows, each in a second of its own (as reads come
// at a bench): a benchmark that puts thousands in one second would make the newest second of the
// file unlike any real one.
StoredRead LiveRow(const std::string &asn, int64_t n) {
  std::mt19937_64 random(42);
  StoredRead r = BulkRow(kBigRows + n, random);
  r.id = qm::db::NewReadId();
  r.asn = asn;
  r.source = qm::db::ReadSource::kLive;
  r.rawRecord.assign(1280, 0);
  for (size_t i = 0; i < 960; ++i) r.rawRecord[i] = static_cast<uint8_t>(i * 7);
  return r;
}

void BM_DurableInsert_EmptyDatabase(benchmark::State &state) {
  fs::remove_all(kDataDir + "/bench-insert");
  std::string error;
  auto db = ReadsDatabase::Open(kDataDir + "/bench-insert/reads.db", error);
  int64_t n = 0;
  for (auto _ : state) {
    if (!db->Insert(LiveRow(AsnOf(n), n))) state.SkipWithError(db->LastError().c_str());
    ++n;
  }
}
BENCHMARK(BM_DurableInsert_EmptyDatabase)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_DurableInsert_10M(benchmark::State &state) {
  ReadsDatabase &db = BigDatabase();
  std::mt19937_64 random(7);
  int64_t n = 0;
  for (auto _ : state) {
    if (!db.Insert(LiveRow(AsnOf(static_cast<int64_t>(random() % kDistinctAsns)), n++)))
      state.SkipWithError(db.LastError().c_str());
  }
}
BENCHMARK(BM_DurableInsert_10M)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_SeenBefore_10M(benchmark::State &state) {
  ReadsDatabase &db = BigDatabase();
  std::mt19937_64 random(9);
  int64_t found = 0;
  for (auto _ : state) {
    const auto seen = db.LookUp(AsnOf(static_cast<int64_t>(random() % kDistinctAsns)), "11 22 33 44 55 66 ",
                                "工位1", (kFirstDay + 731) * 86'400'000LL, 480);
    if (!seen) state.SkipWithError(db.LastError().c_str());
    found += seen->count;
  }
  state.counters["earlier_reads_per_lookup"] =
      static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SeenBefore_10M)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The filters of the first-page benchmark, with what they show.
struct PageCase {
  const char *label;
  void (*set)(qm::db::ReadFilter &);
};
const PageCase kPageCases[] = {
    {"all", [](qm::db::ReadFilter &) {}},
    {"verdict copy", [](qm::db::ReadFilter &f) { f.verdictCode = qm::db::kVerdictCopy; }},
    {"bench", [](qm::db::ReadFilter &f) { f.bench = "工位3"; }},
    {"one month",
     [](qm::db::ReadFilter &f) { f.fromLocalDay = kFirstDay + 300, f.toLocalDay = kFirstDay + 330; }},
    // Parts of three characters or more: the trigram index.
    {"ASN part Q0000 (1 in 10,000)", [](qm::db::ReadFilter &f) { f.asnPart = "Q0000"; }},
    {"ASN part Q123 (1 in 1,000)", [](qm::db::ReadFilter &f) { f.asnPart = "Q123"; }},
    {"ASN part 000 (most rows)", [](qm::db::ReadFilter &f) { f.asnPart = "000"; }},
    {"whole ASN (2 rows)", [](qm::db::ReadFilter &f) { f.asnPart = AsnOf(12345); }},
    {"ID-SN part AB CD", [](qm::db::ReadFilter &f) { f.idSnPart = "AB CD"; }},
    {"one day + ASN part Q123",
     [](qm::db::ReadFilter &f) { f.fromLocalDay = f.toLocalDay = kFirstDay + 500, f.asnPart = "Q123"; }},
    {"bench + ASN part Q12 + ID-SN part 7F",
     [](qm::db::ReadFilter &f) { f.bench = "工位5", f.asnPart = "Q12", f.idSnPart = "7F"; }},
    {"verdict + ASN part 1234",
     [](qm::db::ReadFilter &f) { f.verdictCode = qm::db::kVerdictTaiwan, f.asnPart = "1234"; }},
    // Shorter parts have no trigram: the newest rows are read, then the rest in the table's order.
    {"ASN part 7 (short, most rows)", [](qm::db::ReadFilter &f) { f.asnPart = std::string(1, '7'); }},
    {"ASN part Q9 (short, 1 in 10)", [](qm::db::ReadFilter &f) { f.asnPart = "Q9"; }},
    // A part with a byte or byte pair that no row holds is answered from read_grams at once.
    {"ASN part 中 (short, no row)", [](qm::db::ReadFilter &f) { f.asnPart = "中"; }},
    {"ASN part QC (short, no row, its letters in most rows)",
     [](qm::db::ReadFilter &f) { f.asnPart = "QC"; }},
    {"ID-SN part G (short, no row)", [](qm::db::ReadFilter &f) { f.idSnPart = std::string(1, 'G'); }},
    // Only the rows listed for the days on which all its bytes and byte pairs occur are read.
    {"ASN part ZX (short, 1 oldest row)", [](qm::db::ReadFilter &f) { f.asnPart = "ZX"; }},
    {"ASN part Z (short, 1 oldest row)", [](qm::db::ReadFilter &f) { f.asnPart = std::string(1, 'Z'); }},
    // One row a day on every day, each listed for its day: the page reads 101 listed rows.
    {"ASN part YW (short, 1 row a day)", [](qm::db::ReadFilter &f) { f.asnPart = "YW"; }},
    {"bench + verdict + ASN part YW (short, 1 row a day)",
     [](qm::db::ReadFilter &f) {
       f.bench = "工位1", f.verdictCode = qm::db::kVerdictOriginal, f.asnPart = "YW";
     }},
};

void BM_FirstPage_10M(benchmark::State &state) {
  ReadsDatabase &db = BigDatabase();
  const PageCase &c = kPageCases[state.range(0)];
  qm::db::ReadFilter filter;
  c.set(filter);
  size_t rows = 0;
  for (auto _ : state) {
    const auto page = db.Query(filter, 100);
    if (!page) {
      state.SkipWithError(db.LastError().c_str());
      break;
    }
    rows = page->rows.size();
  }
  state.SetLabel(c.label);
  state.counters["rows"] = static_cast<double>(rows);
#if !defined(_WIN32)
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["max_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
#endif
}
BENCHMARK(BM_FirstPage_10M)
    ->DenseRange(0, static_cast<int>(std::size(kPageCases)) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The count and the chart's numbers of a short part: nothing to count (no read holds it), a part
// only one old row holds and one that a row a day holds (the rows listed for their days), and that
// part over one month.
const PageCase kCountCases[] = {
    {"ASN part 中 (no row)", [](qm::db::ReadFilter &f) { f.asnPart = "中"; }},
    {"ASN part ZX (1 oldest row)", [](qm::db::ReadFilter &f) { f.asnPart = "ZX"; }},
    {"ASN part YW (1 row a day)", [](qm::db::ReadFilter &f) { f.asnPart = "YW"; }},
    {"one month + ASN part YW (1 row a day)",
     [](qm::db::ReadFilter &f) {
       f.fromLocalDay = kFirstDay + 300, f.toLocalDay = kFirstDay + 330, f.asnPart = "YW";
     }},
};

void BM_CountShortPart_10M(benchmark::State &state) {
  ReadsDatabase &db = BigDatabase();
  const PageCase &c = kCountCases[state.range(0)];
  qm::db::ReadFilter filter;
  c.set(filter);
  int64_t count = -1;
  size_t periods = 0;
  for (auto _ : state) {
    const auto n = db.Count(filter);
    const auto chart = db.CountByPeriod(filter);
    if (!n || !chart) {
      state.SkipWithError(db.LastError().c_str());
      break;
    }
    count = *n;
    periods = chart->size();
  }
  state.SetLabel(c.label);
  state.counters["count"] = static_cast<double>(count);
  state.counters["periods"] = static_cast<double>(periods);
}
BENCHMARK(BM_CountShortPart_10M)
    ->DenseRange(0, static_cast<int>(std::size(kCountCases)) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3);

// 365 days of 1,000 reads each: a reads file and a record list per day.
void MakeYearOfDayFiles(const fs::path &folder) {
  if (fs::exists(folder / "2023-12-31.TXT")) return;
  fs::create_directories(folder);
  const std::string header = qm::GbkFromUtf8("时间,ASN,短序列号,IC方案,已打印\r\n");
  const std::string verdict = qm::GbkFromUtf8("原装C48,否\r\n");
  for (int d = 0; d < 365; ++d) {
    const std::string day = qm::db::DayText(kFirstDay + d);
    std::string csv = header, list;
    for (int i = 0; i < 1000; ++i) {
      const std::string asn = AsnOf(d * 1000 + i);
      char time[16];
      std::snprintf(time, sizeof time, "%02d:%02d:%02d", 8 + i / 120, i / 2 % 60, i % 2 * 30);
      csv += std::string(time) + "," + asn + "," + asn.substr(0, 11) + asn[15] + "," + verdict;
      list += asn + "\r\n";
    }
    std::ofstream(folder / (day + ".reads.csv"), std::ios::binary) << csv;
    std::ofstream(folder / (day + ".TXT"), std::ios::binary) << list;
  }
}

void BM_ImportYear(benchmark::State &state) {
  const std::string year = kDataDir + "/bench-year";
  MakeYearOfDayFiles(year);
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(kDataDir + "/bench-import");
    std::string error;
    auto db = ReadsDatabase::Open(kDataDir + "/bench-import/reads.db", error);
    state.ResumeTiming();
    qm::db::ImportOptions options;
    options.bench = "工位1";
    const auto report = qm::db::ImportRecordsFolder(*db, year, options);
    if (!report.ok || report.rowsAdded != 365'000) state.SkipWithError("import incomplete");
  }
}
BENCHMARK(BM_ImportYear)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();

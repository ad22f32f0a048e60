// The reads database: one durable insert, the seen-before look-up and the first page of a filter
// over ten million reads, and the import of a year of day files.
//
// The ten-million-row file is made once, by the bulk path (prepared statement, 100,000 rows per
// transaction), as "bench-reads-10M.db" in the working folder, and reused by later runs. Its rows
// carry every column but no raw record (as imported rows), which leaves the look-ups and pages
// unchanged (the records live in their own table) and keeps the file at about 2 GB.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "database/ReadsDatabase.h"
#include "database/ReadsImport.h"
#include "platform/Gbk.h"

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

namespace {

namespace fs = std::filesystem;
using qm::db::ReadsDatabase;
using qm::db::StoredRead;

constexpr int64_t kBigRows = 10'000'000;
constexpr int64_t kDistinctAsns = 5'000'000;
const int64_t kFirstDay = qm::db::DayNumber(2023, 1, 1);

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

ReadsDatabase &BigDatabase() {
  static std::unique_ptr<ReadsDatabase> db = [] {
    std::string error;
    auto opened = ReadsDatabase::Open("bench-reads-10M.db", error);
    if (!opened) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::exit(1);
    }
    int64_t have = *opened->Count();
    if (have < kBigRows) {
      std::fprintf(stderr, "making bench-reads-10M.db (%lld rows present)...\n",
                   static_cast<long long>(have));
      sqlite3_exec(opened->Handle(), "PRAGMA cache_size=-1500000", nullptr, nullptr, nullptr);
      std::mt19937_64 random(have + 1);
      std::vector<StoredRead> chunk;
      for (int64_t i = have; i < kBigRows;) {
        chunk.clear();
        for (; i < kBigRows && chunk.size() < 100'000; ++i) chunk.push_back(BulkRow(i, random));
        if (!opened->InsertMany(chunk)) {
          std::fprintf(stderr, "%s\n", opened->LastError().c_str());
          std::exit(1);
        }
      }
      sqlite3_exec(opened->Handle(), "PRAGMA cache_size=-2000; PRAGMA wal_checkpoint(TRUNCATE); ANALYZE",
                   nullptr, nullptr, nullptr);
    }
    return opened;
  }();
  return *db;
}

StoredRead LiveRow(const std::string &asn) {
  std::mt19937_64 random(42);
  StoredRead r = BulkRow(kBigRows, random);
  r.id = qm::db::NewReadId();
  r.asn = asn;
  r.source = qm::db::ReadSource::kLive;
  r.rawRecord.assign(1280, 0);
  for (size_t i = 0; i < 960; ++i) r.rawRecord[i] = static_cast<uint8_t>(i * 7);
  return r;
}

void BM_DurableInsert_EmptyDatabase(benchmark::State &state) {
  fs::remove_all("bench-insert");
  std::string error;
  auto db = ReadsDatabase::Open("bench-insert/reads.db", error);
  int64_t n = 0;
  for (auto _ : state) {
    if (!db->Insert(LiveRow(AsnOf(n++)))) state.SkipWithError(db->LastError().c_str());
  }
}
BENCHMARK(BM_DurableInsert_EmptyDatabase)->Unit(benchmark::kMillisecond)->Iterations(300);

void BM_DurableInsert_10M(benchmark::State &state) {
  ReadsDatabase &db = BigDatabase();
  std::mt19937_64 random(7);
  for (auto _ : state) {
    if (!db.Insert(LiveRow(AsnOf(static_cast<int64_t>(random() % kDistinctAsns)))))
      state.SkipWithError(db.LastError().c_str());
  }
}
BENCHMARK(BM_DurableInsert_10M)->Unit(benchmark::kMillisecond)->Iterations(200);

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
BENCHMARK(BM_SeenBefore_10M)->Unit(benchmark::kMicrosecond);

void BM_FirstPage_10M(benchmark::State &state) {
  ReadsDatabase &db = BigDatabase();
  qm::db::ReadFilter filter;
  switch (state.range(0)) {
    case 0:
      break;  // everything
    case 1:
      filter.verdictCode = qm::db::kVerdictCopy;
      break;
    case 2:
      filter.bench = "工位3";
      break;
    case 3:
      filter.fromLocalDay = kFirstDay + 300, filter.toLocalDay = kFirstDay + 330;
      break;
    case 4:
      filter.asnPart = "Q0000";
      break;  // about one ASN in ten contains it
    case 5:
      filter.fromLocalDay = kFirstDay + 500, filter.toLocalDay = kFirstDay + 500, filter.asnPart = "Q123";
      break;
    case 6:
      filter.asnPart = AsnOf(12345);
      break;  // one whole ASN: the rare match scans everything
  }
  size_t rows = 0;
  for (auto _ : state) {
    const auto page = db.Query(filter, 100);
    if (!page) state.SkipWithError(db.LastError().c_str());
    rows = page->rows.size();
  }
  state.counters["rows"] = static_cast<double>(rows);
#if !defined(_WIN32)
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["max_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
#endif
}
BENCHMARK(BM_FirstPage_10M)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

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
  MakeYearOfDayFiles("bench-year");
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all("bench-import");
    std::string error;
    auto db = ReadsDatabase::Open("bench-import/reads.db", error);
    state.ResumeTiming();
    qm::db::ImportOptions options;
    options.bench = "工位1";
    const auto report = qm::db::ImportRecordsFolder(*db, "bench-year", options);
    if (!report.ok || report.rowsAdded != 365'000) state.SkipWithError("import incomplete");
  }
}
BENCHMARK(BM_ImportYear)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();

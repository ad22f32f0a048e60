#include "database/ReadsDatabase.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <span>
#include <sstream>
#include <tuple>

#include "DatabaseTestSupport.h"
#include "reading/ReadArchiving.h"
#include "reading/ReadingTestSupport.h"

namespace {

using qm::db::ReadFilter;
using qm::db::ReadsDatabase;
using qm::db::StoredRead;
using qmtest::Row;

class ReadsDatabaseTest : public ::testing::Test {
 protected:
  std::unique_ptr<ReadsDatabase> OpenDb() {
    std::string error;
    auto db = ReadsDatabase::Open(path, error);
    EXPECT_TRUE(db) << error;
    return db;
  }
  qmtest::TempFolder folder;
  std::string path = ReadsDatabase::DefaultPath(folder.path());
};

TEST_F(ReadsDatabaseTest, StoredReadIsShownAgainExactly) {
  qmtest::RecordBuilder full;  // data up to the last byte: nothing may be trimmed
  full.Asn("ABCDEFGHIJKLMNOPQ").Put(40, {2, 1, 0x1F}).Put(76, {0xAB, 0xCD, 0, 0, 0x01, 0xEF});
  full.Put(84, {'M'}).Text(85, qm::GbkFromUtf8("序列号")).Put(8, {0x10, 0x27, 0, 0}).Put(1279, {7});
  qmtest::RecordBuilder sparse;  // zeros inside and at the end
  sparse.Asn("XYZ123").Put(40, {1, 3, 0});
  for (const qm::ReadResult &record : {full.record, sparse.record}) {
    const StoredRead row = qm::StoredReadOf(record, 1714526100123, 480, "工位1", "SN-9");
    {
      auto db = OpenDb();
      ASSERT_TRUE(db->Insert(row)) << db->LastError();
      ASSERT_TRUE(db->Insert(row));  // the same id again adds nothing
      EXPECT_EQ(db->Count(), 1);
    }
    auto db = OpenDb();  // from the file, not from memory
    const std::optional<StoredRead> got = db->Get(row.id);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, row);
    const qm::DecodedReadResult again = qm::DecodeReadResult(qm::RecordOf(*got));
    const qm::DecodedReadResult original = qm::DecodeReadResult(record);
    EXPECT_EQ(again.fields, original.fields);
    EXPECT_EQ(again.engineeringLines, original.engineeringLines);
    EXPECT_EQ(qm::RecordOf(*got).bytes, record.bytes);
    ASSERT_TRUE(db->Handle());
    sqlite3_exec(db->Handle(), "DELETE FROM reads; DELETE FROM read_records", nullptr, nullptr, nullptr);
  }
  EXPECT_EQ(qm::StoredReadOf(full.record, 0, 0, "", "").msn, "M序列号");
  EXPECT_FALSE(OpenDb()->Get("no-such-id"));
}

TEST_F(ReadsDatabaseTest, SeenBeforeAndSuspectedCopy) {
  struct Earlier {
    std::string asn;
    int day;
    std::string bench;
    std::string idSn;
  };
  struct Case {
    const char *name;
    std::vector<Earlier> history;
    Earlier now;
    int64_t count;
    bool anotherDay, anotherBench, differentChip, notable;
  };
  const std::string chip1 = "11 22 33 44 55 66 ", chip2 = "99 22 33 44 55 66 ";
  const std::vector<Case> cases = {
      {"never read", {{"OTHER", 0, "A", chip2}}, {"ASN1", 0, "A", chip1}, 0, false, false, false, false},
      {"same day, bench, chip",
       {{"ASN1", 0, "A", chip1}},
       {"ASN1", 0, "A", chip1},
       1,
       false,
       false,
       false,
       false},
      {"another day",
       {{"ASN1", -3, "A", chip1}, {"ASN1", 0, "A", chip1}},
       {"ASN1", 0, "A", chip1},
       2,
       true,
       false,
       false,
       true},
      {"another bench", {{"ASN1", 0, "B", chip1}}, {"ASN1", 0, "A", chip1}, 1, false, true, false, true},
      {"another chip", {{"ASN1", 0, "A", chip2}}, {"ASN1", 0, "A", chip1}, 1, false, false, true, true},
      {"imported row without chip",
       {{"ASN1", -1, "A", ""}},
       {"ASN1", 0, "A", chip1},
       1,
       true,
       false,
       false,
       true},
      {"this read's chip unknown",
       {{"ASN1", 0, "A", chip2}},
       {"ASN1", 0, "A", ""},
       1,
       false,
       false,
       false,
       false},
      {"all at once",
       {{"ASN1", -1, "B", chip2}, {"ASN1", 0, "A", chip1}},
       {"ASN1", 0, "A", chip1},
       2,
       true,
       true,
       true,
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    qmtest::TempFolder caseFolder;
    std::string error;
    auto db = ReadsDatabase::Open(ReadsDatabase::DefaultPath(caseFolder.path()), error);
    ASSERT_TRUE(db) << error;
    int minute = 0;
    for (const Earlier &e : c.history)
      ASSERT_TRUE(db->Insert(Row(e.asn, e.day, 9, minute++, e.bench, e.idSn)));
    const StoredRead now = Row(c.now.asn, c.now.day, 10, 0, c.now.bench, c.now.idSn);
    const qm::db::ArchiveOutcome outcome = db->Archive(now);
    ASSERT_TRUE(outcome.stored) << outcome.error;
    ASSERT_TRUE(outcome.seen);
    const qm::db::SeenBefore &seen = *outcome.seen;
    EXPECT_EQ(seen.count, c.count);
    EXPECT_EQ(seen.onAnotherDay, c.anotherDay);
    EXPECT_EQ(seen.onAnotherBench, c.anotherBench);
    EXPECT_EQ(seen.differentChip, c.differentChip);
    EXPECT_EQ(seen.Notable(), c.notable);
    EXPECT_EQ(qm::db::SuspectedCopyText(seen).empty(), !c.differentChip);
    if (c.differentChip) {
      EXPECT_EQ(seen.otherIdSn, chip2);
    }
  }
}

TEST_F(ReadsDatabaseTest, SeenBeforeMessageNamesTheLatestEarlierRead) {
  auto db = OpenDb();
  ASSERT_TRUE(db->Insert(Row("ASN1", -5, 8, 30, "一号工位")));
  ASSERT_TRUE(db->Insert(Row("ASN1", -2, 14, 5, "二号工位")));
  const auto seen = db->Archive(Row("ASN1", 0, 10, 0, "一号工位")).seen;
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->firstBench, "一号工位");
  EXPECT_EQ(qm::db::SeenBeforeText(*seen), "该序列号曾于 2024-04-29 14:05:00 在 二号工位 读过，共 2 次");
}

// Rows spread over days, hours, benches and verdicts, some at the same millisecond.
std::vector<StoredRead> Mixed() {
  std::vector<StoredRead> rows;
  for (int i = 0; i < 37; ++i) {
    const std::string asn = "ASN" + std::to_string(100 + i % 13);
    const std::string idSn = i % 4 == 0 ? "AB CD EF 00 11 22 " : "12 34 56 78 9A BC ";
    rows.push_back(Row(asn, i % 5, 8 + i % 3, (i / 2) % 4 * 10, i % 2 ? "A" : "B", idSn,
                       static_cast<uint8_t>(i % 3 + 1)));
  }
  return rows;
}

bool Matches(const StoredRead &r, const ReadFilter &f) {
  std::string idSn = r.idSn;
  std::erase(idSn, ' ');
  std::string part = f.idSnPart;
  std::erase(part, ' ');
  std::transform(part.begin(), part.end(), part.begin(), ::toupper);
  return r.asn.find(f.asnPart) != std::string::npos && idSn.find(part) != std::string::npos &&
         (!f.fromLocalDay || r.LocalDay() >= *f.fromLocalDay) &&
         (!f.toLocalDay || r.LocalDay() <= *f.toLocalDay) &&
         (!f.verdictCode || r.verdictCode == *f.verdictCode) && (f.bench.empty() || r.bench == f.bench);
}

TEST_F(ReadsDatabaseTest, FilteredPagesAreNewestFirstWithoutGapsOrRepeats) {
  auto db = OpenDb();
  std::vector<StoredRead> rows = Mixed();
  ASSERT_TRUE(db->InsertMany(rows));
  const int64_t may2 = qm::db::DayNumber(2024, 5, 2);
  using qmtest::Filter;
  const std::vector<ReadFilter> filters = {
      {},
      Filter([](ReadFilter &f) { f.asnPart = "10"; }),
      Filter([](ReadFilter &f) { f.idSnPart = "cd ef"; }),
      Filter([&](ReadFilter &f) { f.fromLocalDay = may2, f.toLocalDay = may2 + 1; }),
      Filter([](ReadFilter &f) { f.verdictCode = qm::db::kVerdictCopy; }),
      Filter([](ReadFilter &f) { f.bench = "B"; }),
      Filter([&](ReadFilter &f) {
        f.asnPart = "ASN1", f.fromLocalDay = may2, f.verdictCode = qm::db::kVerdictOriginal, f.bench = "A";
      }),
      Filter([](ReadFilter &f) { f.asnPart = "nothing"; }),
  };
  for (const ReadFilter &filter : filters) {
    std::vector<StoredRead> expected;
    for (const StoredRead &r : rows)
      if (Matches(r, filter)) expected.push_back(r);
    // Newest first; rows of the same millisecond in reverse order of insertion.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const StoredRead &a, const StoredRead &b) { return a.utcMs < b.utcMs; });
    std::reverse(expected.begin(), expected.end());

    std::vector<std::string> got;
    std::optional<qm::db::ReadCursor> cursor;
    int pages = 0;
    do {
      const auto page = db->Query(filter, 4, cursor);
      ASSERT_TRUE(page) << db->LastError();
      ASSERT_LE(page->rows.size(), 4u);
      for (const StoredRead &r : page->rows) got.push_back(r.id);
      cursor = page->next;
      ASSERT_LT(++pages, 20);
    } while (cursor);
    std::vector<std::string> expectedIds;
    for (const StoredRead &r : expected) expectedIds.push_back(r.id);
    EXPECT_EQ(got, expectedIds);
    EXPECT_EQ(db->Count(filter), static_cast<int64_t>(expected.size()));

    // The chart's numbers: per day, or per hour for a single day.
    for (const bool singleDay : {false, true}) {
      ReadFilter f = filter;
      if (singleDay) f.fromLocalDay = f.toLocalDay = may2;
      std::map<std::pair<int64_t, uint8_t>, int64_t> want;
      for (const StoredRead &r : rows) {
        if (!Matches(r, f)) continue;
        const int64_t period =
            singleDay ? (r.utcMs / 1000 + r.utcOffsetMinutes * 60) % 86400 / 3600 : r.LocalDay();
        ++want[{period, r.verdictCode}];
      }
      const auto counts = db->CountByPeriod(f);
      ASSERT_TRUE(counts) << db->LastError();
      std::map<std::pair<int64_t, uint8_t>, int64_t> have;
      for (const auto &c : *counts) have[{c.period, c.verdictCode}] = c.count;
      EXPECT_EQ(have, want) << "single day " << singleDay;
    }
  }
  EXPECT_EQ(db->Benches(), (std::vector<std::string>{"A", "B"}));
}

// The ids of every page of `filter`, `pageSize` rows a page.
std::vector<std::string> PagedIds(ReadsDatabase &db, const ReadFilter &filter, size_t pageSize) {
  std::vector<std::string> ids;
  std::optional<qm::db::ReadCursor> cursor;
  do {
    const auto page = db.Query(filter, pageSize, cursor);
    EXPECT_TRUE(page) << db.LastError();
    if (!page || page->rows.size() > pageSize || ids.size() > 1000) break;
    for (const StoredRead &r : page->rows) ids.push_back(r.id);
    cursor = page->next;
  } while (cursor);
  return ids;
}

// The ids a plain scan of `rows` finds, newest first (the same millisecond: the later insert first).
std::vector<std::string> ScannedIds(const std::vector<StoredRead> &rows, const ReadFilter &filter) {
  std::vector<StoredRead> found;
  for (const StoredRead &r : rows)
    if (Matches(r, filter)) found.push_back(r);
  std::stable_sort(found.begin(), found.end(),
                   [](const StoredRead &a, const StoredRead &b) { return a.utcMs < b.utcMs; });
  std::vector<std::string> ids;
  for (auto r = found.rbegin(); r != found.rend(); ++r) ids.push_back(r->id);
  return ids;
}

// The chart's numbers as a map (period, verdict) -> reads, from CountByPeriod and from a plain
// scan of `rows`: per local day, or per local hour when the range is one day.
using Chart = std::map<std::pair<int64_t, uint8_t>, int64_t>;
Chart ChartOf(const std::vector<qm::db::PeriodCount> &counts) {
  Chart chart;
  for (const auto &c : counts) chart[{c.period, c.verdictCode}] += c.count;
  return chart;
}
Chart ScannedChart(const std::vector<StoredRead> &rows, const ReadFilter &filter) {
  const bool singleDay = filter.fromLocalDay && filter.fromLocalDay == filter.toLocalDay;
  Chart chart;
  for (const StoredRead &r : rows)
    if (Matches(r, filter))
      ++chart[{singleDay ? (r.utcMs / 1000 + r.utcOffsetMinutes * 60) % 86400 / 3600 : r.LocalDay(),
               r.verdictCode}];
  return chart;
}

// The filter's pages (of `pageSize` rows), count and chart are those of a plain scan of `rows`.
void ExpectPagesCountAndChartOfAScan(ReadsDatabase &db, const std::vector<StoredRead> &rows,
                                     const ReadFilter &filter, size_t pageSize) {
  const std::vector<std::string> expected = ScannedIds(rows, filter);
  EXPECT_EQ(PagedIds(db, filter, pageSize), expected) << filter.asnPart << filter.idSnPart;
  EXPECT_EQ(db.Count(filter), static_cast<int64_t>(expected.size())) << filter.asnPart << filter.idSnPart;
  const auto chart = db.CountByPeriod(filter);
  ASSERT_TRUE(chart);
  EXPECT_EQ(ChartOf(*chart), ScannedChart(rows, filter)) << filter.asnPart << filter.idSnPart;
}

// Reads that few days hold a short part of: one old read, and one read a day on forty days at
// offsets whose order in UTC differs from their local days' (23:30 at UTC-12 is later than 00:30
// of the next day at UTC+14), on two benches with two verdicts.
std::vector<StoredRead> SparseRows() {
  std::vector<StoredRead> rows = {Row("OLD-Jv9", -400, 7, 0, "A", "0K 1K 00 00 00 00 ")};
  for (int i = 0; i < 40; ++i) {
    const int offset = i % 3 == 0 ? -720 : i % 3 == 1 ? 840 : 480;
    StoredRead r = Row("Xk" + std::to_string(i), -100 + i, offset < 0 ? 23 : 0, 30, i % 2 ? "A" : "B",
                       "D5 00 00 00 00 00 ", static_cast<uint8_t>(i % 4 == 0 ? 2 : 1));
    r.utcMs += (480 - offset) * 60'000LL;
    r.utcOffsetMinutes = offset;
    rows.push_back(r);
  }
  // More than are listed on one of those days: that day's rows are read.
  for (int k = 0; k < 9; ++k) rows.push_back(Row("Xk-" + std::to_string(k), -95, 6 + k, 0, "A"));
  return rows;
}

// Short parts of SparseRows, alone and with a date range, verdict and bench.
std::vector<ReadFilter> SparseFilters() {
  using qmtest::Filter;
  const int64_t day0 = qm::db::DayNumber(2024, 5, 1);
  std::vector<ReadFilter> filters;
  for (const char *part : {"J", "Jv", "k", "Xk", "k1"})
    filters.push_back(Filter([&](ReadFilter &f) { f.asnPart = part; }));
  for (const char *part : {"K", "K1", "d5"})
    filters.push_back(Filter([&](ReadFilter &f) { f.idSnPart = part; }));
  filters.push_back(
      Filter([&](ReadFilter &f) { f.asnPart = "k", f.fromLocalDay = day0 - 90, f.toLocalDay = day0 - 70; }));
  filters.push_back(
      Filter([&](ReadFilter &f) { f.asnPart = "Xk", f.fromLocalDay = f.toLocalDay = day0 - 99; }));
  filters.push_back(Filter([&](ReadFilter &f) { f.asnPart = "J", f.toLocalDay = day0 - 100; }));
  filters.push_back(Filter([&](ReadFilter &f) { f.asnPart = "Jv", f.fromLocalDay = day0 - 399; }));
  filters.push_back(Filter([](ReadFilter &f) { f.asnPart = "Xk", f.verdictCode = qm::db::kVerdictCopy; }));
  filters.push_back(Filter([&](ReadFilter &f) {
    f.idSnPart = "D5", f.bench = "A", f.verdictCode = qm::db::kVerdictOriginal, f.toLocalDay = day0 - 80;
  }));
  filters.push_back(Filter([](ReadFilter &f) { f.asnPart = "k", f.idSnPart = "K"; }));
  return filters;
}

// A file of the first schema (no trigram index; some rows added while the file was at that
// version) is upgraded in place when opened: every row kept, and the "part of" filters find what a
// plain scan finds, whether the page comes from the newest rows or from the index.
TEST_F(ReadsDatabaseTest, OlderFileIsUpgradedAndPartFiltersMatchAPlainScan) {
  std::vector<StoredRead> rows = Mixed();
  for (const char *asn : {"中文码ABC", "码中文码", "A\"B\"C", "asn100", "中文", "ÄÖÜ-123", "AB"})
    rows.push_back(Row(asn, 1, 10, 5, "二号工位", "9A BC DE F0 12 34 "));
  // Reads within one second, each inserted later than a newer one.
  for (int k = 0; k < 6; ++k) {
    rows.push_back(Row("SEC" + std::to_string(k), 2, 12));
    rows.back().utcMs += 900 - k * 150;
  }
  for (const StoredRead &r : SparseRows()) rows.push_back(r);
  {
    auto db = OpenDb();
    ASSERT_TRUE(db->InsertMany(std::span(rows).first(20)));
    ASSERT_EQ(sqlite3_exec(db->Handle(),
                           "DROP TRIGGER reads_text_insert; DROP TRIGGER reads_text_delete; "
                           "DROP TRIGGER reads_text_update; DROP TABLE reads_text; PRAGMA user_version=1",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_TRUE(db->InsertMany(std::span(rows).subspan(20)));
    // A file of that version has no counts of the characters of its texts either.
    ASSERT_EQ(sqlite3_exec(db->Handle(),
                           "DROP TRIGGER reads_grams_rows; DROP TABLE read_grams; DROP TABLE read_gram_days",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  using qmtest::Filter;
  const int64_t may2 = qm::db::DayNumber(2024, 5, 2);
  std::vector<ReadFilter> filters;
  for (const char *part : {"SEC",    "1",     "10",       "ASN1",  "N10",  "SN11", "中",      "中文",
                           "中文码", "文码A", "码中文码", "\"B\"", "asn1", "Ü-1",  "nothing", "\xff\xfe\xfd",
                           "Z",      "Zq",    "码A",      "Ü",     "\"B",  "\xff"})
    filters.push_back(Filter([&](ReadFilter &f) { f.asnPart = part; }));
  for (const char *part : {"cd ef", "9a", "12 34 56", "EF 00 11 22", "F0 12 34 ", "77 77 77", "G", "0G", "a"})
    filters.push_back(Filter([&](ReadFilter &f) { f.idSnPart = part; }));
  filters.push_back(Filter([](ReadFilter &f) { f.asnPart = "ASN1", f.idSnPart = "cdef"; }));
  filters.push_back(Filter([](ReadFilter &f) { f.asnPart = "中", f.idSnPart = "DEF"; }));
  filters.push_back(Filter([&](ReadFilter &f) { f.asnPart = "ASN", f.bench = "A", f.fromLocalDay = may2; }));
  for (const ReadFilter &f : SparseFilters()) filters.push_back(f);

  for (int open = 0; open < 2; ++open) {  // the upgrade, then a file already upgraded
    auto db = OpenDb();
    ASSERT_TRUE(db);
    sqlite3_stmt *version = nullptr;
    sqlite3_prepare_v2(db->Handle(), "PRAGMA user_version", -1, &version, nullptr);
    ASSERT_EQ(sqlite3_step(version), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(version, 0), ReadsDatabase::kSchemaVersion);
    sqlite3_finalize(version);
    EXPECT_EQ(db->Count(), static_cast<int64_t>(rows.size()));
    for (const StoredRead &r : rows) EXPECT_EQ(db->Get(r.id), r);

    for (const ReadFilter &filter : filters) {
      const std::vector<std::string> expected = ScannedIds(rows, filter);
      for (const int64_t window : {ReadsDatabase::kNewestRowsScanned, int64_t{0}, int64_t{1}, int64_t{5}}) {
        db->SetNewestRowsScanned(window);
        EXPECT_EQ(PagedIds(*db, filter, 3), expected)
            << "ASN part \"" << filter.asnPart << "\", ID-SN part \"" << filter.idSnPart << "\", window "
            << window;
      }
      EXPECT_EQ(db->Count(filter), static_cast<int64_t>(expected.size()))
          << filter.asnPart << filter.idSnPart;
      const auto chart = db->CountByPeriod(filter);
      ASSERT_TRUE(chart);
      int64_t charted = 0;
      for (const auto &period : *chart) charted += period.count;
      EXPECT_EQ(charted, static_cast<int64_t>(expected.size())) << filter.asnPart << filter.idSnPart;
      EXPECT_EQ(ChartOf(*chart), ScannedChart(rows, filter)) << filter.asnPart << filter.idSnPart;
    }
  }

  // A read added after the upgrade makes its short parts findable at once.
  auto db = OpenDb();
  ReadFilter zq;
  zq.asnPart = "Zq";
  ReadFilter g;
  g.idSnPart = "g";
  EXPECT_EQ(db->Count(zq), 0);
  ASSERT_TRUE(db->Insert(Row("xZqx", 1, 9, 0, "A", "00 0G 00 ")));
  EXPECT_EQ(db->Count(zq), 1);
  ASSERT_TRUE(db->Query(g, 10));
  EXPECT_EQ(db->Query(g, 10)->rows.size(), 1u);

  // A row written by a program that does not count the grams (one of an older version that had
  // the file open before the upgrade) is still found, and counted at the next open.
  ReadFilter yw;
  yw.asnPart = "Yw";
  ASSERT_EQ(
      sqlite3_exec(
          db->Handle(),
          "INSERT INTO reads(id, utc_ms, utc_offset_min, local_day, bench, instrument_serial, asn, "
          "short_serial, id_sn, msn, vid, pid, ver, av, ic_scheme, verdict_code, verdict_text, "
          "printed, printed_utc_ms, source, sent) "
          "VALUES('older-program', 0, 0, 0, 'A', '', 'xYw', '', '', '', 0, 0, 0, 0, 0, 1, '', 0, 0, 1, 0)",
          nullptr, nullptr, nullptr),
      SQLITE_OK);
  EXPECT_EQ(db->Count(yw), 1);
  db = OpenDb();
  sqlite3_stmt *counted = nullptr;
  sqlite3_prepare_v2(db->Handle(), "SELECT rows FROM read_grams WHERE field = 2 ORDER BY gram", -1, &counted,
                     nullptr);
  std::vector<int64_t> rowsCounted;
  while (sqlite3_step(counted) == SQLITE_ROW) rowsCounted.push_back(sqlite3_column_int64(counted, 0));
  sqlite3_finalize(counted);
  EXPECT_EQ(rowsCounted,
            std::vector<int64_t>(2, static_cast<int64_t>(rows.size()) + 2));  // inserted, counted
  EXPECT_EQ(db->Count(yw), 1);
  EXPECT_EQ(db->Count(zq), 1);
  zq.asnPart = "wY";
  EXPECT_EQ(db->Count(zq), 0);
}

// A file of the version before (byte counts of all days together, no counts per day) gets the
// counts per day when opened: its short parts are found as a plain scan finds them, and read_grams
// is counted anew (one ID-SN and no ASN holds a "K"), with the counters of rows inserted and
// counted.
TEST_F(ReadsDatabaseTest, FileWithCountsOfAllDaysGetsCountsPerDay) {
  std::vector<StoredRead> rows = Mixed();
  for (const StoredRead &r : SparseRows()) rows.push_back(r);
  const std::string n = std::to_string(rows.size());
  {
    auto db = OpenDb();
    ASSERT_TRUE(db->InsertMany(rows));
    ASSERT_EQ(sqlite3_exec(db->Handle(),
                           ("DROP TABLE read_gram_days; DELETE FROM read_grams WHERE gram = 2; "
                            "INSERT OR REPLACE INTO read_grams VALUES(0, 75, 5), (1, 75, 5), (2, 1, " +
                            n + "); PRAGMA user_version=3")
                               .c_str(),
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  auto db = OpenDb();
  ASSERT_TRUE(db);
  sqlite3_stmt *s = nullptr;
  sqlite3_prepare_v2(db->Handle(),
                     "SELECT (SELECT group_concat(field || ':' || gram || '=' || rows, ' ') FROM read_grams "
                     "WHERE field = 2 OR gram = 75), "
                     "(SELECT count(*) FROM read_gram_days), user_version FROM pragma_user_version",
                     -1, &s, nullptr);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  EXPECT_EQ(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)), "1:75=1 2:0=" + n + " 2:2=" + n);
  EXPECT_GT(sqlite3_column_int(s, 1), 0);
  EXPECT_EQ(sqlite3_column_int(s, 2), ReadsDatabase::kSchemaVersion);
  sqlite3_finalize(s);
  for (const ReadFilter &filter : SparseFilters()) {
    const std::vector<std::string> expected = ScannedIds(rows, filter);
    EXPECT_EQ(PagedIds(*db, filter, 2), expected) << filter.asnPart << filter.idSnPart;
    EXPECT_EQ(db->Count(filter), static_cast<int64_t>(expected.size())) << filter.asnPart << filter.idSnPart;
  }
}

// The counts per day that the insert path keeps, with their lists of rows, whether rows come one
// by one or many at once, are those that counting the rows anew makes.
TEST_F(ReadsDatabaseTest, InsertPathKeepsTheCountsPerDayThatCountingAnewMakes) {
  std::vector<StoredRead> rows = Mixed();
  for (const StoredRead &r : SparseRows()) rows.push_back(r);
  auto db = OpenDb();
  ASSERT_TRUE(db->InsertMany(std::span(rows).first(30)));
  for (size_t i = 30; i < rows.size(); ++i) ASSERT_TRUE(db->Insert(rows[i]));
  auto counts = [&] {
    std::map<std::tuple<int64_t, int64_t, int64_t>, std::pair<int64_t, std::vector<std::string>>> all;
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(db->Handle(), "SELECT field, gram, local_day, rows, seqs FROM read_gram_days", -1, &s,
                       nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) {
      std::vector<std::string> seqs;
      std::istringstream words(sqlite3_column_type(s, 4) == SQLITE_NULL
                                   ? "null"
                                   : reinterpret_cast<const char *>(sqlite3_column_text(s, 4)));
      for (std::string w; words >> w;) seqs.push_back(w);
      std::sort(seqs.begin(), seqs.end());
      all[{sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1), sqlite3_column_int64(s, 2)}] = {
          sqlite3_column_int64(s, 3), seqs};
    }
    sqlite3_finalize(s);
    // The counts of all days, as fields 10 and up of day 0 without a list.
    sqlite3_prepare_v2(db->Handle(), "SELECT field, gram, rows FROM read_grams", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
      all[{sqlite3_column_int64(s, 0) + 10, sqlite3_column_int64(s, 1), 0}] = {sqlite3_column_int64(s, 2),
                                                                               {}};
    sqlite3_finalize(s);
    return all;
  };
  const auto kept = counts();
  for (const ReadFilter &filter : SparseFilters()) {
    ExpectPagesCountAndChartOfAScan(*db, rows, filter, 2);
  }
  // The counter of rows inserted off by one: the next open counts them anew.
  ASSERT_EQ(sqlite3_exec(db->Handle(), "UPDATE read_grams SET rows = rows + 1 WHERE field = 2 AND gram = 0",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  db = OpenDb();
  ASSERT_TRUE(db);
  const auto anew = counts();
  EXPECT_GT(anew.size(), 100u);
  EXPECT_EQ(kept, anew);
}

// A short part that more reads hold than could be listed on every day: every day's reads are read
// newest first, alone and with a date range, verdict or bench.
TEST_F(ReadsDatabaseTest, ShortPartsThatMostReadsHoldMatchAPlainScan) {
  std::vector<StoredRead> rows;
  for (int i = 0; i < 60; ++i) {
    rows.push_back(Row("C0" + std::to_string(i % 7) + "Q", i % 3, i % 24, i % 60, i % 2 ? "A" : "B",
                       "11 22 33 44 55 66 ", static_cast<uint8_t>(i % 5 == 0 ? 2 : 1)));
    if (i % 4 == 0) rows.back().utcOffsetMinutes = -600, rows.back().utcMs += 1080 * 60'000LL;
  }
  auto db = OpenDb();
  ASSERT_TRUE(db->InsertMany(std::span(rows).first(40)));
  for (size_t i = 40; i < rows.size(); ++i) ASSERT_TRUE(db->Insert(rows[i]));
  using qmtest::Filter;
  const int64_t day1 = qm::db::DayNumber(2024, 5, 2);
  for (const ReadFilter &filter : {
           Filter([](ReadFilter &f) { f.asnPart = "C"; }),
           Filter([](ReadFilter &f) { f.asnPart = "0"; }),
           Filter([](ReadFilter &f) { f.asnPart = "C0", f.verdictCode = qm::db::kVerdictCopy; }),
           Filter([&](ReadFilter &f) { f.asnPart = "Q", f.fromLocalDay = f.toLocalDay = day1; }),
           Filter([&](ReadFilter &f) { f.asnPart = "3Q", f.fromLocalDay = day1, f.bench = "A"; }),
           Filter([&](ReadFilter &f) { f.idSnPart = "2", f.toLocalDay = day1; }),
       }) {
    ExpectPagesCountAndChartOfAScan(*db, rows, filter, 7);
  }
}

TEST_F(ReadsDatabaseTest, UnsentRowsAndPrintedMark) {
  auto db = OpenDb();
  std::vector<StoredRead> rows = {Row("A1"), Row("A2"), Row("A3")};
  ASSERT_TRUE(db->InsertMany(rows));
  EXPECT_EQ(db->UnsentCount(), 3);
  auto unsent = db->Unsent(2);
  ASSERT_TRUE(unsent);
  ASSERT_EQ(unsent->size(), 2u);
  EXPECT_EQ((*unsent)[0].id, rows[0].id);  // oldest first
  const std::vector<std::string> sent = {rows[0].id, rows[1].id, "unknown"};
  ASSERT_TRUE(db->MarkSent(sent));
  EXPECT_EQ(db->UnsentCount(), 1);
  EXPECT_EQ(db->Unsent(10)->front().id, rows[2].id);

  ASSERT_TRUE(db->MarkPrinted(rows[1].id, 1234));
  const auto got = db->Get(rows[1].id);
  EXPECT_TRUE(got->printed);
  EXPECT_EQ(got->printedUtcMs, 1234);
  EXPECT_TRUE(got->sent);
}

// A label printed after its read went to the shared server waits as an event of its own, until
// the server has it; a file made before such events were kept gets them for its printed, sent rows.
TEST_F(ReadsDatabaseTest, PrintsWaitForTheServerAlsoInAFileOfBeforeThem) {
  using qm::db::PrintEvent;
  std::vector<StoredRead> rows = {Row("P1"), Row("P2"), Row("P3")};
  {
    auto db = OpenDb();
    ASSERT_TRUE(db->InsertMany(rows));
    const std::vector<std::string> sent = {rows[0].id, rows[1].id};
    ASSERT_TRUE(db->MarkSent(sent));
    ASSERT_TRUE(db->MarkPrinted(rows[0].id, 1000));
    ASSERT_TRUE(db->MarkPrinted(rows[0].id, 1000));  // the same print twice is one event
    ASSERT_TRUE(db->MarkPrinted(rows[2].id, 2000));  // not sent yet: printed travels with the row too
    ASSERT_TRUE(db->MarkPrinted("no-such-read", 3000));
    const std::vector<PrintEvent> want = {{rows[0].id, 1000, rows[0].bench},
                                          {rows[2].id, 2000, rows[2].bench}};
    EXPECT_EQ(db->UnsentPrints(10), want);
    EXPECT_EQ(db->UnsentPrints(1)->size(), 1u);
    EXPECT_EQ(db->UnsentPrintCount(), 2);
    ASSERT_TRUE(db->MarkPrintsSent(std::span(want).first(1)));
    EXPECT_EQ(db->UnsentPrints(10), std::vector<PrintEvent>{want[1]});

    // The file as an earlier program left it: no events, a printed row already sent.
    ASSERT_EQ(sqlite3_exec(db->Handle(), "DROP TABLE print_events", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  auto db = OpenDb();
  ASSERT_TRUE(db);
  EXPECT_EQ(db->UnsentPrints(10), (std::vector<PrintEvent>{{rows[0].id, 1000, rows[0].bench}}));
  EXPECT_EQ(db->Get(rows[0].id)->printed, true);
}

TEST_F(ReadsDatabaseTest, DamagedNewerLockedOrUnwritableFilesGiveClearErrors) {
  std::string error;
  {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << std::string(4096, 'x');
    EXPECT_FALSE(ReadsDatabase::Open(path, error));
    EXPECT_NE(error.find("已损坏或不是数据库"), std::string::npos) << error;
    std::filesystem::remove(path);
  }
  {
    auto db = OpenDb();
    sqlite3_exec(db->Handle(),
                 ("PRAGMA user_version=" + std::to_string(ReadsDatabase::kSchemaVersion + 1)).c_str(),
                 nullptr, nullptr, nullptr);
  }
  EXPECT_FALSE(ReadsDatabase::Open(path, error));
  EXPECT_NE(error.find("格式版本为 " + std::to_string(ReadsDatabase::kSchemaVersion + 1)), std::string::npos)
      << error;
  std::filesystem::remove(path);

  auto db = OpenDb();
  auto other = OpenDb();
  ASSERT_EQ(sqlite3_exec(other->Handle(), "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  const qm::db::ArchiveOutcome outcome = db->Archive(Row("LOCKED"));
  EXPECT_FALSE(outcome.stored);
  EXPECT_NE(outcome.error.find("锁定"), std::string::npos) << outcome.error;
  sqlite3_exec(other->Handle(), "COMMIT", nullptr, nullptr, nullptr);
  EXPECT_TRUE(db->Insert(Row("LOCKED")));

  // A folder where the file should be.
  const std::string dir = folder.path() + "/a-folder.db";
  std::filesystem::create_directories(dir);
  EXPECT_FALSE(ReadsDatabase::Open(dir, error));
  EXPECT_NE(error.find(dir), std::string::npos) << error;
}

}  // namespace

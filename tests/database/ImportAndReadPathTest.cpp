#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <optional>

#include <sqlite3.h>

#include "DatabaseTestSupport.h"
#include "database/ReadsImport.h"
#include "reading/FrameDispatcher.h"
#include "reading/ReadingTestSupport.h"
#include "reading/RecordStore.h"

namespace {

using qm::db::ImportOptions;
using qm::db::ImportReport;
using qm::db::ReadsDatabase;

void Write(const std::string &path, const std::string &content) {
  std::ofstream(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary) << content;
}

std::unique_ptr<ReadsDatabase> OpenIn(const qmtest::TempFolder &folder) {
  std::string error;
  auto db = ReadsDatabase::Open(folder.path() + "/reads.db", error);
  EXPECT_TRUE(db) << error;
  return db;
}

// Three days: a reads file with a repeat and a broken line beside its record list (which has one
// read more than the reads file); a day with its record list only; a reads file saved as UTF-8.
class ImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string g = qm::GbkFromUtf8("时间,ASN,短序列号,IC方案,已打印\r\n");
    Write(records.path() + "/2024-05-01.reads.csv",
          g + "09:00:01,AAA11111111X,AAA11111111,\"" + qm::GbkFromUtf8("原装C48") + "\"," +
              qm::GbkFromUtf8("是") + "\r\n" + "09:00:05,BBB22222222Y,BBB22222222," +
              qm::GbkFromUtf8("山寨C10B-1F,否") + "\r\n" + "9:7,broken\r\n" +
              "09:10:00,AAA11111111X,AAA11111111," + qm::GbkFromUtf8("原装C48,否") + "\r\n");
    Write(records.path() + "/2024-05-01.TXT",
          "AAA11111111X\r\nEARLY0000001\r\nBBB22222222Y\r\nAAA11111111X\r\n");
    Write(records.path() + "/2024-05-02.TXT", "CCC33333333Z\r\nbad\x01line\r\n\r\nCCC33333333Z\r\n");
    Write(
        records.path() + "/2024-05-03.reads.csv",
        "\xEF\xBB\xBF时间,ASN,短序列号,IC方案,已打印\r\n10:00:00,DDD44444444W,DDD44444444,台湾C09-02,否\r\n");
    Write(records.path() + "/notes.txt", "not a day file\r\n");
    options.bench = "工位1";
  }
  qmtest::TempFolder records;
  qmtest::TempFolder dbFolder;
  ImportOptions options;
};

TEST_F(ImportTest, EveryReadOnceBrokenLinesCountedAndASecondRunAddsNothing) {
  auto db = OpenIn(dbFolder);
  const ImportReport first = qm::db::ImportRecordsFolder(*db, records.path(), options);
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_EQ(first.daysImported, 3u);
  EXPECT_EQ(first.rowsAdded, 3u + 1u + 2u + 1u);  // the 01's reads, its extra list line, the 02's, the 03's
  EXPECT_EQ(first.linesSkipped, 2u);
  EXPECT_EQ(db->Count(), 7);

  const auto page = db->Query(qmtest::Filter([](qm::db::ReadFilter &f) { f.asnPart = "DDD"; }), 10);
  ASSERT_EQ(page->rows.size(), 1u);
  const qm::db::StoredRead &d = page->rows[0];
  EXPECT_EQ(d.verdictText, "台湾C09-02");
  EXPECT_EQ(d.verdictCode, qm::db::kVerdictTaiwan);
  EXPECT_EQ(d.bench, "工位1");
  EXPECT_EQ(d.source, qm::db::ReadSource::kReadsFile);
  EXPECT_EQ(d.LocalDateTimeText(), "2024-05-03 10:00:00");
  const auto early = db->Query(qmtest::Filter([](qm::db::ReadFilter &f) { f.asnPart = "EARLY"; }), 10)->rows;
  ASSERT_EQ(early.size(), 1u);
  EXPECT_EQ(early[0].source, qm::db::ReadSource::kRecordList);
  EXPECT_EQ(
      db->Query(qmtest::Filter([](qm::db::ReadFilter &f) { f.asnPart = "AAA"; }), 10)->rows.back().printed,
      true);

  const ImportReport again = qm::db::ImportRecordsFolder(*db, records.path(), options);
  EXPECT_EQ(again.daysAlreadyImported, 3u);
  EXPECT_EQ(again.rowsAdded, 0u);
  EXPECT_EQ(db->Count(), 7);

  // Without the bookkeeping the rows' name-based ids still keep every read once.
  ASSERT_EQ(sqlite3_exec(db->Handle(), "DELETE FROM imported_files", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(qm::db::ImportRecordsFolder(*db, records.path(), options).rowsAdded, 0u);
  EXPECT_EQ(db->Count(), 7);
}

TEST_F(ImportTest, CancelledImportResumesWithoutDuplicates) {
  auto db = OpenIn(dbFolder);
  std::atomic<bool> cancel{false};
  ImportOptions cancelling = options;
  cancelling.cancel = &cancel;
  std::vector<std::string> seenDays;
  cancelling.progress = [&](const qm::db::ImportProgress &p) {
    seenDays.push_back(p.day);
    if (p.daysDone == 1) cancel = true;  // while the second day is being imported
  };
  const ImportReport first = qm::db::ImportRecordsFolder(*db, records.path(), cancelling);
  EXPECT_TRUE(first.cancelled);
  EXPECT_EQ(first.daysImported, 2u);
  EXPECT_EQ(seenDays, (std::vector<std::string>{"2024-05-01", "2024-05-02", ""}));

  const ImportReport rest = qm::db::ImportRecordsFolder(*db, records.path(), options);
  EXPECT_FALSE(rest.cancelled);
  EXPECT_EQ(rest.daysAlreadyImported, 2u);
  EXPECT_EQ(rest.daysImported, 1u);
  EXPECT_EQ(db->Count(), 7);
}

// The import writes many days in one transaction; a read arriving meanwhile (the window keeps
// reading while the import's progress is shown) is on disk when Insert returns, and the import
// goes on to the end.
TEST_F(ImportTest, AReadDuringTheImportIsOnDiskAtOnce) {
  auto db = OpenIn(dbFolder);
  auto other = OpenIn(dbFolder);  // another connection sees committed rows only
  ImportOptions reading = options;
  std::optional<int64_t> seenByOther;
  reading.progress = [&](const qm::db::ImportProgress &p) {
    if (p.daysDone != 2) return;  // two days are in the open batch
    ASSERT_TRUE(db->Insert(qmtest::Row("LIVE0000001")));
    ASSERT_TRUE(db->SetPrinted(db->Query({}, 1)->rows.at(0).id, 1234));
    seenByOther = other->Count(qmtest::Filter([](qm::db::ReadFilter &f) { f.asnPart = "LIVE0000001"; }));
  };
  const ImportReport report = qm::db::ImportRecordsFolder(*db, records.path(), reading);
  EXPECT_TRUE(report.ok) << report.error;
  EXPECT_EQ(report.daysImported, 3u);
  EXPECT_EQ(seenByOther, 1);
  EXPECT_EQ(other->Count(), 8);
}

TEST_F(ImportTest, ReadsStoredLiveAreNotImportedAgain) {
  auto db = OpenIn(dbFolder);
  qm::db::StoredRead live = qmtest::Row("BBB22222222Y", 0, 9, 0, "工位1");
  live.utcOffsetMinutes = qm::db::LocalUtcOffsetMinutes(qm::db::DayNumber(2024, 5, 1), 9 * 3600);
  live.utcMs = ((qm::db::DayNumber(2024, 5, 1) * 86400 + 9 * 3600 + 5) * 1000 + 300) -
               int64_t{live.utcOffsetMinutes} * 60'000;  // 09:00:05.300
  ASSERT_TRUE(db->Insert(live));
  const ImportReport report = qm::db::ImportRecordsFolder(*db, records.path(), options);
  EXPECT_EQ(report.rowsAdded, 6u);
  EXPECT_EQ(db->Count(), 7);
}

// The import fills the trigram index in one statement per batch, with the index's insert trigger
// left out meanwhile: the imported rows must be found through the index (a count of a part of
// three characters or more reads only the rows the index names), the trigger must be back
// for the reads stored after, and a batch that fails must leave no row, no day marked, and the
// trigger in place.
TEST_F(ImportTest, ImportedAndLaterRowsAreFoundThroughTheTextIndex) {
  auto db = OpenIn(dbFolder);
  ASSERT_TRUE(qm::db::ImportRecordsFolder(*db, records.path(), options).ok);
  ASSERT_TRUE(db->Insert(qmtest::Row("LIVE0000001")));
  const std::vector<std::pair<std::string, int64_t>> cases = {
      {"AAA111", 2}, {"EARLY", 1}, {"CCC333", 2}, {"DDD44444444W", 1}, {"LIVE000", 1}};
  for (const auto &[part, rows] : cases)
    EXPECT_EQ(db->Count(qmtest::Filter([&](qm::db::ReadFilter &f) { f.asnPart = part; })), rows) << part;
}

TEST_F(ImportTest, AFailedBatchLeavesNothingAndTheIndexTrigger) {
  auto db = OpenIn(dbFolder);
  sqlite3 *h = db->Handle();
  ASSERT_EQ(sqlite3_exec(h,
                         "CREATE TRIGGER fail_second_day BEFORE INSERT ON imported_files "
                         "WHEN NEW.name LIKE '%2024-05-02' BEGIN SELECT RAISE(ABORT, 'disk gone'); END",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  const ImportReport failed = qm::db::ImportRecordsFolder(*db, records.path(), options);
  EXPECT_FALSE(failed.ok);
  EXPECT_NE(failed.error.find("disk gone"), std::string::npos) << failed.error;
  EXPECT_EQ(failed.daysImported, 0u);
  EXPECT_EQ(db->Count(), 0);
  EXPECT_EQ(db->IsImported("工位1/2024-05-01"), false);
  const auto triggers = [h] {
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(h, "SELECT count(*) FROM sqlite_master WHERE name = 'reads_text_insert'", -1, &s,
                       nullptr);
    sqlite3_step(s);
    const int n = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
    return n;
  };
  EXPECT_EQ(triggers(), 1);

  ASSERT_EQ(sqlite3_exec(h, "DROP TRIGGER fail_second_day", nullptr, nullptr, nullptr), SQLITE_OK);
  const ImportReport again = qm::db::ImportRecordsFolder(*db, records.path(), options);
  EXPECT_TRUE(again.ok) << again.error;
  EXPECT_EQ(again.daysImported, 3u);
  EXPECT_EQ(db->Count(), 7);
  EXPECT_EQ(triggers(), 1);
}

// The read path: the day's files first, then the database, whose answer reaches the view.
class SeenView : public qmtest::RecordingView {
 public:
  void ShowSeenBefore(const qm::db::SeenBefore &seen) override { seens.push_back(seen); }
  void ShowDatabaseStatus(bool stored, const std::string &detail) override {
    dbStatuses.push_back({stored, detail});
  }
  std::vector<qm::db::SeenBefore> seens;
  std::vector<std::pair<bool, std::string>> dbStatuses;
};

// A day's records and the reads database behind the reading core, as the window has them.
class ReadPath : public ::testing::Test {
 protected:
  void SetUp() override {
    db = ReadsDatabase::Open(ReadsDatabase::DefaultPath(data.path()), error);
    ASSERT_TRUE(db) << error;
    dispatcher.SetReadArchive(db.get(), "工位1");
  }

  qmtest::TempFolder data;
  SeenView view;
  qm::RecordStore records{data.path(), std::chrono::year_month_day{std::chrono::year(2024), std::chrono::May,
                                                                   std::chrono::day(1)}};
  qm::FrameDispatcher dispatcher{view, records, data.path()};
  std::string error;
  std::unique_ptr<ReadsDatabase> db;
};

TEST_F(ReadPath, ReadsGoToTheDatabaseAndACopiedChipIsFlagged) {
  int64_t clock = 1714525200000;
  dispatcher.SetUtcClock([&] { return qm::FrameDispatcher::UtcTime{clock, 480}; });

  // The same serial number with two chips; then a read without a serial number.
  qmtest::RecordBuilder a, b, none;
  a.Asn("ABCDEFGHIJKLMNOPQ").Put(76, {1, 2, 3, 4, 5, 6});
  b.Asn("ABCDEFGHIJKLMNOPQ").Put(76, {9, 9, 9, 9, 9, 9});
  for (auto *r : {&a, &b, &none}) {
    dispatcher.DispatchFrame(4, r->Payload());
    clock += 60'000;
  }
  EXPECT_EQ(db->Count(), 3);
  ASSERT_EQ(view.seens.size(), 1u);
  EXPECT_TRUE(view.seens[0].differentChip);
  EXPECT_EQ(view.seens[0].otherIdSn, "01 02 03 04 05 06 ");
  EXPECT_EQ(qmtest::Utf8(records.Reads().Rows()[1].seenNote), "序列号相同但芯片不同，疑似仿冒");
  EXPECT_TRUE(records.Reads().Rows()[0].seenNote.empty());
  ASSERT_EQ(view.dbStatuses.size(), 3u);
  EXPECT_TRUE(view.dbStatuses[0].first);

  // A locked database: the day's files are still written, the status bar hears of it.
  auto other = ReadsDatabase::Open(ReadsDatabase::DefaultPath(data.path()), error);
  ASSERT_EQ(sqlite3_exec(other->Handle(), "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  dispatcher.DispatchFrame(4, a.Payload());
  sqlite3_exec(other->Handle(), "COMMIT", nullptr, nullptr, nullptr);
  EXPECT_FALSE(view.dbStatuses.back().first);
  EXPECT_NE(qmtest::Utf8(view.dbStatuses.back().second).find("锁定"), std::string::npos);
  EXPECT_EQ(records.RecordList().size(), 3u);
  EXPECT_EQ(records.Reads().Rows().size(), 3u);
  EXPECT_EQ(view.prints.size(), 3u);
  EXPECT_EQ(db->Count(), 3);
}

// The shared server's answer comes after the read was shown, maybe after later reads: it marks
// the row of its own read, the way the bench's own look-up marks the last row.
TEST_F(ReadPath, ALaterAnswerMarksTheRowOfItsOwnRead) {
  qmtest::RecordBuilder first, second;
  first.Asn("FIRST0000000001");
  second.Asn("SECOND000000002");
  dispatcher.DispatchFrame(4, first.Payload());
  const std::string firstId = dispatcher.LastArchivedId();
  dispatcher.DispatchFrame(4, second.Payload());
  ASSERT_FALSE(firstId.empty());
  ASSERT_NE(firstId, dispatcher.LastArchivedId());

  qm::db::SeenBefore elsewhere;
  elsewhere.asn = "FIRST0000000001";
  elsewhere.count = 2;
  elsewhere.onAnotherBench = true;
  elsewhere.differentChip = true;
  elsewhere.lastUtcMs = 1714525200000;
  elsewhere.lastUtcOffsetMinutes = 480;
  elsewhere.lastBench = "工位9";
  qm::db::SeenBefore dull = elsewhere;
  dull.onAnotherBench = dull.differentChip = false;
  EXPECT_FALSE(dispatcher.NoteSeenBefore(firstId, dull));  // nothing worth a mark
  EXPECT_FALSE(dispatcher.NoteSeenBefore("no-such-read", elsewhere));
  EXPECT_TRUE(records.Reads().Rows()[0].seenNote.empty());

  int changes = 0;
  records.Reads().SetChangeListener([&] { ++changes; });  // today's reads window redraws
  ASSERT_TRUE(dispatcher.NoteSeenBefore(firstId, elsewhere));
  EXPECT_EQ(changes, 1);
  const std::string note = qmtest::Utf8(records.Reads().Rows()[0].seenNote);
  EXPECT_NE(note.find("在 工位9 读过，共 2 次"), std::string::npos) << note;
  EXPECT_NE(note.find("；序列号相同但芯片不同，疑似仿冒"), std::string::npos) << note;
  EXPECT_TRUE(records.Reads().Rows()[1].seenNote.empty());
}

}  // namespace

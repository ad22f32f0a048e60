// The day's reads ("今日记录"): a row for every live read with a serial number, repeats, the
// printed mark, the file beside the day's record list and its CSV export.
#include <gtest/gtest.h>
#ifndef _WIN32  // the crash test forks, which Windows cannot
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>

#include "ReadingTestSupport.h"
#include "link/Commands.h"
#include "reading/FrameDispatcher.h"
#include "reading/ReadsStore.h"
#include "reading/RecordStore.h"

namespace qm {

// Readable failures: the row as UTF-8 text.
void PrintTo(const ReadRow &row, std::ostream *out) {
  *out << "{" << row.time << " " << qmtest::Utf8(row.asn) << " " << qmtest::Utf8(row.shortSerial) << " "
       << qmtest::Utf8(row.verdict) << (row.printed ? " printed" : "")
       << (row.duplicate ? " repeat of " + row.firstTime : "") << "}";
}

}  // namespace qm

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qm::GbkFromUtf8;
using qm::ReadRow;
using qmtest::ReadFile;
using qmtest::RecordBuilder;
using qmtest::Utf8;

// The day that names both files, 2020-03-07.TXT and 2020-03-07.reads.csv.
constexpr std::chrono::year_month_day kDay{2020y / 3 / 7};

// The verdict is given as UTF-8 and converted to GBK, the same as the decoder's texts. A non-empty
// firstTime alone marks the row as a repeat.
ReadRow Row(std::string time, std::string asn, std::string shortSerial, std::string verdictUtf8, bool printed,
            std::string firstTime = {}) {
  ReadRow row;
  row.time = std::move(time);
  row.asn = std::move(asn);
  row.shortSerial = std::move(shortSerial);
  row.verdict = GbkFromUtf8(verdictUtf8);
  row.printed = printed;
  row.duplicate = !firstTime.empty();
  row.firstTime = std::move(firstTime);
  return row;
}

// One run of the program on kDay: the record store, the dispatcher and a clock that ticks one
// second per read from 09:00:01.
struct ProgramRun {
  // Members are built in declaration order, so seconds, view and records already exist when the
  // dispatcher takes view and records.
  explicit ProgramRun(const std::string &dir) : records(dir, kDay), dispatcher(view, records, dir) {
    // Each call adds one second, so the first read of every ProgramRun is 09:00:01.
    dispatcher.SetTimeOfDaySource([this] {
      char text[32];
      std::snprintf(text, sizeof text, "09:00:%02d", ++seconds);
      return std::string(text);
    });
  }
  // The default verdict bytes 1, 3, 0 at offset 40 give 原装C48. Payload sends the full
  // kReadResultSize bytes as a read-result frame.
  void Read(std::string_view asn, std::initializer_list<uint8_t> verdict = {1, 3, 0}) {
    dispatcher.DispatchFrame(qm::cmd::kReadResult, RecordBuilder().Put(40, verdict).Asn(asn).Payload());
  }
  // These are the rows held in memory by the record store's ReadsStore, not the ones on disk.
  const std::vector<ReadRow> &Rows() const { return records.Reads().Rows(); }

  int seconds = 0;
  qmtest::RecordingView view;
  qm::RecordStore records;
  qm::FrameDispatcher dispatcher;
};

class TodayReadsTest : public ::testing::Test {
 protected:
  std::string ReadsPath() const { return dir + "/QM-738 Records/2020-03-07.reads.csv"; }
  // A file that is missing or fails to parse comes back as no rows, so the comparison fails
  // instead of dereferencing an empty optional.
  std::vector<ReadRow> RowsOnDisk() const {
    const auto rows = qm::ReadsStore::Parse(ReadFile(ReadsPath()));
    return rows ? *rows : std::vector<ReadRow>{};
  }

  qmtest::TempFolder temp;
  std::string dir = temp.path();
};

TEST_F(TodayReadsTest, EveryReadWithASerialGetsARowOnDisk) {
  ProgramRun run(dir);
  // The first read happens with printerOn false and stays unmarked. The second is marked from
  // inside PrintAfterRead.
  bool printerOn = false;  // the window marks a read printed when a label went out
  run.view.onPrint = [&] {
    if (printerOn) {
      EXPECT_TRUE(run.dispatcher.MarkLastReadPrinted());
    }
  };
  run.Read("ABCDEFGHIJKLMNOPQ");
  printerOn = true;
  // The CSV wraps this serial in quotes and doubles each inner quote. Its short serial is the same
  // text because it is under 11 characters.
  run.Read("F2LXK0,\"12\"", {2, 6, 0x1F});
  // A record without an ASN adds no row and no entry to the record list.
  run.dispatcher.DispatchFrame(qm::cmd::kReadResult, RecordBuilder().Payload());  // no serial: no row

  EXPECT_EQ(run.records.Reads().FilePath(), ReadsPath());
  EXPECT_EQ(ReadFile(ReadsPath()),
            GbkFromUtf8("时间,ASN,短序列号,IC方案,已打印\r\n"
                        "09:00:01,ABCDEFGHIJKLMNOPQ,ABCDEFGHIJKP,原装C48,否\r\n"
                        "09:00:02,\"F2LXK0,\"\"12\"\"\",\"F2LXK0,\"\"12\"\"\",山寨C10B-1F,是\r\n"));
  EXPECT_EQ(run.Rows(), RowsOnDisk());
  EXPECT_EQ(run.records.RecordList(), (std::vector<std::string>{"ABCDEFGHIJKLMNOPQ", "F2LXK0,\"12\""}));
  EXPECT_TRUE(run.view.duplicates.empty());
  EXPECT_TRUE(run.view.statuses.back().first);
}

TEST_F(TodayReadsTest, RepeatsAreMarkedAndReportedAlsoAcrossRunsOfTheDay) {
  {
    ProgramRun first(dir);
    // Both repeats of A1 report the time of its first read, not the time of the repeat before.
    for (const char *asn : {"A1", "B2", "A1", "A1"}) first.Read(asn);
    EXPECT_EQ(first.view.duplicates,
              (std::vector<std::pair<std::string, std::string>>{{"A1", "09:00:01"}, {"A1", "09:00:01"}}));
    EXPECT_EQ(first.Rows(),
              (std::vector<ReadRow>{Row("09:00:01", "A1", "A1", "原装C48", false),
                                    Row("09:00:02", "B2", "B2", "原装C48", false),
                                    Row("09:00:03", "A1", "A1", "原装C48", false, "09:00:01"),
                                    Row("09:00:04", "A1", "A1", "原装C48", false, "09:00:01")}));
    // A repeat is printed all the same.
    EXPECT_EQ(first.view.prints.size(), 4u);
  }
  // The next start of the program on the same day knows the earlier reads.
  ProgramRun second(dir);
  // The second run loads all four earlier rows with their repeat marks.
  ASSERT_EQ(second.Rows().size(), 4u);
  EXPECT_TRUE(second.Rows()[3].duplicate);
  // B2 repeats a read from the first run. This run's clock restarts, so the new rows take 09:00:01
  // and 09:00:02 again.
  second.Read("B2");
  second.Read("C3");
  EXPECT_EQ(second.view.duplicates, (std::vector<std::pair<std::string, std::string>>{{"B2", "09:00:02"}}));
  EXPECT_EQ(RowsOnDisk().size(), 6u);
  EXPECT_TRUE(RowsOnDisk()[4].duplicate);
  EXPECT_FALSE(RowsOnDisk()[5].duplicate);
}

#ifndef _WIN32  // a child process that ends without any clean-up needs fork()
TEST_F(TodayReadsTest, ACrashRightAfterAReadLeavesTheWholeFileWithTheRead) {
  {
    ProgramRun before(dir);
    before.Read("EARLIER");
  }
  // A child process reads once and ends at once: no destructor and no closing save runs.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child exits with 0 only if exactly one write status came back and it reported success.
  if (child == 0) {
    ProgramRun run(dir);
    run.Read("ABCDEFGHIJKLMNOPQ", {3, 0, 0x05});
    ::_exit(run.view.statuses.size() == 1 && run.view.statuses[0].first ? 0 : 1);
  }
  int status = 0;
  // The parent requires a normal exit with code 0 before it looks at the files.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  // Both rows carry 09:00:01 because each run's clock starts afresh. Verdict 3 with the unnamed
  // scheme 0 gives the dash form.
  EXPECT_EQ(RowsOnDisk(),
            (std::vector<ReadRow>{Row("09:00:01", "EARLIER", "EARLIER", "原装C48", false),
                                  Row("09:00:01", "ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKP", "台湾-05", false)}));
  // Nothing else is left in the folder (no temporary file).
  std::vector<std::string> names;
  // The listing shows that the writes left only the day's two files behind.
  for (const auto &entry : fs::directory_iterator(dir + "/QM-738 Records"))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"2020-03-07.TXT", "2020-03-07.reads.csv"}));
}
#endif

TEST_F(TodayReadsTest, ADayFileThatCannotBeReadIsNeverOverwritten) {
  fs::create_directories(dir + "/QM-738 Records");
  const std::string notReads = "some notes\r\nA1\r\n";
  const struct {
    const char *what;
    std::function<void()> make;
  } cases[] = {
      {"a folder in its place (unreadable)", [&] { fs::create_directory(ReadsPath()); }},
      {"a file without the header row", [&] { std::ofstream(ReadsPath(), std::ios::binary) << notReads; }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty records folder.
    fs::remove_all(dir + "/QM-738 Records");
    fs::create_directories(dir + "/QM-738 Records");
    c.make();
    ProgramRun run(dir);
    // Neither the folder nor a file without the header counts as earlier rows.
    EXPECT_FALSE(run.records.Reads().EarlierRowsLoaded());
    run.Read("B1");
    // The second B1 is still found as a repeat in memory, though nothing reaches the file.
    run.Read("B1");
    // The blocking item stays exactly as it was: the folder stays empty and the notes keep their
    // bytes.
    if (fs::is_directory(ReadsPath())) {
      EXPECT_TRUE(fs::is_empty(ReadsPath()));
    } else {
      EXPECT_EQ(ReadFile(ReadsPath()), notReads);
    }
    EXPECT_FALSE(run.view.statuses.back().first);
    EXPECT_NE(Utf8(run.view.statuses.back().second).find("今日记录"), std::string::npos);
    EXPECT_NE(Utf8(run.view.statuses.back().second).find("无法读取"), std::string::npos);
    // The rows wait in memory, repeats among them are still found.
    EXPECT_EQ(run.Rows().size(), 2u);
    EXPECT_EQ(run.view.duplicates.size(), 1u);

    // Once the day's file is a reads file again, its rows come first and nothing is lost.
    fs::remove_all(ReadsPath());
    // A valid reads file with one earlier row, written through Serialize, takes the blocking
    // item's place.
    std::ofstream(ReadsPath(), std::ios::binary)
        << qm::ReadsStore::Serialize({Row("08:00:00", "B2", "B2", "未读", true)});
    // This read loads the file, finds B2's earlier row at 08:00:00 and writes the file's rows
    // first, then the rows from memory.
    run.Read("B2");
    EXPECT_TRUE(run.view.statuses.back().first) << Utf8(run.view.statuses.back().second);
    EXPECT_EQ(run.view.duplicates.back(), std::make_pair(std::string("B2"), std::string("08:00:00")));
    // The mark goes to the read just made, although the rows were renumbered.
    EXPECT_TRUE(run.dispatcher.MarkLastReadPrinted());
    EXPECT_EQ(RowsOnDisk(), (std::vector<ReadRow>{Row("08:00:00", "B2", "B2", "未读", true),
                                                  Row("09:00:01", "B1", "B1", "原装C48", false),
                                                  Row("09:00:02", "B1", "B1", "原装C48", false, "09:00:01"),
                                                  Row("09:00:03", "B2", "B2", "原装C48", true, "08:00:00")}));
  }
}

TEST_F(TodayReadsTest, AFailedWriteIsReportedAndTheRowsGoToDiskWithTheNextOne) {
  ProgramRun run(dir);
  run.Read("A1");
  fs::remove(ReadsPath());
  // With a folder where the reads file belongs, the next write fails.
  fs::create_directory(ReadsPath());  // the rename fails, also for root
  run.Read("A2");
  EXPECT_FALSE(run.view.statuses.back().first);
  // The status text is GBK, so it is converted before looking for the file name and failure
  // phrase.
  EXPECT_NE(Utf8(run.view.statuses.back().second).find("2020-03-07.reads.csv”写入失败"), std::string::npos);
  // Marking reports false because writing the mark fails as well, yet the row in memory keeps the
  // mark.
  EXPECT_FALSE(run.dispatcher.MarkLastReadPrinted());
  EXPECT_TRUE(run.Rows().back().printed);

  fs::remove(ReadsPath());
  // With the folder gone, this write puts all three rows on disk, A2's printed mark included.
  run.Read("A3");
  EXPECT_TRUE(run.view.statuses.back().first);
  EXPECT_EQ(RowsOnDisk(), (std::vector<ReadRow>{Row("09:00:01", "A1", "A1", "原装C48", false),
                                                Row("09:00:02", "A2", "A2", "原装C48", true),
                                                Row("09:00:03", "A3", "A3", "原装C48", false)}));
}

TEST_F(TodayReadsTest, PrintedMarksAndTheChangeListener) {
  qm::ReadsStore store(dir + "/QM-738 Records", kDay);
  int changes = 0;
  store.SetChangeListener([&] { ++changes; });
  // An empty store has no last row and nothing to mark.
  EXPECT_EQ(store.LastAdded(), nullptr);
  EXPECT_FALSE(store.MarkLastAddedPrinted());
  EXPECT_TRUE(store.Add(Row("10:00:00", "A1", "A1", "原装", false)));
  EXPECT_TRUE(store.Add(Row("10:00:01", "A2", "A2", "原装", false)));
  // MarkPrinted takes an index and the ASN the caller saw. It refuses a mismatch and an index past
  // the end.
  EXPECT_FALSE(store.MarkPrinted(0, "A2"));  // the row no longer holds what the caller saw
  EXPECT_FALSE(store.MarkPrinted(2, "A2"));
  EXPECT_TRUE(store.MarkPrinted(0, "A1"));
  // The listener ran for the two adds and the one successful mark; the refused marks did not call
  // it.
  EXPECT_EQ(changes, 3);
  // A second store on the same folder and day reads the mark back from the file.
  EXPECT_EQ(qm::ReadsStore(dir + "/QM-738 Records", kDay).Rows(),
            (std::vector<ReadRow>{Row("10:00:00", "A1", "A1", "原装", true),
                                  Row("10:00:01", "A2", "A2", "原装", false)}));
}

TEST_F(TodayReadsTest, FilesSavedAgainByASpreadsheetAreRead) {
  // UTF-8 with a byte-order mark, LF line ends, a column more and a row with fields missing.
  const std::string content =
      "\xEF\xBB\xBF时间,ASN,短序列号,IC方案,已打印,备注\n"
      "09:00:01,A1,A1,原装C48,是,ok\n"
      "09:00:02,A1\n";
  const auto rows = qm::ReadsStore::Parse(content);
  ASSERT_TRUE(rows.has_value());
  // The short row's missing fields read as empty and not printed. Its repeat mark comes from the
  // earlier A1 row, since no column holds it.
  EXPECT_EQ(*rows, (std::vector<ReadRow>{Row("09:00:01", "A1", "A1", "原装C48", true),
                                         Row("09:00:02", "A1", "", "", false, "09:00:01")}));
  // Empty content gives zero rows, but content with a header that does not match gives no value at
  // all.
  EXPECT_EQ(qm::ReadsStore::Parse("")->size(), 0u);
  EXPECT_FALSE(qm::ReadsStore::Parse("time,ASN\r\n").has_value());
}

TEST_F(TodayReadsTest, ExportIsUtf8WithByteOrderMarkHeaderAndQuotedFields) {
  const std::vector<ReadRow> rows = {Row("09:00:01", "A,1", "A,1", "原装C48", true),
                                     Row("09:00:02", "say \"x\"\r\nnext", "say \"x\"", "山寨C10B-1F", false),
                                     Row("09:00:03", "A,1", "A,1", "未读", false, "09:00:01")};
  // Fields with a comma, a quote or a line end are quoted, with inner quotes doubled. The GBK
  // verdicts come out as UTF-8, and each row gains the date and a repeat column.
  EXPECT_EQ(qm::ExportReadsCsv(kDay, rows),
            "\xEF\xBB\xBF"
            "日期,时间,ASN,短序列号,IC方案,重复,已打印\r\n"
            "2020-03-07,09:00:01,\"A,1\",\"A,1\",原装C48,否,是\r\n"
            "2020-03-07,09:00:02,\"say \"\"x\"\"\r\nnext\",\"say \"\"x\"\"\",山寨C10B-1F,否,否\r\n"
            "2020-03-07,09:00:03,\"A,1\",\"A,1\",未读,是,否\r\n");
  // With no rows, the export still holds the byte-order mark and the header.
  EXPECT_EQ(qm::ExportReadsCsv(kDay, {}), "\xEF\xBB\xBF日期,时间,ASN,短序列号,IC方案,重复,已打印\r\n");
}

TEST_F(TodayReadsTest, DaysWithFilesAreListedNewestFirst) {
  const std::string folder = dir + "/QM-738 Records";
  // A folder with a day's name is not listed.
  fs::create_directories(folder + "/2019-12-31.reads.csv");  // a folder, not a file
  for (const char *name :
       {"2020-03-07.reads.csv", "2021-01-02.reads.csv", "2020-03-08.TXT", "2020-02-30.reads.csv",
        "notes.reads.csv", "2020-3-9.reads.csv", ".2020-03-10.reads.csv.77.0.1.tmp"})
    std::ofstream(folder + "/" + name) << "";
  // Only files named with a valid, zero-padded date and the .reads.csv ending count, listed newest
  // first. The 2020-02-30, unpadded, undated, TXT and dot-prefixed names are skipped.
  EXPECT_EQ(qm::ReadsStore::DaysWithFiles(folder),
            (std::vector<std::chrono::year_month_day>{2021y / 1 / 2, 2020y / 3 / 7}));
  // A folder that does not exist lists no days.
  EXPECT_TRUE(qm::ReadsStore::DaysWithFiles(dir + "/missing").empty());
}

}  // namespace

// The reads history window offscreen: filters and pages over a small database, a read shown
// again through the reading core, labels reprinted and marked, the export, and the chart's bars.
#include <gtest/gtest.h>

#ifdef QM_WITH_CHARTS
#include <QBarSet>
#include <QCategoryAxis>
#include <QStackedBarSeries>
#endif
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "database/ReadsDatabase.h"
#include "database/ui/HistoryChartData.h"
#include "database/ui/HistoryExport.h"
#ifdef QM_WITH_CHARTS
#include "database/ui/ReadsHistoryChart.h"
#endif
#include "database/ui/ReadsHistoryModel.h"
#include "database/ui/TfmReadsHistory.h"
#include "platform/Gbk.h"
#include "platform/ui/FileDialogs.h"
#include "reading/FrameDispatcher.h"
#include "reading/ReadArchiving.h"
#include "reading/RecordStore.h"
#include "skins/ui/SkinEngine.h"
#include "support/RecordingMessages.h"

namespace {

using qm::db::StoredRead;

// Answers every save dialog with the preset path and keeps the options the window asked with. The
// export test can then check the suggested file name and choose where the file goes.
class ScriptedDialogs : public qm::FileDialogs {
 public:
  QString SaveFileName(QWidget *, const qm::FileDialogOptions &o) override {
    asked = o;
    return path;
  }
  QString path;
  qm::FileDialogOptions asked;
};

// Shows what the reading core gives the window, nothing else.
class FieldsView : public qm::ReadingView {
 public:
  // Keeps only what the reading core hands over. The test compares a live read with the same read
  // reopened from the history field by field and line by line.
  void ShowFields(const qm::ResultFields &f) override { fields = f; }
  void ClearFields() override { fields = {}; }
  // Engineering lines replace what is held, while log lines are appended to it, so both kinds end
  // up in one list for comparison.
  void AppendEngineeringLines(std::span<const std::string> l) override { lines.assign(l.begin(), l.end()); }
  void AddLogLine(const std::string &line) override { lines.push_back(line); }
  bool CopyAsnChecked() const override { return false; }
  void SetClipboardText(const std::string &) override {}
  void ShowInfoMessage(const std::string &) override {}
  // Counts record writes and prints together. A reopened read must leave this at zero.
  void ShowRecordWriteStatus(bool, const std::string &) override { ++recorded; }
  void PrintAfterRead(const std::string &, const std::string &) override { ++recorded; }
  qm::ResultFields fields;
  std::vector<std::string> lines;
  int recorded = 0;
};

// Day number of 2024-05-01; every test row's day is an offset from it.
const int64_t kDay0 = qm::db::DayNumber(2024, 5, 1);

// A live read made on day kDay0 + day at hour:minute (UTC+8) with a full result record.
StoredRead LiveRead(const std::string &asn, int day, int hour, int minute, const std::string &bench,
                    uint8_t verdict, uint8_t idSnLast) {
  // The verdict goes to byte 40. Six ID-SN bytes start at 76 as 10 20 … 60, and then byte 81 is
  // overwritten by idSnLast, so chip 0x0A reads as "10 20 30 40 50 0A". The ASN follows a '{' at
  // byte 106.
  qm::ReadResult record;
  record.bytes[0] = 0x00;
  record.bytes[1] = 0x05;
  record.bytes[40] = verdict;
  for (size_t i = 0; i < 6; ++i) record.bytes[76 + i] = static_cast<uint8_t>(0x10 * (i + 1));
  record.bytes[81] = idSnLast;
  record.bytes[105] = '{';
  for (size_t i = 0; i < asn.size(); ++i) record.bytes[106 + i] = static_cast<uint8_t>(asn[i]);
  // Turns local time at UTC+8 into UTC milliseconds by subtracting 480 minutes. For example, day 0
  // at 09:00 local becomes 01:00 UTC on the same day.
  const int64_t utcMs = ((kDay0 + day) * 86400 + hour * 3600 + minute * 60) * 1000 - 480 * 60'000;
  return qm::StoredReadOf(record, utcMs, 480, bench, "QM0001");
}

class HistoryWindow : public ::testing::Test {
 protected:
  // Swaps the global file-dialog and message services for the scripted doubles before the window
  // exists, so every dialog and message the window raises lands in dialogs_ or messages_. Then it
  // fills a fresh database in a temporary folder with the rows below.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    qm::FileDialogs::Replace(&dialogs_);
    qm::MessageService::Replace(&messages_);
    std::string error;
    auto database = qm::db::ReadsDatabase::Open(dir_.filePath("reads.db").toStdString(), error);
    ASSERT_TRUE(database) << error;
    // Three days, two benches, every verdict; one day without reads in between (day 2); one
    // row imported from a day file (no record).
    const struct {
      const char *asn;
      int day, hour, minute;
      const char *bench;
      uint8_t verdict;
      uint8_t chip;
    } rows[] = {
        {"GB0A1000001", 0, 9, 0, "A", 1, 0x01},  {"GB0A1000002", 0, 9, 5, "A", 2, 0x02},
        {"GB0A1000003", 0, 14, 0, "B", 1, 0x03}, {"GB0A1000001", 1, 10, 0, "B", 1, 0x01},
        {"GB0B2000001", 1, 11, 0, "A", 3, 0x04}, {"GB0B2000002", 1, 11, 30, "A", 0, 0x05},
        {"GB0B2000003", 3, 8, 0, "A", 1, 0x06},  {"GB0A1000001", 3, 8, 1, "B", 2, 0x0A},
    };
    for (const auto &r : rows)
      reads_.push_back(LiveRead(r.asn, r.day, r.hour, r.minute, r.bench, r.verdict, r.chip));
    // The imported row sits at 00:00 on day 3 and has no raw record or ID-SN. It therefore lists
    // after both day-3 reads at 08:00 and 08:01, and it cannot be reopened.
    StoredRead imported = LiveRead("GB0C3000001", 3, 0, 0, "A", 1, 0);
    imported.rawRecord.clear();
    imported.idSn.clear();
    imported.source = qm::db::ReadSource::kRecordList;
    reads_.push_back(imported);
    ASSERT_TRUE(database->InsertMany(reads_));
    // The last argument, 3, is the page size the list tests rely on: the first page holds at most
    // three rows.
    window_ = std::make_unique<qm::TfmReadsHistory>(std::move(database), nullptr, 3);
  }
  // The window is destroyed before the services are cleared, so it never reaches a null service
  // while closing.
  void TearDown() override {
    window_.reset();
    qm::FileDialogs::Replace(nullptr);
    qm::MessageService::Replace(nullptr);
  }

  template <typename T>
  T *Child(const char *name) {
    // Looks up a widget by object name. A missing one records a failure that names it.
    T *child = window_->findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  void SetDates(int fromDay, int toDay) {
    // Unchecking "all dates" is what makes the two date edits count. Days are offsets from
    // 2024-05-01.
    Child<QCheckBox>("cbAllDates")->setChecked(false);
    const QDate d0(2024, 5, 1);
    Child<QDateEdit>("deFrom")->setDate(d0.addDays(fromDay));
    Child<QDateEdit>("deTo")->setDate(d0.addDays(toDay));
  }
  // The ASNs of all rows the list can fetch, in list order.
  std::vector<std::string> AllListed() {
    qm::ReadsHistoryModel &model = window_->Model();
    while (model.canFetchMore()) Child<QPushButton>("btnMore")->click();
    std::vector<std::string> asns;
    for (int r = 0; r < model.rowCount(); ++r) asns.push_back(model.Row(r).asn);
    return asns;
  }
  void Select(int row) {
    QTableView *list = Child<QTableView>("lvHistory");
    list->selectRow(row);
  }

  QTemporaryDir dir_;
  ScriptedDialogs dialogs_;
  qmtest::RecordingMessages messages_;
  std::vector<StoredRead> reads_;
  std::unique_ptr<qm::TfmReadsHistory> window_;
};

TEST_F(HistoryWindow, FiltersListNewestFirstAPageAtATime) {
  window_->show();
  const struct {
    const char *name;
    int field;  // 0 ASN, 1 ID-SN
    const char *text;
    int fromDay, toDay;  // -1: all dates
    int verdictIndex;    // in the verdict list: 0 all, 1 原装, 2 台湾, 3 山寨, 4 未读
    const char *bench;
    std::vector<std::string> expected;
  } cases[] = {
      {"everything",
       0,
       "",
       -1,
       -1,
       0,
       "",
       {"GB0A1000001", "GB0B2000003", "GB0C3000001", "GB0B2000002", "GB0B2000001", "GB0A1000001",
        "GB0A1000003", "GB0A1000002", "GB0A1000001"}},
      {"part of an ASN", 0, "A1000001", -1, -1, 0, "", {"GB0A1000001", "GB0A1000001", "GB0A1000001"}},
      {"part of a chip serial, small letters", 1, "50 0a", -1, -1, 0, "", {"GB0A1000001"}},
      {"one day", 0, "", 1, 1, 0, "", {"GB0B2000002", "GB0B2000001", "GB0A1000001"}},
      {"a day without reads", 0, "", 2, 2, 0, "", {}},
      {"range given backwards", 0, "", 1, 0, 4, "", {"GB0B2000002"}},
      {"verdict copy", 0, "", -1, -1, 3, "", {"GB0A1000001", "GB0A1000002"}},
      {"bench and ASN", 0, "GB0A", 0, 3, 0, "B", {"GB0A1000001", "GB0A1000001", "GB0A1000003"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Every case sets all filters, so nothing is carried over from the case before.
    Child<QComboBox>("cbField")->setCurrentIndex(c.field);
    Child<QLineEdit>("edText")->setText(QString::fromUtf8(c.text));
    if (c.fromDay < 0)
      Child<QCheckBox>("cbAllDates")->setChecked(true);
    else
      SetDates(c.fromDay, c.toDay);
    Child<QComboBox>("cbVerdict")->setCurrentIndex(c.verdictIndex);
    QComboBox *bench = Child<QComboBox>("cbBench");
    // findData gives -1 for a bench that is not listed, including the empty one. std::max turns
    // that into index 0, the first entry of the list.
    bench->setCurrentIndex(std::max(0, bench->findData(QString::fromUtf8(c.bench))));
    Child<QPushButton>("btnSearch")->click();

    // The first page only, until more is asked for.
    const size_t firstPage = std::min<size_t>(c.expected.size(), 3);
    EXPECT_EQ(window_->Model().rowCount(), static_cast<int>(firstPage));
    EXPECT_EQ(Child<QLabel>("lbSummary")->text(),
              QStringLiteral("共 %1 条，已列出 %2 条").arg(c.expected.size()).arg(firstPage));
    EXPECT_EQ(AllListed(), c.expected);
    // Once every row is fetched, the "more" button is disabled.
    EXPECT_FALSE(Child<QPushButton>("btnMore")->isEnabled());
  }
}

TEST_F(HistoryWindow, OpenedReadIsShownByTheReadingCoreAsItWasRead) {
  // What the main window showed when the read came in...
  FieldsView live;
  // Each dispatcher gets its own record store in a separate folder, so the live read and the
  // reopened one share no state.
  qm::RecordStore liveRecords(dir_.filePath("live").toStdString(), qm::RecordStore::Today());
  qm::FrameDispatcher liveDispatcher(live, liveRecords, dir_.path().toStdString());
  // GB0B2000001, the only ASN that "B2000001" matches.
  const StoredRead &read = reads_[4];  // 台湾, bench A, day 1
  liveDispatcher.ShowResult(qm::RecordOf(read));

  // ...and what it shows when the read is opened in the history.
  FieldsView shown;
  qm::RecordStore records(dir_.filePath("again").toStdString(), qm::RecordStore::Today());
  qm::FrameDispatcher dispatcher(shown, records, dir_.path().toStdString());
  int calls = 0;
  // Counts how often the window passes a read on to be shown, and shows it through the same
  // reading core.
  window_->SetReadShower([&](const StoredRead &stored) {
    ++calls;
    dispatcher.ShowResult(qm::RecordOf(stored));
  });
  window_->show();
  Child<QCheckBox>("cbAllDates")->setChecked(true);
  Child<QLineEdit>("edText")->setText(QStringLiteral("B2000001"));
  window_->Search();
  ASSERT_EQ(window_->Model().rowCount(), 1);
  Select(0);
  Child<QPushButton>("btnShow")->click();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(shown.fields, live.fields);
  EXPECT_EQ(shown.lines, live.lines);
  // The ASN field is held in GBK and is converted back to compare.
  EXPECT_EQ(qm::Utf8FromGbk(shown.fields[qm::kFieldAsn]), "GB0B2000001");
  EXPECT_EQ(shown.recorded, 0);  // nothing recorded or printed again

  // A row imported from a day file has no record to show: said so, nothing shown.
  Child<QLineEdit>("edText")->setText(QStringLiteral("GB0C"));
  window_->Search();
  ASSERT_EQ(window_->Model().rowCount(), 1);
  Select(0);
  Child<QPushButton>("btnShow")->click();
  // The imported row has no record, so the shower is not called again and the status line explains
  // why.
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(Child<QLabel>("lbStatus")->text().contains(QStringLiteral("无法显示")));
}

TEST_F(HistoryWindow, ReprintMarksTheReadsPrintedInTheDatabase) {
  std::vector<std::pair<std::string, std::string>> printed;
  // An empty string means the label printed; any text is the failure message for that read.
  window_->SetReprinter([&](const std::string &asn, const std::string &shortSerial) {
    printed.emplace_back(asn, shortSerial);
    return asn == "GB0A1000003" ? QStringLiteral("打印机无纸") : QString();
  });
  window_->show();
  SetDates(0, 0);
  window_->Search();
  // Day 0 holds three reads. Newest first, GB0A1000003 at 14:00 is printed first, and it is the
  // one that fails.
  ASSERT_EQ(window_->Model().rowCount(), 3);
  Child<QTableView>("lvHistory")->selectAll();
  Child<QPushButton>("btnReprint")->click();
  ASSERT_EQ(printed.size(), 3u);
  EXPECT_EQ(printed[0].first, "GB0A1000003");
  // Only the failing label produces a message; the two that printed raise none.
  ASSERT_EQ(messages_.shown.size(), 1u);  // the label that failed
  EXPECT_TRUE(messages_.shown[0].contains(QStringLiteral("打印机无纸")));
  for (const StoredRead &read : reads_) {
    const std::optional<StoredRead> stored = window_->Database().Get(read.id);
    ASSERT_TRUE(stored);
    // Only the day-0 reads that printed are marked in the database; every other row, the failed
    // one included, stays unmarked.
    const bool expected = read.LocalDay() == kDay0 && read.asn != "GB0A1000003";
    EXPECT_EQ(stored->printed, expected) << read.asn;
  }
  // Row 1 (GB0A1000002) shows as printed in the list without a new search.
  EXPECT_EQ(window_->Model().Row(1).printed, true);
}

TEST_F(HistoryWindow, ExportWritesTheFilteredReadsAsTodaysReadsAre) {
  window_->show();
  // Days 0 and 1 with verdict index 1 leave three reads, the ones with verdict code 1.
  SetDates(0, 1);
  Child<QComboBox>("cbVerdict")->setCurrentIndex(1);  // 原装
  window_->Search();
  const QString path = dir_.filePath("history.csv");
  dialogs_.path = path;
  Child<QPushButton>("btnExport")->click();
  // The suggested name carries the first and last day of the filter range.
  EXPECT_EQ(dialogs_.asked.fileName, QStringLiteral("QM-738 历史 2024-05-01–2024-05-02.csv"));
  std::ifstream in(path.toStdString(), std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  // The expected file begins with a UTF-8 byte-order mark, ends every line with CRLF and lists the
  // rows newest first. The ID-SN comes from the bytes LiveRead wrote.
  EXPECT_EQ(content.str(),
            "\xEF\xBB\xBF"
            "日期,时间,ASN,短序列号,IC方案,ID-SN,工位,已打印,打印时间\r\n"
            "2024-05-02,10:00:00,GB0A1000001,GB0A1000001,原装,10 20 30 40 50 01,B,否,\r\n"
            "2024-05-01,14:00:00,GB0A1000003,GB0A1000003,原装,10 20 30 40 50 03,B,否,\r\n"
            "2024-05-01,09:00:00,GB0A1000001,GB0A1000001,原装,10 20 30 40 50 01,A,否,\r\n");
  EXPECT_TRUE(Child<QLabel>("lbStatus")->text().startsWith(QStringLiteral("已导出 3 条记录")));

  // Page by page: the same file whatever the page size; a folder that is not there: a message,
  // no file.
  const std::string again = dir_.filePath("again.csv").toStdString();
  // Exporting with a page size of 1 must give byte-for-byte the same file.
  ASSERT_TRUE(qm::ExportHistoryCsv(window_->Database(), window_->Model().Filter(), again, 1).ok);
  std::ifstream in2(again, std::ios::binary);
  std::ostringstream content2;
  content2 << in2.rdbuf();
  EXPECT_EQ(content2.str(), content.str());
  dialogs_.path = dir_.filePath("missing/history.csv");
  Child<QPushButton>("btnExport")->click();
  // This is the test's first message; the successful export above raised none.
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_TRUE(messages_.shown[0].contains(QStringLiteral("无法写入文件")));
  EXPECT_FALSE(QFile::exists(dialogs_.path));
}

#ifdef QM_WITH_CHARTS  // a build without Qt Charts has no chart
// The bars, one per verdict, counted by hand from the rows.
std::map<std::pair<int64_t, uint8_t>, int64_t> CountsByHand(const std::vector<StoredRead> &reads,
                                                            bool hourly) {
  std::map<std::pair<int64_t, uint8_t>, int64_t> counts;
  for (const StoredRead &r : reads) {
    // Local seconds are UTC plus the row's offset. Hourly bars use the hour of the day, daily bars
    // the day number; 09:05 on day 0 falls in hour 9.
    const int64_t localSeconds = r.utcMs / 1000 + r.utcOffsetMinutes * 60;
    ++counts[{hourly ? (localSeconds % 86400) / 3600 : localSeconds / 86400, r.verdictCode}];
  }
  return counts;
}

TEST_F(HistoryWindow, ChartBarsAreTheDatabaseCountsPerDayOrHourAndVerdict) {
  window_->show();
  const struct {
    int fromDay, toDay;
    size_t bars;
  } cases[] = {{0, 3, 4}, {0, 0, 24}, {2, 2, 24}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fromDay);
    SetDates(c.fromDay, c.toDay);
    window_->Search();
    // A range of one day switches the chart to hours.
    const bool hourly = c.fromDay == c.toDay;
    std::vector<StoredRead> inRange;
    for (const StoredRead &r : reads_)
      if (r.LocalDay() >= kDay0 + c.fromDay && r.LocalDay() <= kDay0 + c.toDay) inRange.push_back(r);
    const auto expected = CountsByHand(inRange, hourly);

    const qm::HistoryChartData &data = window_->Chart().Data();
    EXPECT_EQ(data.hourly, hourly);
    ASSERT_EQ(data.periods.size(), c.bars);
    const QList<QBarSet *> sets = window_->Chart().Series()->barSets();
    // One bar set per entry of kChartVerdicts, each with one value per period.
    ASSERT_EQ(sets.size(), 4);
    int64_t total = 0;
    for (size_t v = 0; v < qm::kChartVerdicts.size(); ++v) {
      ASSERT_EQ(sets[static_cast<qsizetype>(v)]->count(), static_cast<qsizetype>(c.bars));
      for (size_t i = 0; i < c.bars; ++i) {
        const auto it = expected.find({data.periods[i], qm::kChartVerdicts[v]});
        const int64_t want = it == expected.end() ? 0 : it->second;
        EXPECT_EQ(sets[static_cast<qsizetype>(v)]->at(static_cast<qsizetype>(i)), static_cast<qreal>(want))
            << "verdict " << int(qm::kChartVerdicts[v]) << " period " << data.periods[i];
        total += want;
      }
    }
    // The bars together must account for every read in the range and agree with the chart's own
    // total.
    EXPECT_EQ(total, static_cast<int64_t>(inRange.size()));
    EXPECT_EQ(data.total, total);
  }
  // The last case is hourly, so the first category label is hour 00.
  EXPECT_EQ(window_->Chart().CategoryAxis()->categoriesLabels().first(), QStringLiteral("00"));
}
#endif

TEST(HistoryChartData, OpenAndOverlongRangesEndAtTheDaysWithReads) {
  // Each entry gives day, verdict code and count: four reads with code 1 on day 2 and one with
  // code 2 on day 5.
  std::vector<qm::db::PeriodCount> counts = {{kDay0 + 2, 1, 4}, {kDay0 + 5, 2, 1}};
  qm::db::ReadFilter open;
  qm::HistoryChartData data = qm::ChartDataOf(open, counts);
  // With no dates set, the periods run from the first day with reads to the last.
  EXPECT_EQ(data.periods.front(), kDay0 + 2);
  EXPECT_EQ(data.periods.back(), kDay0 + 5);
  EXPECT_EQ(data.labels.front(), "05-03");
  qm::db::ReadFilter sinceLongAgo;
  // A range reaching far outside the data is cut to the days with reads: days 2 to 5, four
  // periods.
  sinceLongAgo.fromLocalDay = 0;
  sinceLongAgo.toLocalDay = kDay0 + 10;
  data = qm::ChartDataOf(sinceLongAgo, counts);
  EXPECT_EQ(data.periods.size(), 4u);
  // The first index is the position in kChartVerdicts, the second the period.
  EXPECT_EQ(data.counts[0][0], 4);  // 原装 on the first day
  EXPECT_EQ(data.counts[2][3], 1);  // 山寨 on the last
  // With no counts and no dates there is no period at all.
  EXPECT_TRUE(qm::ChartDataOf(open, {}).periods.empty());
}

// The pictures of the window with its chart for the documentation, in a light and a dark skin
// (docs/reads-history-skin-N.png): a few hundred reads over ten days on three benches. Disabled:
// it writes into the source tree. Run it with --gtest_also_run_disabled_tests
// --gtest_filter='*Pictures*'.
TEST_F(HistoryWindow, DISABLED_Pictures) {
  // A fixed seed makes both pictures come out the same on every run.
  std::mt19937 random(7);
  std::vector<StoredRead> many;
  const char *benches[] = {"LINE-1", "LINE-2", "LINE-3"};
  for (int i = 0; i < 420; ++i) {
    const int day = 10 + static_cast<int>(random() % 10);
    const uint32_t roll = random() % 100;
    // About 78 in 100 reads get code 1, 12 get code 2, 6 get code 3 and the remaining 4 get code
    // 0.
    const uint8_t verdict = roll < 78 ? 1 : roll < 90 ? 2 : roll < 96 ? 3 : 0;
    char asn[16];
    // Five letters and six digits fit in the 16-byte buffer with room for the terminator.
    std::snprintf(asn, sizeof asn, "F2LXK%06u", static_cast<unsigned>(random() % 1000000));
    many.push_back(LiveRead(asn, day, 8 + static_cast<int>(random() % 10), static_cast<int>(random() % 60),
                            benches[random() % 3], verdict, static_cast<uint8_t>(random())));
  }
  ASSERT_TRUE(window_->Database().InsertMany(many));
  // The window as the program makes it: pages of 200, a shower and a reprinter.
  std::string error;
  // Reopens the same database file and builds the window without a page size. Replacing window_
  // destroys the first window.
  window_ = std::make_unique<qm::TfmReadsHistory>(
      qm::db::ReadsDatabase::Open(dir_.filePath("reads.db").toStdString(), error));
  window_->SetReadShower([](const StoredRead &) {});
  window_->SetReprinter([](const std::string &, const std::string &) { return QString(); });
  SetDates(10, 19);
  window_->resize(1000, 680);
  // Hiding and showing again repaints the window in the skin just applied, before it is grabbed.
  for (int skin : {0, 13}) {
    qm::ApplyBuiltInSkin(skin);
    window_->hide();
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    window_->Search();
    Select(1);
    QApplication::processEvents();
    // The picture's file name carries the skin number.
    const QString path = QStringLiteral(QM_SOURCE_DIR "/docs/reads-history-skin-%1.png").arg(skin);
    ASSERT_TRUE(window_->grab().save(path)) << path.toStdString();
  }
  qm::ApplyBuiltInSkin(-1);
}

}  // namespace

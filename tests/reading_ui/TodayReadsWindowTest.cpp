// The window "今日记录" offscreen: the rows of a day with repeats marked, other days, live reads,
// "重打标签" for the selected rows and "导出CSV" through the file dialog provider.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/Gbk.h"
#include "platform/ui/FileDialogs.h"
#include "reading/ReadsStore.h"
#include "reading/ui/TfmTodayReads.h"
#include "skins/SkinColours.h"
#include "skins/ui/SkinEngine.h"
#include "support/RecordingMessages.h"

namespace {

using namespace std::chrono_literals;
using qm::GbkFromUtf8;
using qm::ReadRow;
using qm::TfmTodayReads;

constexpr std::chrono::year_month_day kDay{2020y / 3 / 7};

class ScriptedDialogs : public qm::FileDialogs {
 public:
  QString OpenFileName(QWidget *, const qm::FileDialogOptions &) override { return path; }
  QString SaveFileName(QWidget *, const qm::FileDialogOptions &o) override {
    asked = o;
    return path;
  }
  QString path;
  qm::FileDialogOptions asked;
};

ReadRow Row(const char *time, const char *asn, const char *shortSerial, const char *verdictUtf8) {
  ReadRow row;
  row.time = time;
  row.asn = asn;
  row.shortSerial = shortSerial;
  row.verdict = GbkFromUtf8(verdictUtf8);
  return row;
}

// path in UTF-8 (a char path would be the ANSI code page on Windows).
std::string ReadFile(const std::string &path) {
  std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class TodayReadsWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp.isValid());
    qm::MessageService::Replace(&messages);
    qm::FileDialogs::Replace(&dialogs);
    // An earlier day with a file of its own, and the running day with a repeat.
    qm::ReadsStore earlier(folder, 2020y / 3 / 6);
    ASSERT_TRUE(earlier.Add(Row("17:30:00", "OLD00000000000001", "OLD00000000001", "原装E75")));
    for (const ReadRow &row : {Row("09:00:01", "F2LXK0AAAAAAAAAA1", "F2LXK0AAAAAA1", "原装C48"),
                               Row("09:00:02", "F2LXK0BBBBBBBBBB2", "F2LXK0BBBBBB2", "山寨C10B-1F"),
                               Row("09:00:03", "F2LXK0AAAAAAAAAA1", "F2LXK0AAAAAA1", "原装C48")})
      ASSERT_TRUE(today.Add(row));
    window = std::make_unique<TfmTodayReads>(
        today, [this](const std::string &asn, const std::string &shortSerial) {
          reprinted.push_back({asn, shortSerial});
          return asn == "F2LXK0BBBBBBBBBB2" ? QStringLiteral("打印机缺纸") : QString();
        });
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  void TearDown() override {
    window.reset();
    qm::MessageService::Replace(nullptr);
    qm::FileDialogs::Replace(nullptr);
  }

  QTableWidget *List() { return window->findChild<QTableWidget *>("lvReads"); }
  QString Cell(int row, int column) { return List()->item(row, column)->text(); }
  void Click(const char *button) {
    QTest::mouseClick(window->findChild<QPushButton *>(button), Qt::LeftButton);
  }
  // A click on a row, with Ctrl to add it to the selection, as the user does it.
  void ClickRow(int row, Qt::KeyboardModifiers modifiers = {}) {
    QTableWidget *list = List();
    const QRect cell = list->visualItemRect(list->item(row, TfmTodayReads::kColTime));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, cell.center());
  }

  QTemporaryDir temp;
  std::string folder = temp.path().toStdString() + "/QM-738 Records";
  qm::ReadsStore today{folder, kDay};
  qmtest::RecordingMessages messages;
  ScriptedDialogs dialogs;
  std::vector<std::pair<std::string, std::string>> reprinted;
  std::unique_ptr<TfmTodayReads> window;
};

TEST_F(TodayReadsWindow, ShowsTheDaysRowsWithRepeatsMarked) {
  QTableWidget *list = List();
  ASSERT_EQ(list->rowCount(), 3);
  const QStringList first = {QStringLiteral("1"),
                             QStringLiteral("09:00:01"),
                             QStringLiteral("F2LXK0AAAAAAAAAA1"),
                             QStringLiteral("F2LXK0AAAAAA1"),
                             QStringLiteral("原装C48"),
                             QString(),
                             QString()};
  for (int c = 0; c < TfmTodayReads::kColumnCount; ++c) EXPECT_EQ(Cell(0, c), first[c]) << c;
  EXPECT_EQ(Cell(1, TfmTodayReads::kColVerdict), QStringLiteral("山寨C10B-1F"));
  EXPECT_EQ(Cell(2, TfmTodayReads::kColRepeat), QStringLiteral("重复（首次 09:00:01）"));
  // The repeat stands out across the whole row; the other rows keep the list's colours.
  for (int c = 0; c < TfmTodayReads::kColumnCount; ++c) {
    EXPECT_EQ(list->item(2, c)->background().style(), Qt::SolidPattern) << c;
    EXPECT_EQ(list->item(0, c)->background().style(), Qt::NoBrush) << c;
  }
  EXPECT_EQ(window->findChild<QLabel *>("lbSummary")->text(),
            QStringLiteral("共 3 条，重复 1 条，已打印 0 条"));

  // A read made while the window is open appears at once.
  ASSERT_TRUE(today.Add(Row("09:10:00", "F2LXK0BBBBBBBBBB2", "F2LXK0BBBBBB2", "山寨C10B-1F")));
  ASSERT_EQ(list->rowCount(), 4);
  EXPECT_EQ(Cell(3, TfmTodayReads::kColRepeat), QStringLiteral("重复（首次 09:00:02）"));

  // The days that have files, newest first; another day shows its own file.
  QComboBox *days = window->findChild<QComboBox *>("cbDay");
  ASSERT_EQ(days->count(), 2);
  EXPECT_EQ(days->itemText(0), QStringLiteral("2020-03-07（今日）"));
  EXPECT_EQ(days->itemText(1), QStringLiteral("2020-03-06"));
  days->setCurrentIndex(1);
  EXPECT_EQ(window->ShownDay(), 2020y / 3 / 6);
  ASSERT_EQ(list->rowCount(), 1);
  EXPECT_EQ(Cell(0, TfmTodayReads::kColAsn), QStringLiteral("OLD00000000000001"));
  // Reads of the running day do not disturb another day's list; showing the window again goes
  // back to the running day.
  ASSERT_TRUE(today.Add(Row("09:20:00", "NEW", "NEW", "未读")));
  EXPECT_EQ(list->rowCount(), 1);
  window->hide();
  window->show();
  EXPECT_EQ(window->ShownDay(), kDay);
  EXPECT_EQ(list->rowCount(), 5);
}

TEST_F(TodayReadsWindow, ReprintPrintsTheSelectedRowsAndReportsTheFailures) {
  // Nothing selected: nothing printed, the user is told what to do.
  List()->clearSelection();
  Click("btnReprint");
  EXPECT_TRUE(reprinted.empty());
  ASSERT_EQ(messages.shown.size(), 1);
  EXPECT_TRUE(messages.shown[0].contains(QStringLiteral("请先在列表中选择")))
      << messages.shown[0].toStdString();
  messages.shown.clear();

  ClickRow(2);
  ClickRow(1, Qt::ControlModifier);
  Click("btnReprint");
  // In list order, whatever the order of the clicks.
  EXPECT_EQ(reprinted, (std::vector<std::pair<std::string, std::string>>{
                           {"F2LXK0BBBBBBBBBB2", "F2LXK0BBBBBB2"}, {"F2LXK0AAAAAAAAAA1", "F2LXK0AAAAAA1"}}));
  ASSERT_EQ(messages.shown.size(), 1);
  EXPECT_EQ(messages.shown[0], QStringLiteral("1 张标签未能打印：\n2  F2LXK0BBBBBBBBBB2：打印机缺纸"));
  // The row that printed is marked, in the list and in the day's file; the selection stays.
  EXPECT_EQ(Cell(2, TfmTodayReads::kColPrinted), QStringLiteral("已打印"));
  EXPECT_EQ(Cell(1, TfmTodayReads::kColPrinted), QString());
  EXPECT_EQ(List()->selectionModel()->selectedRows().size(), 2);
  const std::vector<ReadRow> onDisk = qm::ReadsStore(folder, kDay).Rows();
  ASSERT_EQ(onDisk.size(), 3u);
  EXPECT_EQ((std::vector<bool>{onDisk[0].printed, onDisk[1].printed, onDisk[2].printed}),
            (std::vector<bool>{false, false, true}));
  EXPECT_EQ(window->findChild<QLabel *>("lbStatus")->text(), QStringLiteral("已重打 1 张标签，1 张未能打印"));

  // Without a reprinter the button is not offered.
  window->SetReprinter({});
  EXPECT_FALSE(window->findChild<QPushButton *>("btnReprint")->isEnabled());
}

TEST_F(TodayReadsWindow, ExportWritesTheShownDayThroughTheSaveDialog) {
  const std::string path = temp.path().toStdString() + "/今日.csv";
  dialogs.path = QString::fromStdString(path);
  Click("btnExport");
  EXPECT_TRUE(messages.shown.isEmpty());
  EXPECT_EQ(dialogs.asked.defaultSuffix, QStringLiteral("csv"));
  EXPECT_EQ(dialogs.asked.fileName, QStringLiteral("QM-738 2020-03-07.csv"));
  const std::string written = ReadFile(path);
  EXPECT_EQ(written, qm::ExportReadsCsv(kDay, today.Rows()));
  EXPECT_TRUE(written.starts_with("\xEF\xBB\xBF日期,时间,ASN,"));
  EXPECT_NE(written.find("2020-03-07,09:00:03,F2LXK0AAAAAAAAAA1,F2LXK0AAAAAA1,原装C48,是,否\r\n"),
            std::string::npos);

  // Another day exports its own rows, under its own name.
  window->ShowDay(2020y / 3 / 6);
  Click("btnExport");
  EXPECT_EQ(dialogs.asked.fileName, QStringLiteral("QM-738 2020-03-06.csv"));
  EXPECT_EQ(ReadFile(path), qm::ExportReadsCsv(2020y / 3 / 6, window->ShownRows()));
  EXPECT_NE(ReadFile(path).find("OLD00000000000001"), std::string::npos);

  // Cancelled: nothing happens. A file that cannot be written is reported.
  dialogs.path.clear();
  Click("btnExport");
  EXPECT_TRUE(messages.shown.isEmpty());
  dialogs.path = temp.path() + QStringLiteral("/no such folder/out.csv");
  Click("btnExport");
  ASSERT_EQ(messages.shown.size(), 1);
  EXPECT_TRUE(messages.shown[0].startsWith(QStringLiteral("无法写入文件“")))
      << messages.shown[0].toStdString();
  EXPECT_FALSE(std::filesystem::exists(dialogs.path.toStdString()));
}

// A day whose file cannot be read has no rows to export (or only this run's): the user is told,
// no file dialog opens and nothing is written.
TEST_F(TodayReadsWindow, ADayThatCannotBeReadIsNotExported) {
  const std::string path = temp.path().toStdString() + "/out.csv";
  dialogs.path = QString::fromStdString(path);
  const auto makeUnreadable = [&](std::chrono::year_month_day day) {
    const std::string file = folder + "/" + qm::ReadsStore::FileName(day);
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);  // a folder where the file should be
  };
  const auto exportRefused = [&](TfmTodayReads &w, std::chrono::year_month_day day) {
    messages.shown.clear();
    dialogs.asked = {};
    QTest::mouseClick(w.findChild<QPushButton *>("btnExport"), Qt::LeftButton);
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_TRUE(messages.shown[0].startsWith(QString::fromStdString(qm::DateText(day)) +
                                             QStringLiteral(" 的记录文件“")))
        << messages.shown[0].toStdString();
    EXPECT_TRUE(messages.shown[0].endsWith(QStringLiteral("”无法读取，未导出。")))
        << messages.shown[0].toStdString();
    EXPECT_TRUE(dialogs.asked.title.isEmpty());  // no file dialog
    EXPECT_FALSE(std::filesystem::exists(path));
  };

  // An earlier day: no rows at all.
  makeUnreadable(2020y / 3 / 6);
  window->ShowDay(2020y / 3 / 6);
  exportRefused(*window, 2020y / 3 / 6);

  // The running day: only this run's rows.
  makeUnreadable(kDay);
  qm::ReadsStore brokenToday(folder, kDay);
  EXPECT_FALSE(
      brokenToday.Add(Row("10:00:00", "F2LXK0CCCCCCCCCC3", "F2LXK0CCCCCC3", "原装C48")));  // kept in memory
  ASSERT_EQ(brokenToday.Rows().size(), 1u);
  TfmTodayReads other(brokenToday);
  other.show();
  exportRefused(other, kDay);
}

// Marked rows take their colours from the skin in force, also when the skin changes while the
// window is open, and read at 4.5:1 in every skin (the contrast of all windows is checked with
// the skins).
TEST_F(TodayReadsWindow, MarkedRowsFollowTheSkin) {
  QTableWidget *list = List();
  const auto rowColours = [&](int row) {
    return std::pair{list->item(row, TfmTodayReads::kColAsn)->background().color(),
                     list->item(row, TfmTodayReads::kColRepeat)->foreground().color()};
  };
  std::set<QRgb> backgrounds;
  for (int skin : {13, 19, 2, -1}) {
    SCOPED_TRACE(skin);
    qm::ApplyBuiltInSkin(skin);
    QApplication::processEvents();
    const qm::MarkedRowColours expected = qm::MarkedRowColoursOf(list->palette());
    const auto [background, accent] = rowColours(2);
    EXPECT_EQ(background, expected.background);
    EXPECT_EQ(accent, expected.accent);
    EXPECT_EQ(list->item(2, TfmTodayReads::kColAsn)->foreground().color(), expected.text);
    EXPECT_GE(qm::ContrastRatio(expected.text, background), 4.5);
    EXPECT_GE(qm::ContrastRatio(accent, background), 4.5);
    EXPECT_NE(background, list->palette().color(QPalette::Base));
    EXPECT_NE(background, list->palette().color(QPalette::Highlight));
    backgrounds.insert(background.rgb());
  }
  EXPECT_EQ(backgrounds.size(), 4u);
}
// The pictures of the window in two dark skins for the documentation
// (docs/today-reads-skin-13.png and -19.png). Disabled: it writes into the source tree. Run it
// with --gtest_also_run_disabled_tests --gtest_filter='*Pictures*'.
TEST_F(TodayReadsWindow, DISABLED_Pictures) {
  ASSERT_TRUE(today.Add(Row("09:05:12", "F2LXK0CCCCCCCCCC3", "F2LXK0CCCCCC3", "原装E75")));
  ASSERT_TRUE(today.MarkLastAddedPrinted());
  ASSERT_TRUE(today.Add(Row("09:06:40", "F2LXK0BBBBBBBBBB2", "F2LXK0BBBBBB2", "山寨C10B-1F")));
  ASSERT_TRUE(today.Add(Row("09:07:03", "F2LXK0DDDDDDDDDD4", "F2LXK0DDDDDD4", "原装C48")));
  for (int skin : {13, 19}) {
    qm::ApplyBuiltInSkin(skin);
    window->hide();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    List()->selectRow(3);
    QApplication::processEvents();
    const QString path = QStringLiteral(QM_SOURCE_DIR "/docs/today-reads-skin-%1.png").arg(skin);
    ASSERT_TRUE(window->grab().save(path)) << path.toStdString();
  }
  qm::ApplyBuiltInSkin(-1);
}

}  // namespace

/*
 * Lists one day's reads from a ReadsStore: the running day's store passed in, or a store built
 * from another day's file and held in otherDay_. ShownStore picks between the two, and filling,
 * colouring, reprinting and export all go through it. The day list carries each date as a day
 * number, and picking an entry calls ShowDay; FillDays and ShowDay block the list's signals while
 * they change it, so they never re-enter ShowDay. The running store's change listener refills the
 * rows only while that day is shown and no reprint is under way; a reprint rebuilds the list once
 * when it ends.
 */
#include "reading/ui/TfmTodayReads.h"

#include "platform/ui/DesignFont.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>

#include "platform/AtomicFile.h"
#include "platform/FileErrors.h"
#include "platform/qt/QtGbk.h"
#include "platform/ui/MessageService.h"
#include "platform/ui/ReadLists.h"
#include "platform/ui/WaitCursor.h"
#include "skins/SkinColours.h"

namespace qm {

namespace {

// At most this many failed labels are listed one by one in the message.

// Days as the numbers the day list carries.
int DayNumber(std::chrono::year_month_day date) {
  // Days since 1970-01-01 on the system clock's calendar, so 1970-01-02 gives 1; DayOfNumber turns
  // the number back into the date. The list stores these as item data, so findData matches a date
  // exactly.
  return static_cast<int>(std::chrono::sys_days(date).time_since_epoch().count());
}
std::chrono::year_month_day DayOfNumber(int number) {
  return std::chrono::year_month_day(std::chrono::sys_days(std::chrono::days(number)));
}

QString Text(const std::string &gbk) {
  return FromGbk(gbk);
}

}  // namespace

TfmTodayReads::TfmTodayReads(ReadsStore &today, Reprinter reprint, QWidget *parent)
    : QDialog(parent), today_(today), reprint_(std::move(reprint)) {
  setObjectName(QStringLiteral("fmTodayReads"));
  setWindowTitle(QStringLiteral("今日记录"));
  setFont(SongFont(13));
  BuildControls();
  // Runs after BuildControls because it needs btnReprint to exist; it enables the button only when
  // a reprinter was given.
  SetReprinter(reprint_);
  // The running day's store tells the window about new reads. The store may outlive the window
  // (or the other way round while the main window is torn down), so the window never has to
  // unregister: a window that is gone is simply skipped.
  today_.SetChangeListener([window = QPointer<TfmTodayReads>(this)] {
    // The QPointer is null once the window is destroyed. reprinting_ holds back a refill for every
    // MarkPrinted, and otherDay_ means the live rows are not the ones shown.
    if (window && !window->reprinting_ && !window->otherDay_) window->FillRows();
  });
  // The day list is filled first so that ShowDay finds today's entry instead of adding one.
  FillDays();
  ShowDay(today_.Date());
}

TfmTodayReads::~TfmTodayReads() = default;

void TfmTodayReads::BuildControls() {
  auto *dayCaption = new QLabel(QStringLiteral("日期："), this);
  cbDay = new QComboBox(this);
  cbDay->setObjectName(QStringLiteral("cbDay"));
  cbDay->setMinimumWidth(150);
  lbSummary = new QLabel(this);
  lbSummary->setObjectName(QStringLiteral("lbSummary"));

  lvReads = new QTableWidget(0, kColumnCount, this);
  lvReads->setObjectName(QStringLiteral("lvReads"));
  lvReads->setHorizontalHeaderLabels({QStringLiteral("序号"), QStringLiteral("时间"), QStringLiteral("ASN"),
                                      QStringLiteral("短序列号"), QStringLiteral("IC方案"),
                                      QStringLiteral("重复"), QStringLiteral("已打印")});
  static_assert(kColumnCount == 7);
  // One width per column in Column order; the static_assert keeps the seven widths and the enum in
  // step.
  SetUpReadList(lvReads, {46, 76, 176, 120, 112, 156, 60});
  lvReads->setAlternatingRowColors(false);
  // The filter lets ColourRows follow palette and style changes of the list (see eventFilter).
  lvReads->installEventFilter(this);

  lbStatus = new QLabel(this);
  lbStatus->setObjectName(QStringLiteral("lbStatus"));
  lbStatus->setWordWrap(true);
  btnReprint = new QPushButton(QStringLiteral("重打标签"), this);
  btnReprint->setObjectName(QStringLiteral("btnReprint"));
  btnExport = new QPushButton(QStringLiteral("导出CSV"), this);
  btnExport->setObjectName(QStringLiteral("btnExport"));
  btnClose = new QPushButton(QStringLiteral("关闭"), this);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  for (QPushButton *button : {btnReprint, btnExport, btnClose}) {
    // With auto-default off, a focused button does not become the dialog's default, so Enter does
    // not press it.
    button->setAutoDefault(false);
    button->setMinimumWidth(88);
  }

  auto *top = new QHBoxLayout;
  top->addWidget(dayCaption);
  top->addWidget(cbDay);
  top->addSpacing(16);
  top->addWidget(lbSummary, 1);
  auto *bottom = new QHBoxLayout;
  bottom->addWidget(lbStatus, 1);
  bottom->addWidget(btnReprint);
  bottom->addWidget(btnExport);
  bottom->addWidget(btnClose);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(lvReads, 1);
  layout->addLayout(bottom);
  resize(800, 480);

  // The index is -1 when the list is empty; every programmatic change happens under a
  // QSignalBlocker, so only the user's choice reaches ShowDay.
  connect(cbDay, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index >= 0) ShowDay(DayOfNumber(cbDay->itemData(index).toInt()));
  });
  connect(btnReprint, &QPushButton::clicked, this, &TfmTodayReads::btnReprintClick);
  connect(btnExport, &QPushButton::clicked, this, &TfmTodayReads::btnExportClick);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
}

void TfmTodayReads::SetReprinter(Reprinter reprint) {
  reprint_ = std::move(reprint);
  btnReprint->setEnabled(static_cast<bool>(reprint_));
}

void TfmTodayReads::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // The day list is read anew on every show, since files for other days may have appeared, and the
  // running day is shown again.
  FillDays();
  ShowDay(today_.Date());
}

void TfmTodayReads::FillDays() {
  std::vector<std::chrono::year_month_day> days = ReadsStore::DaysWithFiles(today_.Folder());
  // Today is always listed, even before its reads file exists.
  if (std::find(days.begin(), days.end(), today_.Date()) == days.end()) days.push_back(today_.Date());
  // Newest first; year_month_day compares chronologically.
  std::sort(days.begin(), days.end(), std::greater<>());
  // Without the blocker, clear() and each addItem could fire currentIndexChanged and call ShowDay
  // for intermediate entries.
  const QSignalBlocker block(cbDay);
  cbDay->clear();
  for (const auto &day : days) {
    QString text = QString::fromStdString(DateText(day));
    if (day == today_.Date()) text += QStringLiteral("（今日）");
    cbDay->addItem(text, DayNumber(day));
  }
}

void TfmTodayReads::ShowDay(std::chrono::year_month_day date) {
  // Another day gets a fresh store read from its file on every call; the running day drops that
  // store so the live one is shown.
  if (date == today_.Date())
    otherDay_.reset();
  else
    otherDay_ = std::make_unique<ReadsStore>(today_.Folder(), date);
  {
    const QSignalBlocker block(cbDay);
    int index = cbDay->findData(DayNumber(date));
    if (index < 0) {  // a day without a file (yet): listed while it is shown
      cbDay->addItem(QString::fromStdString(DateText(date)), DayNumber(date));
      index = cbDay->count() - 1;
    }
    // Still under the blocker, so setting the index does not call ShowDay again.
    cbDay->setCurrentIndex(index);
  }
  // Clears any old status first; FillRows may then set a warning about an unreadable file.
  ShowStatus({});
  FillRows();
}

std::chrono::year_month_day TfmTodayReads::ShownDay() const {
  return ShownStore().Date();
}

const std::vector<ReadRow> &TfmTodayReads::ShownRows() const {
  return ShownStore().Rows();
}

ReadsStore &TfmTodayReads::ShownStore() {
  return otherDay_ ? *otherDay_ : today_;
}

const ReadsStore &TfmTodayReads::ShownStore() const {
  return otherDay_ ? *otherDay_ : today_;
}

namespace {

// "重复（首次 …）" for a repeat of the day, then the reads database's note (another day or bench,
// another chip).
QString RepeatText(const ReadRow &row) {
  // Example: a duplicate first seen at 08:01:02 with a note "n" gives "重复（首次 08:01:02）；n"; a note
  // alone gives just the note.
  QString text = row.duplicate ? QStringLiteral("重复（首次 %1）").arg(Text(row.firstTime)) : QString();
  if (!row.seenNote.empty()) text += (text.isEmpty() ? QString() : QStringLiteral("；")) + Text(row.seenNote);
  return text;
}

}  // namespace

void TfmTodayReads::FillRows() {
  const std::vector<ReadRow> &rows = ShownRows();
  // clearContents deletes the old items before the row count is set for the new rows.
  lvReads->clearContents();
  lvReads->setRowCount(static_cast<int>(rows.size()));
  size_t repeats = 0;
  size_t printed = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const ReadRow &row = rows[i];
    const int r = static_cast<int>(i);
    // Cells in Column order; the row number is 1-based.
    const QString cells[kColumnCount] = {QString::number(i + 1),
                                         Text(row.time),
                                         Text(row.asn),
                                         Text(row.shortSerial),
                                         Text(row.verdict),
                                         RepeatText(row),
                                         row.printed ? QStringLiteral("已打印") : QString()};
    for (int c = 0; c < kColumnCount; ++c) lvReads->setItem(r, c, new QTableWidgetItem(cells[c]));
    repeats += row.duplicate ? 1 : 0;
    printed += row.printed ? 1 : 0;
  }
  // Colouring needs the items created above.
  ColourRows();
  lbSummary->setText(
      QStringLiteral("共 %1 条，重复 %2 条，已打印 %3 条").arg(rows.size()).arg(repeats).arg(printed));
  // A store that could not load its file gets a warning, and the wording depends on whether it is
  // the running day.
  if (!ShownStore().EarlierRowsLoaded()) {
    ShowStatus(otherDay_ ? QStringLiteral("该日的记录文件无法读取")
                         : QStringLiteral("今日记录文件无法读取（文件未改动），只列出本次运行的读码"));
  }
}

void TfmTodayReads::ColourRows() {
  // A repeated read stands out across its row; the repeat column carries the accent. The colours
  // come from the list's palette, that is from the skin in force.
  const MarkedRowColours marked = MarkedRowColoursOf(lvReads->palette());
  const std::vector<ReadRow> &rows = ShownRows();
  // Both bounds are checked, so a table and a row vector of different lengths never index past
  // either.
  for (int r = 0; r < lvReads->rowCount() && static_cast<size_t>(r) < rows.size(); ++r) {
    const ReadRow &row = rows[static_cast<size_t>(r)];
    // Rows with a note from the reads database but no same-day repeat are marked as well.
    if (!row.duplicate && row.seenNote.empty()) continue;
    for (int c = 0; c < kColumnCount; ++c) {
      QTableWidgetItem *item = lvReads->item(r, c);
      if (!item) continue;
      item->setBackground(marked.background);
      item->setForeground(c == kColRepeat ? marked.accent : marked.text);
    }
  }
}

bool TfmTodayReads::eventFilter(QObject *watched, QEvent *event) {
  // A new skin reaches the list as a new palette (and a new style): the marked rows follow it.
  if (watched == lvReads && (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange))
    ColourRows();
  // The event goes on to normal handling; the filter only recolours.
  return QDialog::eventFilter(watched, event);
}

void TfmTodayReads::ShowStatus(const QString &text) {
  lbStatus->setText(text);
}

void TfmTodayReads::btnReprintClick() {
  if (!reprint_) return;
  std::vector<int> selected;
  // selectedRows gives one index per fully selected row. Sorting makes the labels print in list
  // order, whatever the selection order was.
  for (const QModelIndex &index : lvReads->selectionModel()->selectedRows()) selected.push_back(index.row());
  std::sort(selected.begin(), selected.end());
  if (selected.empty()) {
    MessageService::Instance().Info(this, QStringLiteral("请先在列表中选择要重打标签的记录"));
    return;
  }

  // Taken once, so every mark goes into the store of the day that was shown when the button was
  // pressed.
  ReadsStore &store = ShownStore();
  QStringList failures;
  int printedCount = 0;
  bool marksSaved = true;
  {
    const WaitCursor busy;
    // Set for the whole loop so the change listener skips the refills that MarkPrinted would
    // trigger.
    reprinting_ = true;
    for (int r : selected) {
      // Skips a selected index that is past the store's rows.
      if (r < 0 || static_cast<size_t>(r) >= store.Rows().size()) continue;
      // A copy keeps the ASN and serial fixed whatever MarkPrinted does to the store.
      const ReadRow row = store.Rows()[static_cast<size_t>(r)];
      const QString problem = reprint_(row.asn, row.shortSerial);
      if (problem.isEmpty()) {
        ++printedCount;
        // A label that printed counts even when its mark could not be saved; marksSaved only feeds
        // the summary.
        if (!store.MarkPrinted(static_cast<size_t>(r), row.asn)) marksSaved = false;
      } else {
        // Example: the third row fails as "3  <ASN>：<reason>".
        failures << QStringLiteral("%1  %2：%3").arg(r + 1).arg(Text(row.asn), problem);
      }
    }
    reprinting_ = false;
  }

  // The list again, with the same rows selected.
  FillRows();
  lvReads->clearSelection();
  for (int r : selected) {
    // Skips selected rows that are past the refilled list.
    if (r < lvReads->rowCount())
      lvReads->selectionModel()->select(lvReads->model()->index(r, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }

  ShowStatus(ReprintSummary(printedCount, failures.size(), marksSaved, QStringLiteral("记录文件")));
  ShowReprintFailures(this, failures);
}

void TfmTodayReads::btnExportClick() {
  const QString day = QString::fromStdString(DateText(ShownDay()));
  // Without the day's file the rows are missing or incomplete: a file of them would look like a
  // day without reads.
  if (!ShownStore().EarlierRowsLoaded()) {
    MessageService::Instance().Info(
        this, QStringLiteral("%1 的记录文件“%2”无法读取，未导出。")
                  .arg(day, QDir::toNativeSeparators(QFile::decodeName(ShownStore().FilePath().c_str()))));
    return;
  }
  // Suggests "QM-738 <date>.csv" in the save dialog; an empty path means the user cancelled.
  const QString path = AskCsvExportPath(this, QStringLiteral("QM-738 %1.csv").arg(day));
  if (path.isEmpty()) return;
  const std::vector<ReadRow> &rows = ShownRows();
  // errno is cleared first, so a failure that sets no errno adds no reason to the message (see the
  // check on error below).
  errno = 0;
  if (!WriteFileAtomically(path.toUtf8().toStdString(), ExportReadsCsv(ShownDay(), rows))) {
    const int error = errno;
    QString text = QStringLiteral("无法写入文件“%1”").arg(QDir::toNativeSeparators(path));
    if (error != 0) text += QStringLiteral("：") + QString::fromStdString(FileErrorText(error));
    MessageService::Instance().Info(this, text);
    return;
  }
  ShowStatus(QStringLiteral("已导出 %1 条记录：%2").arg(rows.size()).arg(QDir::toNativeSeparators(path)));
}

}  // namespace qm

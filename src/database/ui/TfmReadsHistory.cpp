/*
 * Builds the "读码历史" dialog over the reads database it owns. The constructor makes a
 * ReadsHistoryModel on that database, then the controls. On each show, showEvent refills the bench
 * list, and on the first show it runs a search. Search turns the controls into a ReadFilter and
 * hands it to the model, which loads the first page. It then asks the database for per-period
 * counts over the whole filter to feed the chart, and keeps the total in lbSummary's "total"
 * property (-1 when counting failed). UpdateButtons reads that property back, so the summary line
 * and the buttons follow every search, page fetch and selection change.
 */
#include "database/ui/TfmReadsHistory.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "database/ui/HistoryChartData.h"
#include "database/ui/HistoryExport.h"
#ifdef QM_WITH_CHARTS
#include "database/ui/ReadsHistoryChart.h"
#endif
#include "database/ui/ReadsHistoryModel.h"
#include "platform/Gbk.h"
#include "platform/ui/DesignFont.h"
#include "platform/ui/MessageService.h"
#include "platform/ui/ReadLists.h"
#include "platform/ui/WaitCursor.h"

namespace qm {

namespace {

// The date range the window opens with: the last 30 days.
constexpr int kDefaultDays = 30;

// Converts the date to the database's day number; QDate gives month and day as ints in 1..12 and
// 1..31, so the casts to unsigned keep their values.
int64_t DayOf(const QDate &date) {
  return db::DayNumber(date.year(), static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
}

// Reads the std::string as UTF-8, which is the encoding QString::fromStdString assumes.
QString Utf8(const std::string &text) {
  return QString::fromStdString(text);
}

}  // namespace

// The model must exist before BuildControls, because the table view is given model_ and the
// connections use it. reprint_ is already empty, so SetReprinter({}) is there for its
// UpdateButtons call, which sets the buttons' first states.
TfmReadsHistory::TfmReadsHistory(std::unique_ptr<db::ReadsDatabase> database, QWidget *parent,
                                 size_t pageSize)
    : QDialog(parent), database_(std::move(database)) {
  setObjectName(QStringLiteral("fmReadsHistory"));
  setWindowTitle(QStringLiteral("读码历史"));
  setFont(SongFont(13));
  model_ = new ReadsHistoryModel(*database_, pageSize, this);
  BuildControls();
  SetReprinter({});
}

TfmReadsHistory::~TfmReadsHistory() = default;

void TfmReadsHistory::BuildControls() {
  cbField = new QComboBox(this);
  cbField->setObjectName(QStringLiteral("cbField"));
  cbField->addItems({QStringLiteral("ASN"), QStringLiteral("ID-SN")});
  edText = new QLineEdit(this);
  edText->setObjectName(QStringLiteral("edText"));
  edText->setPlaceholderText(QStringLiteral("序列号的一部分"));
  edText->setClearButtonEnabled(true);
  edText->setMinimumWidth(150);

  cbAllDates = new QCheckBox(QStringLiteral("不限日期"), this);
  cbAllDates->setObjectName(QStringLiteral("cbAllDates"));
  const QDate today = QDate::currentDate();
  // Makes the inclusive range cover kDefaultDays days: if today is the 30th, the range starts on
  // the 1st.
  deFrom = new QDateEdit(today.addDays(1 - kDefaultDays), this);
  deFrom->setObjectName(QStringLiteral("deFrom"));
  deTo = new QDateEdit(today, this);
  deTo->setObjectName(QStringLiteral("deTo"));
  for (QDateEdit *edit : {deFrom, deTo}) {
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  }

  cbVerdict = new QComboBox(this);
  cbVerdict->setObjectName(QStringLiteral("cbVerdict"));
  // -1 stands for "any verdict": FilterOfControls sets a verdict code only for data of 0 or more.
  cbVerdict->addItem(QStringLiteral("全部"), -1);
  for (uint8_t verdict : kChartVerdicts) cbVerdict->addItem(Utf8(ChartVerdictName(verdict)), verdict);
  cbBench = new QComboBox(this);
  cbBench->setObjectName(QStringLiteral("cbBench"));
  cbBench->setMinimumWidth(110);
  // Its data is an empty string, and FillBenches finds the current choice again by this data.
  cbBench->addItem(QStringLiteral("全部"), QString());

  btnSearch = new QPushButton(QStringLiteral("查询"), this);
  btnSearch->setObjectName(QStringLiteral("btnSearch"));
  // Enter in the dialog runs the search, because the other buttons are kept from becoming the
  // default at the loop below.
  btnSearch->setDefault(true);

  lvHistory = new QTableView(this);
  lvHistory->setObjectName(QStringLiteral("lvHistory"));
  lvHistory->setModel(model_);
  // Ties the number of widths passed to SetUpReadList to the model's column count.
  static_assert(ReadsHistoryModel::kColumnCount == 7);
  SetUpReadList(lvHistory, {150, 90, 170, 110, 150, 110, 60});

#ifdef QM_WITH_CHARTS
  chart_ = new ReadsHistoryChart(this);
  chart_->setMinimumHeight(240);
#endif  // a build without Qt Charts shows the list alone

  lbSummary = new QLabel(this);
  lbSummary->setObjectName(QStringLiteral("lbSummary"));
  lbStatus = new QLabel(this);
  lbStatus->setObjectName(QStringLiteral("lbStatus"));
  lbStatus->setWordWrap(true);
  btnMore = new QPushButton(QStringLiteral("更多"), this);
  btnMore->setObjectName(QStringLiteral("btnMore"));
  btnShow = new QPushButton(QStringLiteral("显示读码"), this);
  btnShow->setObjectName(QStringLiteral("btnShow"));
  btnReprint = new QPushButton(QStringLiteral("重打标签"), this);
  btnReprint->setObjectName(QStringLiteral("btnReprint"));
  btnExport = new QPushButton(QStringLiteral("导出CSV"), this);
  btnExport->setObjectName(QStringLiteral("btnExport"));
  btnClose = new QPushButton(QStringLiteral("关闭"), this);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  for (QPushButton *button : {btnMore, btnShow, btnReprint, btnExport, btnClose}) {
    button->setAutoDefault(false);
    button->setMinimumWidth(80);
  }

  auto *filterRow = new QHBoxLayout;
  filterRow->addWidget(cbField);
  filterRow->addWidget(edText, 1);
  filterRow->addSpacing(8);
  filterRow->addWidget(new QLabel(QStringLiteral("日期："), this));
  filterRow->addWidget(deFrom);
  filterRow->addWidget(new QLabel(QStringLiteral("至"), this));
  filterRow->addWidget(deTo);
  filterRow->addWidget(cbAllDates);
  filterRow->addSpacing(8);
  filterRow->addWidget(new QLabel(QStringLiteral("结果："), this));
  filterRow->addWidget(cbVerdict);
  filterRow->addWidget(new QLabel(QStringLiteral("工位："), this));
  filterRow->addWidget(cbBench);
  filterRow->addWidget(btnSearch);

  auto *listPart = new QWidget(this);
  auto *listLayout = new QVBoxLayout(listPart);
  listLayout->setContentsMargins(0, 0, 0, 0);
  listLayout->addWidget(lvHistory, 1);
  auto *summaryRow = new QHBoxLayout;
  summaryRow->addWidget(lbSummary, 1);
  summaryRow->addWidget(btnMore);
  listLayout->addLayout(summaryRow);
  auto *splitter = new QSplitter(Qt::Vertical, this);
  splitter->setObjectName(QStringLiteral("spHistory"));
  splitter->addWidget(listPart);
#ifdef QM_WITH_CHARTS
  splitter->addWidget(chart_);
#endif
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 1);
  splitter->setChildrenCollapsible(false);

  auto *bottom = new QHBoxLayout;
  bottom->addWidget(lbStatus, 1);
  bottom->addWidget(btnShow);
  bottom->addWidget(btnReprint);
  bottom->addWidget(btnExport);
  bottom->addWidget(btnClose);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(filterRow);
  layout->addWidget(splitter, 1);
  layout->addLayout(bottom);
  resize(1000, 640);

  connect(cbAllDates, &QCheckBox::toggled, this, [this](bool all) {
    deFrom->setEnabled(!all);
    deTo->setEnabled(!all);
  });
  connect(btnSearch, &QPushButton::clicked, this, &TfmReadsHistory::Search);
  connect(edText, &QLineEdit::returnPressed, this, &TfmReadsHistory::Search);
  // Loads the next page; rowsInserted also calls UpdateButtons, and the direct call keeps the
  // summary right even if no rows came.
  connect(btnMore, &QPushButton::clicked, this, [this] {
    model_->fetchMore();
    UpdateButtons();
  });
  connect(lvHistory, &QTableView::doubleClicked, this, [this] { btnShowClick(); });
  connect(btnShow, &QPushButton::clicked, this, &TfmReadsHistory::btnShowClick);
  connect(btnReprint, &QPushButton::clicked, this, &TfmReadsHistory::btnReprintClick);
  connect(btnExport, &QPushButton::clicked, this, &TfmReadsHistory::btnExportClick);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
  // Rows fetched by scrolling: the summary and "更多" follow.
  connect(model_, &QAbstractItemModel::rowsInserted, this, &TfmReadsHistory::UpdateButtons);
  // The table's selection model exists only once setModel has run, so this connection must come
  // after it.
  connect(lvHistory->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TfmReadsHistory::UpdateButtons);
}

void TfmReadsHistory::SetReadShower(ReadShower shower) {
  showRead_ = std::move(shower);
  UpdateButtons();
}

void TfmReadsHistory::SetReprinter(Reprinter reprint) {
  reprint_ = std::move(reprint);
  UpdateButtons();
}

// Runs on every show, so benches added since the last show appear. The first search runs only
// once, so a reopened window keeps its last results and filter.
void TfmReadsHistory::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  FillBenches();
  if (!searched_) Search();
}

// If Benches() fails, the current list stays as it is. Otherwise the list is rebuilt and the
// previous choice found again by its data; a bench no longer listed gives findData -1, and
// std::max turns that into index 0, "全部". Signals are blocked so clearing and refilling emit no
// index changes.
void TfmReadsHistory::FillBenches() {
  const QString chosen = cbBench->currentData().toString();
  const std::optional<std::vector<std::string>> benches = database_->Benches();
  if (!benches) return;
  const QSignalBlocker block(cbBench);
  cbBench->clear();
  cbBench->addItem(QStringLiteral("全部"), QString());
  for (const std::string &bench : *benches) cbBench->addItem(Utf8(bench), Utf8(bench));
  cbBench->setCurrentIndex(std::max(0, cbBench->findData(chosen)));
}

// Index 1 of cbField is "ID-SN", so any other index searches the ASN. With "不限日期" checked, both
// day bounds stay unset.
db::ReadFilter TfmReadsHistory::FilterOfControls() const {
  db::ReadFilter filter;
  const QString text = edText->text().trimmed();
  if (cbField->currentIndex() == 1)
    filter.idSnPart = text.toUpper().toStdString();  // the chip serial is kept in capitals
  else
    filter.asnPart = text.toStdString();
  if (!cbAllDates->isChecked()) {
    int64_t from = DayOf(deFrom->date());
    int64_t to = DayOf(deTo->date());
    // A reversed range still works: from the 10th to the 3rd becomes the 3rd to the 10th.
    if (from > to) std::swap(from, to);
    filter.fromLocalDay = from;
    filter.toLocalDay = to;
  }
  if (const int verdict = cbVerdict->currentData().toInt(); verdict >= 0)
    filter.verdictCode = static_cast<uint8_t>(verdict);
  filter.bench = cbBench->currentData().toString().toStdString();
  return filter;
}

// searched_ is set first, so a later showEvent does not search again even if this search fails.
// The status is cleared before the model is asked, so an old error does not stay.
void TfmReadsHistory::Search() {
  searched_ = true;
  const WaitCursor busy;
  const db::ReadFilter filter = FilterOfControls();
  ShowStatus({});
  if (!model_->SetFilter(filter)) {
    ShowStatus(QStringLiteral("无法读取数据库：") + Utf8(model_->Error()));
    ShowChart({});
    lbSummary->clear();
    UpdateButtons();
    return;
  }
  // Scrolls only when there are rows, so an empty result does not scroll.
  if (model_->rowCount() > 0) lvHistory->scrollToTop();
  // The counts of the whole filter, for the chart and the summary.
  const std::optional<std::vector<db::PeriodCount>> counts = database_->CountByPeriod(filter);
  const HistoryChartData data = counts ? ChartDataOf(filter, *counts) : HistoryChartData{};
  ShowChart(data);
  if (!counts) ShowStatus(QStringLiteral("无法统计：") + Utf8(database_->LastError()));
  // -1 marks a failed count, and UpdateButtons then leaves the summary text alone.
  lbSummary->setProperty("total", QVariant::fromValue<qlonglong>(counts ? data.total : -1));
  UpdateButtons();
}

void TfmReadsHistory::ShowChart(const HistoryChartData &data) {
#ifdef QM_WITH_CHARTS
  chart_->SetData(data);
#else
  (void)data;
#endif
}

void TfmReadsHistory::UpdateButtons() {
  // Before any search the property is unset and reads as 0, so the searched_ check is what keeps
  // the summary empty at first. With 450 matches and a 200-row page, it shows "共 450 条，已列出 200 条".
  const qlonglong total = lbSummary->property("total").toLongLong();
  if (searched_ && total >= 0)
    lbSummary->setText(QStringLiteral("共 %1 条，已列出 %2 条").arg(total).arg(model_->rowCount()));
  btnMore->setEnabled(model_->canFetchMore());
  const bool selected = lvHistory->selectionModel()->hasSelection();
  btnShow->setEnabled(selected && static_cast<bool>(showRead_));
  btnReprint->setEnabled(selected && static_cast<bool>(reprint_));
  btnExport->setEnabled(model_->rowCount() > 0);
}

// Returns -1 when nothing is selected. Otherwise it takes the row of the current index if that row
// is selected, else the first selected row, because the selection can differ from the current
// index.
int TfmReadsHistory::CurrentRow() const {
  const QModelIndexList rows = lvHistory->selectionModel()->selectedRows();
  if (rows.isEmpty()) return -1;
  const QModelIndex current = lvHistory->currentIndex();
  for (const QModelIndex &index : rows)
    if (index.row() == current.row()) return index.row();
  return rows.first().row();
}

void TfmReadsHistory::ShowStatus(const QString &text) {
  lbStatus->setText(text);
}

void TfmReadsHistory::btnShowClick() {
  const int row = CurrentRow();
  if (row < 0 || !showRead_) return;
  // The listed row is read again by id, so what is shown is the stored record with its raw result
  // record.
  const db::StoredRead &listed = model_->Row(row);
  const std::optional<db::StoredRead> read = database_->Get(listed.id);
  if (!read) {
    ShowStatus(QStringLiteral("无法读取该记录：") + Utf8(database_->LastError()));
    return;
  }
  // Without a raw record there is nothing for the main window to read again, so nothing is handed
  // over.
  if (read->rawRecord.empty()) {
    ShowStatus(QStringLiteral("该记录由记录文件导入，没有读码数据，无法显示"));
    return;
  }
  showRead_(*read);
  ShowStatus(
      QStringLiteral("已在主窗口显示 %1 的读码（%2）").arg(Utf8(read->asn), Utf8(read->LocalDateTimeText())));
}

// Rows are sorted so labels print in list order, whatever order the rows were selected in. A read
// without an ASN, or one the reprinter refuses, goes into the failure list and printing goes on. A
// mark that cannot be saved does not count as a failure; it only clears marksSaved for the
// summary. The WaitCursor scope ends before the status and the failure messages appear.
void TfmReadsHistory::btnReprintClick() {
  if (!reprint_) return;
  std::vector<int> selected;
  for (const QModelIndex &index : lvHistory->selectionModel()->selectedRows())
    selected.push_back(index.row());
  std::sort(selected.begin(), selected.end());
  if (selected.empty()) {
    MessageService::Instance().Info(this, QStringLiteral("请先在列表中选择要重打标签的记录"));
    return;
  }
  QStringList failures;
  int printed = 0;
  bool marksSaved = true;
  {
    const WaitCursor busy;
    for (int row : selected) {
      const db::StoredRead read = model_->Row(row);
      if (read.asn.empty()) {
        failures << QStringLiteral("%1：没有序列号").arg(Utf8(read.LocalDateTimeText()));
        continue;
      }
      const QString problem = reprint_(GbkFromUtf8(read.asn), GbkFromUtf8(read.shortSerial));
      if (!problem.isEmpty()) {
        failures << QStringLiteral("%1：%2").arg(Utf8(read.asn), problem);
        continue;
      }
      ++printed;
      if (!model_->MarkPrinted(row, QDateTime::currentMSecsSinceEpoch())) marksSaved = false;
    }
  }
  ShowStatus(ReprintSummary(printed, failures.size(), marksSaved, QStringLiteral("数据库")));
  ShowReprintFailures(this, failures);
}

void TfmReadsHistory::btnExportClick() {
  // Uses the model's filter from the last search, not the controls, so the file holds what the
  // list shows even if the controls have changed since.
  const db::ReadFilter filter = model_->Filter();
  QString range = QStringLiteral("全部");
  // The range goes into the proposed file name: a single day gives one date, two different days
  // give "from–to", and no date bound gives "全部".
  if (filter.fromLocalDay && filter.toLocalDay) {
    range = Utf8(db::DayText(*filter.fromLocalDay));
    if (*filter.toLocalDay != *filter.fromLocalDay)
      range += QStringLiteral("–") + Utf8(db::DayText(*filter.toLocalDay));
  }
  const QString path = AskCsvExportPath(this, QStringLiteral("QM-738 历史 %1.csv").arg(range));
  if (path.isEmpty()) return;
  HistoryExportResult result;
  {
    const WaitCursor busy;
    // Writes straight from the database, page by page, so the export is not limited to the rows
    // loaded in the list.
    result = ExportHistoryCsv(*database_, filter, path.toStdString());
  }
  if (!result.ok) {
    MessageService::Instance().Info(this, Utf8(result.error));
    return;
  }
  ShowStatus(QStringLiteral("已导出 %1 条记录：%2").arg(result.rows).arg(QDir::toNativeSeparators(path)));
}

}  // namespace qm

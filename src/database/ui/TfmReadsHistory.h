#pragma once
// The window "读码历史": every read in the bench's reads database, filtered by part of the ASN or
// of the chip serial (ID-SN), a date range, the verdict and the bench. The list shows the newest
// reads first and fetches further pages as it is scrolled (or with "更多"), so the first page is
// there at once whatever the number of reads. A chart below counts the filtered reads per day
// (per hour for a single day), stacked by verdict.
//
// "显示读码" shows the selected read in the main window's fields and log as it was read (its raw
// result record goes through the reading core again; nothing is recorded anew); "重打标签" prints
// its label again with the current settings; "导出CSV" writes the filtered reads to a file, a
// page at a time.
#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "database/ReadsDatabase.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace qm {

struct HistoryChartData;
class ReadsHistoryChart;
class ReadsHistoryModel;

class TfmReadsHistory : public QDialog {
  Q_OBJECT

 public:
  // Shows a stored read (with its raw record) in the main window.
  using ReadShower = std::function<void(const db::StoredRead &read)>;
  // Prints one label for a read; the reason when none was printed, empty when it was. GBK texts,
  // as the main window's reprinter takes them.
  using Reprinter = std::function<QString(const std::string &asnGbk, const std::string &shortSerialGbk)>;

  // The window reads through its own connection to the database (it may write the printed mark).
  explicit TfmReadsHistory(std::unique_ptr<db::ReadsDatabase> database, QWidget *parent = nullptr,
                           size_t pageSize = 200);
  ~TfmReadsHistory() override;

  void SetReadShower(ReadShower shower);
  void SetReprinter(Reprinter reprint);

  db::ReadsDatabase &Database() { return *database_; }
  ReadsHistoryModel &Model() { return *model_; }
  ReadsHistoryChart &Chart() { return *chart_; }  // only in a build with Qt Charts
  // The filter the controls describe.
  db::ReadFilter FilterOfControls() const;

 public slots:
  // "查询": the list and the chart for the controls' filter.
  void Search();
  // "显示读码": the selected read in the main window.
  void btnShowClick();
  // "重打标签": a label for each selected read.
  void btnReprintClick();
  // "导出CSV": the filtered reads to a file chosen in the save dialog.
  void btnExportClick();

 protected:
  void showEvent(QShowEvent *event) override;

 private:
  void BuildControls();
  void FillBenches();
  void UpdateButtons();
  void ShowStatus(const QString &text);
  void ShowChart(const HistoryChartData &data);
  int CurrentRow() const;

  std::unique_ptr<db::ReadsDatabase> database_;
  ReadsHistoryModel *model_ = nullptr;
  ReadsHistoryChart *chart_ = nullptr;
  ReadShower showRead_;
  Reprinter reprint_;
  bool searched_ = false;

  QComboBox *cbField = nullptr;
  QLineEdit *edText = nullptr;
  QCheckBox *cbAllDates = nullptr;
  QDateEdit *deFrom = nullptr;
  QDateEdit *deTo = nullptr;
  QComboBox *cbVerdict = nullptr;
  QComboBox *cbBench = nullptr;
  QPushButton *btnSearch = nullptr;
  QTableView *lvHistory = nullptr;
  QLabel *lbSummary = nullptr;
  QLabel *lbStatus = nullptr;
  QPushButton *btnMore = nullptr;
  QPushButton *btnShow = nullptr;
  QPushButton *btnReprint = nullptr;
  QPushButton *btnExport = nullptr;
  QPushButton *btnClose = nullptr;
};

}  // namespace qm

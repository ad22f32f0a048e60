#pragma once
// The window "今日记录": the reads of a day, one row each (time, ASN, short serial, chip verdict,
// repeat, printed), today's by default and any earlier day that has a reads file through the day
// list. Rows can be selected together; "重打标签" prints a label again for each selected row
// through the reprinter the main window installs, "导出CSV" writes the shown day to a CSV file
// for spreadsheet programs.
//
// The window is thin: the rows, their files and the export are the reading core's (ReadsStore).
// While it shows the running day it follows that day's store, so a read made while it is open
// appears at once.
#include <QDialog>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reading/ReadsStore.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace qm {

class TfmTodayReads : public QDialog {
  Q_OBJECT

 public:
  // Prints one label for a read with the current print settings. Returns the reason when no
  // label was printed, an empty text when it was.
  using Reprinter = std::function<QString(const std::string &asnGbk, const std::string &shortSerialGbk)>;

  // today: the running day's store (RecordStore::Reads() of the main window); it must outlive
  // the window's use. Without a reprinter "重打标签" is disabled.
  explicit TfmTodayReads(ReadsStore &today, Reprinter reprint = {}, QWidget *parent = nullptr);
  ~TfmTodayReads() override;

  void SetReprinter(Reprinter reprint);

  // Shows the rows of a day: the running day's live rows, or another day's file (read anew).
  void ShowDay(std::chrono::year_month_day date);
  std::chrono::year_month_day ShownDay() const;
  const std::vector<ReadRow> &ShownRows() const;

  // The columns of the list.
  enum Column {
    kColNumber,
    kColTime,
    kColAsn,
    kColShortSerial,
    kColVerdict,
    kColRepeat,
    kColPrinted,
    kColumnCount
  };

 public slots:
  // "重打标签": a label for each selected row, in list order; rows that printed are marked printed
  // in their day's file, the others are reported together in one message.
  void btnReprintClick();
  // "导出CSV": the shown day's rows to a CSV file chosen in the save dialog.
  void btnExportClick();

 protected:
  // Every time the window is shown: the day list read anew, the running day shown.
  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void BuildControls();
  void FillDays();
  void FillRows();
  void ColourRows();
  ReadsStore &ShownStore();
  const ReadsStore &ShownStore() const;
  void ShowStatus(const QString &text);

  ReadsStore &today_;
  std::unique_ptr<ReadsStore> otherDay_;  // the shown day when it is not the running one
  Reprinter reprint_;
  bool reprinting_ = false;  // the list is rebuilt once after a reprint, not after every row

  QComboBox *cbDay = nullptr;
  QTableWidget *lvReads = nullptr;
  QLabel *lbSummary = nullptr;
  QLabel *lbStatus = nullptr;
  QPushButton *btnReprint = nullptr;
  QPushButton *btnExport = nullptr;
  QPushButton *btnClose = nullptr;
};

}  // namespace qm

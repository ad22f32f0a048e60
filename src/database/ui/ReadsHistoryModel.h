#pragma once
// The rows of the reads history: the reads matching a filter, newest first, fetched from the
// database a page at a time as the list scrolls (canFetchMore / fetchMore), so a filter over
// millions of reads shows its first page at once and never holds them all.
#include <QAbstractTableModel>
#include <optional>
#include <string>
#include <vector>

#include "database/ReadsDatabase.h"

namespace qm {

class ReadsHistoryModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column {
    kColTime,
    kColBench,
    kColAsn,
    kColShortSerial,
    kColIdSn,
    kColVerdict,
    kColPrinted,
    kColumnCount
  };

  // database: must outlive the model.
  explicit ReadsHistoryModel(db::ReadsDatabase &database, size_t pageSize = 200, QObject *parent = nullptr);

  // Starts over with `filter`: the first page is read at once. False when the database failed
  // (Error() says why; the list is then empty).
  bool SetFilter(const db::ReadFilter &filter);
  const db::ReadFilter &Filter() const { return filter_; }
  const std::string &Error() const { return error_; }

  // The row as listed (without its raw record).
  const db::StoredRead &Row(int row) const { return rows_.at(static_cast<size_t>(row)); }
  // Marks a listed row as printed now, in the database and in the list.
  bool MarkPrinted(int row, int64_t utcMs);

  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  bool canFetchMore(const QModelIndex &parent = {}) const override;
  void fetchMore(const QModelIndex &parent = {}) override;

 private:
  bool FetchPage();

  db::ReadsDatabase &database_;
  size_t pageSize_;
  db::ReadFilter filter_;
  std::vector<db::StoredRead> rows_;
  std::optional<db::ReadCursor> next_;
  std::string error_;
};

}  // namespace qm

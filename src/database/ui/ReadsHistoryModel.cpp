/*
 * Backs the history list with one filter's reads, read from the database a page at a time.
 * SetFilter resets the model and loads the first page through FetchPage. The view's
 * canFetchMore/fetchMore calls then append the following pages, while next_ holds the cursor to
 * the page after the last one read. MarkPrinted writes to the database before changing the listed
 * row.
 */
#include "database/ui/ReadsHistoryModel.h"

namespace qm {

ReadsHistoryModel::ReadsHistoryModel(db::ReadsDatabase &database, size_t pageSize, QObject *parent)
    : QAbstractTableModel(parent), database_(database), pageSize_(pageSize == 0 ? 1 : pageSize) {}

bool ReadsHistoryModel::SetFilter(const db::ReadFilter &filter) {
  // The reset brackets both the clearing and the first fetch, so attached views see one reset with
  // the first page already in rows_.
  beginResetModel();
  filter_ = filter;
  rows_.clear();
  next_.reset();
  error_.clear();
  const bool ok = FetchPage();
  endResetModel();
  return ok;
}

// Appends without beginInsertRows; SetFilter calls it only between beginResetModel and
// endResetModel.
bool ReadsHistoryModel::FetchPage() {
  const std::optional<db::ReadPage> page = database_.Query(filter_, pageSize_, next_);
  if (!page) {
    error_ = database_.LastError();
    // Clearing the cursor makes canFetchMore false, so the view stops asking after a failure; rows
    // already listed stay.
    next_.reset();
    return false;
  }
  rows_.insert(rows_.end(), page->rows.begin(), page->rows.end());
  next_ = page->next;
  return true;
}

bool ReadsHistoryModel::canFetchMore(const QModelIndex &parent) const {
  // Only the root has rows; a stored cursor means the database has another page.
  return !parent.isValid() && next_.has_value();
}

void ReadsHistoryModel::fetchMore(const QModelIndex &parent) {
  if (!canFetchMore(parent)) return;
  const std::optional<db::ReadPage> page = database_.Query(filter_, pageSize_, next_);
  if (!page) {
    error_ = database_.LastError();
    next_.reset();
    return;
  }
  // An empty page inserts nothing, but its cursor still replaces next_. Example: with 200 rows
  // listed and a page of 200, rows 200..399 are announced.
  if (!page->rows.empty()) {
    const int first = static_cast<int>(rows_.size());
    beginInsertRows({}, first, first + static_cast<int>(page->rows.size()) - 1);
    rows_.insert(rows_.end(), page->rows.begin(), page->rows.end());
    endInsertRows();
  }
  next_ = page->next;
}

bool ReadsHistoryModel::MarkPrinted(int row, int64_t utcMs) {
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return false;
  db::StoredRead &read = rows_[static_cast<size_t>(row)];
  // The database is written first: when that fails, the listed row stays unprinted and error_ says
  // why.
  if (!database_.SetPrinted(read.id, utcMs)) {
    error_ = database_.LastError();
    return false;
  }
  read.printed = true;
  read.printedUtcMs = utcMs;
  // Only the printed column's text changes, so only that cell is announced.
  emit dataChanged(index(row, kColPrinted), index(row, kColPrinted));
  return true;
}

int ReadsHistoryModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ReadsHistoryModel::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant ReadsHistoryModel::data(const QModelIndex &index, int role) const {
  // Only the display role is answered; every other role gets an empty QVariant.
  if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole) return {};
  const db::StoredRead &r = rows_[static_cast<size_t>(index.row())];
  switch (index.column()) {
    case kColTime:
      return QString::fromStdString(r.LocalDateTimeText());
    case kColBench:
      return QString::fromStdString(r.bench);
    case kColAsn:
      return QString::fromStdString(r.asn);
    case kColShortSerial:
      return QString::fromStdString(r.shortSerial);
    case kColIdSn:
      // trimmed() drops the trailing space of the stored ID-SN.
      return QString::fromStdString(r.idSn).trimmed();
    case kColVerdict:
      return QString::fromStdString(r.verdictText);
    case kColPrinted:
      return r.printed ? QStringLiteral("已打印") : QString();
    default:
      return {};
  }
}

QVariant ReadsHistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  // The order must follow the Column enum, since section is the column's enum value.
  static const char *const kHeaders[kColumnCount] = {"时间",  "工位",   "ASN",   "短序列号",
                                                     "ID-SN", "IC方案", "已打印"};
  if (section < 0 || section >= kColumnCount) return {};
  return QString::fromUtf8(kHeaders[section]);
}

}  // namespace qm

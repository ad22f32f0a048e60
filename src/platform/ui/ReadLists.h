#pragma once
// What the two lists of reads (today's reads and the reads history) share: the table's look, the
// CSV file dialog and the words after a reprint.
#include <QString>
#include <QStringList>
#include <initializer_list>

class QTableView;
class QWidget;

namespace qm {

// Whole rows selected (several at once), read-only, no row numbers, one line per row, the last
// column stretched; `widths` are the columns' widths from the first.
void SetUpReadList(QTableView *table, std::initializer_list<int> widths);

// The path the user chose for a CSV export proposed as `fileName`; empty when cancelled.
QString AskCsvExportPath(QWidget *parent, const QString &fileName);

// "已重打 N 张标签", with how many failed and, when some were printed, whether their marks could
// not be saved (`marksWhere` names where they are kept).
QString ReprintSummary(int printed, qsizetype failed, bool marksSaved, const QString &marksWhere);
// The failures (at most the first 15 of them listed) in a message box; nothing when there are none.
void ShowReprintFailures(QWidget *parent, const QStringList &failures);

}  // namespace qm

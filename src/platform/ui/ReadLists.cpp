/*
 * Helpers the read lists share: the table setup, the CSV save dialog shown through the replaceable
 * FileDialogs provider, and the reprint status text and failure box shown through MessageService.
 */
#include "platform/ui/ReadLists.h"

#include <QHeaderView>
#include <QTableView>

#include "platform/ui/FileDialogs.h"
#include "platform/ui/MessageService.h"

namespace qm {

void SetUpReadList(QTableView *table, std::initializer_list<int> widths) {
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->verticalHeader()->setVisible(false);
  table->verticalHeader()->setDefaultSectionSize(22);
  table->horizontalHeader()->setStretchLastSection(true);
  table->setWordWrap(false);
  int column = 0;
  // Columns past the end of `widths` keep their default width.
  for (int width : widths) table->setColumnWidth(column++, width);
}

QString AskCsvExportPath(QWidget *parent, const QString &fileName) {
  FileDialogOptions options;
  options.title = QStringLiteral("导出CSV");
  options.filter = QStringLiteral("CSV 文件(*.csv)|*.csv|All Files(*.*)|*.*");
  options.defaultSuffix = QStringLiteral("csv");
  options.fileName = fileName;
  return FileDialogs::Instance().SaveFileName(parent, options);
}

QString ReprintSummary(int printed, qsizetype failed, bool marksSaved, const QString &marksWhere) {
  QString status = QStringLiteral("已重打 %1 张标签").arg(printed);
  if (failed > 0) status += QStringLiteral("，%1 张未能打印").arg(failed);
  // The note on the marks is added only when at least one label was printed; example: 3 printed, 1
  // failed and marks not saved give all three parts.
  if (printed > 0 && !marksSaved) status += QStringLiteral("；“已打印”未能写入") + marksWhere;
  return status;
}

void ShowReprintFailures(QWidget *parent, const QStringList &failures) {
  constexpr qsizetype kListed = 15;
  if (failures.isEmpty()) return;
  // Example: 20 failures list the first 15 lines and then an ellipsis line, while the heading
  // still counts all 20.
  QStringList listed = failures.mid(0, kListed);
  if (failures.size() > kListed) listed << QStringLiteral("……");
  MessageService::Instance().Info(
      parent, QStringLiteral("%1 张标签未能打印：\n").arg(failures.size()) + listed.join(u'\n'));
}

}  // namespace qm

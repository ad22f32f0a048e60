#include "app/ReadsDatabaseSetup.h"

#include <QApplication>
#include <QProgressDialog>
#include <atomic>

#include "database/ReadsImport.h"

namespace qm {

std::string ImportEarlierDayFiles(QWidget *parent, db::ReadsDatabase &database, const std::string &dataDir,
                                  const std::string &bench) {
  QProgressDialog progress(QStringLiteral("正在把以前的读码记录导入数据库…"), QStringLiteral("取消"), 0, 0,
                           parent);
  progress.setWindowTitle(QStringLiteral("导入读码记录"));
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(800);
  std::atomic<bool> cancel{false};
  db::ImportOptions options;
  options.bench = bench;
  options.cancel = &cancel;
  options.progress = [&](const db::ImportProgress &p) {
    progress.setMaximum(static_cast<int>(p.daysTotal));
    progress.setValue(static_cast<int>(p.daysDone));
    if (!p.day.empty())
      progress.setLabelText(QStringLiteral("正在导入 %1 的读码记录…").arg(QString::fromStdString(p.day)));
    QApplication::processEvents();
    if (progress.wasCanceled()) cancel = true;
  };
  const db::ImportReport report = db::ImportRecordsFolder(database, dataDir + "/QM-738 Records", options);
  progress.close();
  if (!report.ok) return "读码记录导入数据库失败：" + report.error;
  if (report.daysImported == 0) return report.cancelled ? "读码记录导入已取消，下次启动时继续" : "";
  std::string text = "已把 " + std::to_string(report.daysImported) + " 天的 " +
                     std::to_string(report.rowsAdded) + " 条读码记录导入数据库";
  if (report.linesSkipped > 0) text += "，跳过 " + std::to_string(report.linesSkipped) + " 行无法识别的内容";
  if (report.cancelled) text += "（已取消，下次启动时继续）";
  return text;
}

}  // namespace qm

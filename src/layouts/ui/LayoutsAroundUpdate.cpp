/*
 * Turns the keeper's two questions into Yes/No message boxes over the parent window, and its
 * restore result after a successful update into information messages. KeepThrough installs lambdas
 * that capture this, so the object must outlive the update that runs them.
 */
#include "layouts/ui/LayoutsAroundUpdate.h"

#include <QDir>

#include "platform/ui/MessageService.h"

namespace qm {

LayoutsAroundUpdate::LayoutsAroundUpdate(InstrumentLink &link, std::string dataDir, QWidget *parent)
    : parent_(parent),
      keeper_(
          link, std::move(dataDir),
          {[this](const std::string &error) {
             // The backup's error text goes into the question, and the user's answer is returned
             // to the keeper.
             return MessageService::Instance().Question(
                 parent_,
                 QStringLiteral(
                     "无法备份仪器上的打印版式：%1。\n\n更新可能会清除这些打印版式。不备份也继续更新固件吗?")
                     .arg(QString::fromStdString(error)));
           },
           [this] {
             return MessageService::Instance().Question(parent_, QString::fromUtf8(kRestoreLayoutsQuestion));
           }}) {}

void LayoutsAroundUpdate::KeepThrough(FirmwareUpdaterOptions &update) {
  if (!update.beforeUpdate) update.beforeUpdate = [this] { return BeforeUpdate(); };
  if (!update.afterSuccess) update.afterSuccess = [this] { AfterSuccess(); };
}

bool LayoutsAroundUpdate::BeforeUpdate() {
  return keeper_.BeforeUpdate();
}

void LayoutsAroundUpdate::AfterSuccess() {
  switch (keeper_.AfterSuccess()) {
    case LayoutsThroughUpdate::Restore::kRestored:
      MessageService::Instance().Info(parent_, QStringLiteral("打印版式已恢复"));
      break;
    case LayoutsThroughUpdate::Restore::kFailed:
      // The message points to the backup's path, so kFailed is expected only when Backup() holds a
      // value.
      MessageService::Instance().Info(
          parent_, QStringLiteral("下载到设备失败\n\n打印版式的备份在“%1”，可以用“批量导入”恢复。")
                       .arg(QDir::toNativeSeparators(QString::fromStdString(Backup()->path))));
      break;
    default:
      break;
  }
}

}  // namespace qm

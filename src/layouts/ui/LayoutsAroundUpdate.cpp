#include "layouts/ui/LayoutsAroundUpdate.h"

#include <QDir>
#include <ctime>

#include "layouts/LayoutExchange.h"
#include "link/InstrumentLink.h"
#include "platform/ui/MessageService.h"

namespace qm {

LayoutsAroundUpdate::LayoutsAroundUpdate(InstrumentLink &link, std::string dataDir, QWidget *parent)
    : link_(link), dataDir_(std::move(dataDir)), parent_(parent) {}

void LayoutsAroundUpdate::KeepThrough(FirmwareUpdaterOptions &update) {
  if (!update.beforeUpdate) update.beforeUpdate = [this] { return BeforeUpdate(); };
  if (!update.afterSuccess) update.afterSuccess = [this] { AfterSuccess(); };
}

bool LayoutsAroundUpdate::BeforeUpdate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  std::string error;
  std::optional<LayoutBackup> backup =
      BackUpLayouts(link_, dataDir_, link_.instrumentInfo.serialNumber(), local, error);
  if (backup) {
    backup_ = std::move(backup);
    return true;
  }
  return MessageService::Instance().Question(
      parent_,
      QStringLiteral("无法备份仪器上的打印版式：%1。\n\n更新可能会清除这些打印版式。不备份也继续更新固件吗?")
          .arg(QString::fromStdString(error)));
}

void LayoutsAroundUpdate::AfterSuccess() {
  if (!backup_ || !LayoutsDifferFromBackup(link_, *backup_)) return;
  if (!MessageService::Instance().Question(parent_, QString::fromUtf8(kRestoreLayoutsQuestion))) return;
  if (DownloadPrintLayouts(link_, backup_->block))
    MessageService::Instance().Info(parent_, QStringLiteral("打印版式已恢复"));
  else
    MessageService::Instance().Info(
        parent_, QStringLiteral("下载到设备失败\n\n打印版式的备份在“%1”，可以用“批量导入”恢复。")
                     .arg(QDir::toNativeSeparators(QString::fromStdString(backup_->path))));
}

}  // namespace qm

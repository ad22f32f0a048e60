#pragma once
// Keeps the instrument's print layouts through a firmware update, which may clear them: when the
// user agrees to the update, the layouts are read and saved as a batch file in the data folder
// first; after the update has succeeded they are read again and, if they differ, the user is
// offered to download the copy. A copy that cannot be made is reported, and the update goes on only
// if the user says so.
#include <QString>
#include <optional>
#include <string>

#include "firmware/ui/FirmwareUpdater.h"
#include "layouts/LayoutBackup.h"

class QWidget;

namespace qm {

class InstrumentLink;

class LayoutsAroundUpdate {
 public:
  LayoutsAroundUpdate(InstrumentLink &link, std::string dataDir, QWidget *parent);

  // Hooks BeforeUpdate and AfterSuccess into an update's options, unless they already hold hooks.
  void KeepThrough(FirmwareUpdaterOptions &update);

  // After "Yes" to the update question: false stops the update.
  bool BeforeUpdate();
  // After "固件更新成功".
  void AfterSuccess();

  const std::optional<LayoutBackup> &Backup() const { return backup_; }

 private:
  InstrumentLink &link_;
  std::string dataDir_;
  QWidget *parent_;
  std::optional<LayoutBackup> backup_;
};

inline constexpr char kRestoreLayoutsQuestion[] = "是否恢复更新前的打印版式?";

}  // namespace qm

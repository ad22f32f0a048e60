#pragma once
// The window's side of LayoutsThroughUpdate: its questions and messages in message boxes.
#include <QString>
#include <optional>
#include <string>

#include "firmware/ui/FirmwareUpdater.h"
#include "layouts/LayoutsThroughUpdate.h"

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

  const std::optional<LayoutBackup> &Backup() const { return keeper_.Backup(); }

 private:
  QWidget *parent_;
  LayoutsThroughUpdate keeper_;
};

}  // namespace qm

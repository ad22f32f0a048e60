/*
 * Carries out the backup before an update and the restore after it, keeping the copy in backup_
 * between the two calls. BeforeUpdate must run first, because AfterSuccess reports kNoBackup while
 * backup_ is empty.
 */
#include "layouts/LayoutsThroughUpdate.h"

#include <ctime>

#include "layouts/LayoutExchange.h"
#include "link/InstrumentLink.h"

namespace qm {

bool LayoutsThroughUpdate::BeforeUpdate() {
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
  // An empty callback counts as a no, so the update stops.
  return questions_.updateWithoutBackup && questions_.updateWithoutBackup(error);
}

LayoutsThroughUpdate::Restore LayoutsThroughUpdate::AfterSuccess() {
  if (!backup_) return Restore::kNoBackup;
  if (!LayoutsDifferFromBackup(link_, *backup_)) return Restore::kUnchanged;
  if (!questions_.restore || !questions_.restore()) return Restore::kDeclined;
  return DownloadPrintLayouts(link_, backup_->block) ? Restore::kRestored : Restore::kFailed;
}

}  // namespace qm

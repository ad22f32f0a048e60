#pragma once
// Keeps the instrument's print layouts through a firmware update, which may clear them: before the
// update the layouts are read and saved as a batch file in the data folder; after the update has
// succeeded they are read again and, if they differ, the copy is downloaded when the user agrees.
// A copy that cannot be made stops the update unless the user says to go on. The main window asks
// its questions in message boxes, qm738-tool on the terminal or from its options.
#include <functional>
#include <optional>
#include <string>

#include "layouts/LayoutBackup.h"

namespace qm {

inline constexpr char kRestoreLayoutsQuestion[] = "是否恢复更新前的打印版式?";

class LayoutsThroughUpdate {
 public:
  struct Questions {
    // The copy could not be made (why, in the program's words, UTF-8): true goes on without it.
    std::function<bool(const std::string &error)> updateWithoutBackup;
    // kRestoreLayoutsQuestion: true downloads the copy.
    std::function<bool()> restore;
  };
  enum class Restore {
    kNoBackup,   // no copy was made
    kUnchanged,  // the instrument still holds the layouts of the copy
    kDeclined,   // they differ and the user kept them
    kRestored,   // the copy was downloaded
    kFailed,     // the download failed: the copy is still in its file (Backup()->path)
  };

  LayoutsThroughUpdate(InstrumentLink &link, std::string dataDir, Questions questions)
      : link_(link), dataDir_(std::move(dataDir)), questions_(std::move(questions)) {}

  // After "Yes" to the update question: false stops the update.
  bool BeforeUpdate();
  // After the update succeeded.
  Restore AfterSuccess();

  const std::optional<LayoutBackup> &Backup() const { return backup_; }

 private:
  InstrumentLink &link_;
  std::string dataDir_;
  Questions questions_;
  std::optional<LayoutBackup> backup_;
};

}  // namespace qm

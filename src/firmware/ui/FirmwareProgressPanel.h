#pragma once
// The firmware update as a window shows it: a caption label and a gauge that appear during the
// update, and the window's commands, which are disabled while it runs.
#include <QString>
#include <vector>

#include "firmware/ui/FirmwareUpdater.h"

class QLabel;
class QProgressBar;

namespace qm {

class FirmwareProgressPanel : public FirmwareUpdateView {
 public:
  // The widgets belong to the window; `parent` owns the message boxes.
  FirmwareProgressPanel(QWidget *parent, QLabel *caption, QProgressBar *gauge,
                        std::vector<QWidget *> commands);

  QWidget *MessageParent() override { return parent_; }
  void ShowUpdateProgress(const QString &caption, int minimum, int maximum, int value) override;
  void SetUpdateProgress(int value) override;
  void HideUpdateProgress() override;
  void SetUpdateRunning(bool running) override;

 private:
  QWidget *parent_;
  QLabel *caption_;
  QProgressBar *gauge_;
  std::vector<QWidget *> commands_;
};

}  // namespace qm

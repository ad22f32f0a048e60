#include "firmware/ui/FirmwareProgressPanel.h"

#include <QLabel>
#include <QProgressBar>

namespace qm {

FirmwareProgressPanel::FirmwareProgressPanel(QWidget *parent, QLabel *caption, QProgressBar *gauge,
                                             std::vector<QWidget *> commands)
    : parent_(parent), caption_(caption), gauge_(gauge), commands_(std::move(commands)) {}

void FirmwareProgressPanel::ShowUpdateProgress(const QString &caption, int minimum, int maximum, int value) {
  // The caption ends just left of the gauge, whatever its length.
  caption_->setText(caption);
  caption_->adjustSize();
  caption_->move(gauge_->x() - caption_->width() - 8, caption_->y());
  gauge_->setRange(minimum, maximum);
  gauge_->setValue(value);
  caption_->show();
  gauge_->show();
}

void FirmwareProgressPanel::SetUpdateProgress(int value) {
  gauge_->setValue(value);
}

void FirmwareProgressPanel::HideUpdateProgress() {
  caption_->hide();
  gauge_->hide();
}

void FirmwareProgressPanel::SetUpdateRunning(bool running) {
  // Nothing else may use the instrument or start a command until the update has ended.
  for (QWidget *command : commands_) command->setEnabled(!running);
}

}  // namespace qm

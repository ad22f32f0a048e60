#pragma once
// The firmware update of the main window ("更新仪器固件程序" and the automatic check after a newly
// connected instrument has been identified): FirmwareUpdate (the sequence, Qt-free) driven from
// the window's thread, with its questions and messages in the window's boxes, its progress in
// RzLabel1 and spSkinGauge1, its deadlines on a timer and the transfer's reports carried over by
// queued calls. See firmware/FirmwareUpdate.h for the sequence itself.
#include <QObject>
#include <QString>
#include <memory>

#include "firmware/FirmwareUpdate.h"

class QTimer;
class QWidget;

namespace qm {

class InstrumentLink;

// What the update needs from the main window.
class FirmwareUpdateView {
 public:
  virtual ~FirmwareUpdateView() = default;
  // The window that message boxes belong to.
  virtual QWidget *MessageParent() = 0;
  // Shows the label with this caption and the gauge with its range and value (RzLabel1 and
  // spSkinGauge1), or moves the gauge.
  virtual void ShowUpdateProgress(const QString &caption, int minimum, int maximum, int value) = 0;
  virtual void SetUpdateProgress(int value) = 0;
  virtual void HideUpdateProgress() = 0;
  // While true, the window's commands and every other use of the instrument are blocked.
  virtual void SetUpdateRunning(bool running) = 0;
};

// The window's options are the core's.
using FirmwareUpdaterOptions = FirmwareUpdateOptions;

class FirmwareUpdater : public QObject {
  Q_OBJECT

 public:
  using State = FirmwareUpdate::State;

  FirmwareUpdater(InstrumentLink &link, uint32_t infoMaskConstant, FirmwareUpdateView &view,
                  FirmwareUpdaterOptions options = {}, QObject *parent = nullptr);
  ~FirmwareUpdater() override;  // a transfer in progress is cancelled and joined

  // The update handler: fromMenu for "更新仪器固件程序", false for the automatic check.
  void menuUpdataFirmwareClick(bool fromMenu);
  // Timer2 has identified a newly connected instrument.
  void InstrumentIdentified();
  // The instrument is gone.
  void InstrumentLost();

  State CurrentState() const { return update_->CurrentState(); }
  // True while other commands must wait (from the update mode to the end of the restart wait).
  bool Busy() const { return update_->Busy(); }
  // True while the link belongs to the update alone (no information exchange may run).
  bool HoldsInstrument() const { return update_->HoldsInstrument(); }

 signals:
  // An update that reached the update mode has ended, with the user told how.
  void finished(bool success);

 private:
  // Lets the core act on what is waiting, then sets the timer for its next deadline.
  void Pump();
  void ArmDeadline();

  FirmwareUpdateView &view_;
  QTimer *deadlineTimer_ = nullptr;
  std::unique_ptr<FirmwareUpdate> update_;  // destroyed first: its transfer thread is joined
};

// The question before an update, in the language of the messages.
QString FirmwareUpdateQuestion();

}  // namespace qm

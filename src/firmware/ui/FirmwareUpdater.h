#pragma once
// The firmware update of the main window ("更新仪器固件程序" and the automatic check after a newly
// connected instrument has been identified).
//
// An instrument in normal operation whose firmware checksum differs from the carried image's is
// asked about, then sent to its update mode (command 3). It restarts, is identified again with the
// checksum 0, and the update runs: command 3 once more after 300 ms, the blocks (command 1) and the
// end (command 2), sent on a thread of their own while the window shows the gauge and keeps
// repainting; every other command waits meanwhile. Then the instrument restarts into the new
// firmware: the updater waits (bounded) for it to come back, identifies it and compares its
// checksum with the image's, so the user learns whether the update worked.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "firmware/CarriedFirmware.h"
#include "firmware/FirmwareTransfer.h"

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

struct FirmwareUpdaterOptions {
  ResourceReader resources = OwnResourceReader();
  uint32_t updateModeDelayMs = 300;  // before the second command 3 in the update mode
  uint32_t restartWaitMs = 15000;    // for the instrument to come back with the new firmware
  uint32_t blockKeySeed = 0;         // 0: block keys from the random device
  // Runs after the user said Yes, before the instrument is sent to its update mode; false stops
  // the update (nothing is sent).
  std::function<bool()> beforeUpdate;
  // Runs after the user has been told that the update succeeded.
  std::function<void()> afterSuccess;
};

class FirmwareUpdater : public QObject {
  Q_OBJECT

 public:
  enum class State {
    kIdle,
    kUpdateModeDelay,  // the instrument is in its update mode; the second command 3 is due
    kTransferring,     // the blocks are being sent
    kRestarting,       // waiting for the instrument to come back with the new firmware
  };

  FirmwareUpdater(InstrumentLink &link, uint32_t infoMaskConstant, FirmwareUpdateView &view,
                  FirmwareUpdaterOptions options = {}, QObject *parent = nullptr);
  ~FirmwareUpdater() override;  // a transfer in progress is cancelled and joined

  // The update handler: fromMenu for "更新仪器固件程序", false for the automatic check.
  void menuUpdataFirmwareClick(bool fromMenu);
  // Timer2 has identified a newly connected instrument.
  void InstrumentIdentified();
  // The instrument is gone.
  void InstrumentLost();

  State CurrentState() const { return state_; }
  // True while other commands must wait (from the update mode to the end of the restart wait).
  bool Busy() const { return state_ != State::kIdle; }
  // True while the link belongs to the update alone (no information exchange may run).
  bool HoldsInstrument() const { return state_ == State::kUpdateModeDelay || state_ == State::kTransferring; }

 signals:
  // An update that reached the update mode has ended, with the user told how.
  void finished(bool success);

 private:
  void SendSecondUpdateCommand();
  void TransferProgress(uint32_t offset);
  void TransferDone(const FirmwareTransfer::Result &result);
  void RestartTimedOut();
  void Finish(bool success, const QString &message);
  void Info(const QString &text);

  InstrumentLink &link_;
  const uint32_t infoMaskConstant_;
  FirmwareUpdateView &view_;
  FirmwareUpdaterOptions options_;
  State state_ = State::kIdle;
  std::optional<FirmwareImage> image_;
  std::unique_ptr<FirmwareTransfer> transfer_;
  QTimer *restartTimer_ = nullptr;
};

// The question before an update, in the language of the messages.
QString FirmwareUpdateQuestion();

}  // namespace qm

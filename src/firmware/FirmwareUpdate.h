#pragma once
// The firmware update's sequence, without a window: the decisions of "更新仪器固件程序" and of the
// automatic check after a newly connected instrument has been identified. The main window drives
// it through FirmwareUpdater (ui/), qm738-tool drives it on its own thread with
// DriveFirmwareUpdate below.
//
// The update has two stages tied together by the instrument's own behaviour:
//   1. Normal firmware whose checksum differs from the carried image's: after the question (and
//      the options' beforeUpdate hook) command 3 sends the instrument to its update mode. Check()
//      returns kSentToUpdateMode; the update is idle again. The instrument leaves the bus and
//      comes back reporting the firmware checksum 0.
//   2. Once it has been identified again, Check() (or InstrumentIdentified()) finds the checksum
//      0: command 3, a pause of updateModeDelayMs, command 3 a second time, then the blocks
//      (command 1) and the end (command 2) from a transfer thread of its own. The instrument
//      restarts into the new firmware; when it has been identified again the reported checksum
//      is compared with the image's and the user is told the result. The instrument must be back
//      within restartWaitMs.
//
// Threads: one thread, the owner, makes every call (the window's thread, or the tool's). The
// hooks run on the owner thread inside those calls, except `wake`, which the transfer thread
// calls to ask the owner to call Pump(). Nothing happens between calls on its own: the pause
// before the second command 3 and the restart wait are deadlines that Pump() acts on once they
// have passed (NextDeadline() says when), and the transfer's progress and result wait in the
// object until Pump() hands them to the hooks.
//
// Texts are UTF-8 and are the program's texts exactly as the window shows them.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "firmware/CarriedFirmware.h"
#include "firmware/FirmwareTransfer.h"

namespace qm {

class InstrumentLink;

struct FirmwareUpdateOptions {
  ResourceReader resources = OwnResourceReader();
  uint32_t updateModeDelayMs = 300;  // between the two commands 3 in the update mode
  uint32_t restartWaitMs = 15000;    // for the instrument to come back with the new firmware
  uint32_t blockKeySeed = 0;         // 0: block keys from the random device
  // Runs after the user said Yes, before the instrument is sent to its update mode; false stops
  // the update (nothing is sent).
  std::function<bool()> beforeUpdate;
  // Runs after the user has been told that the update succeeded.
  std::function<void()> afterSuccess;
};

// The caption and gauge shown during an update (RzLabel1 and spSkinGauge1 in the window).
struct FirmwareUpdateProgress {
  enum class Kind {
    kShow,  // show `caption` and the gauge with minimum, maximum and value
    kMove,  // move the gauge to value
    kHide,  // hide both
  };
  Kind kind = Kind::kHide;
  std::string caption;
  uint32_t minimum = 0;
  uint32_t maximum = 0;
  uint32_t value = 0;
};

// How an update that reached the update mode ended. `message` has been given to `inform` already.
struct FirmwareUpdateResult {
  bool success = false;
  std::string message;
};

struct FirmwareUpdateHooks {
  // The question before an update (FirmwareUpdateQuestionText()); true for Yes. Unset: No.
  std::function<bool(const std::string &question)> confirm;
  // A message for the user, shown with one OK button.
  std::function<void(const std::string &text)> inform;
  std::function<void(const FirmwareUpdateProgress &progress)> progress;
  // True from the update mode to the end of the update: the caller's other commands and every
  // other use of the instrument must wait.
  std::function<void(bool running)> running;
  // An update that reached the update mode has ended (after `inform` and the afterSuccess hook).
  std::function<void(const FirmwareUpdateResult &result)> finished;
  // Runs on the transfer thread when progress or the transfer's result is waiting: the owner
  // should call Pump() soon. It must not call into this object itself. May be unset when the
  // owner waits with WaitForWork() instead.
  std::function<void()> wake;
};

// What one run of the update handler (Check) did.
enum class FirmwareCheckOutcome {
  kBusy,              // an update is running already; nothing done
  kNoInstrument,      // no instrument in use (from the menu the user was told "仪器未连接!")
  kNotIdentified,     // the instrument did not answer the information request
  kLoadFailed,        // the carried firmware could not be built; the user was told which part
  kUpToDate,          // checksums equal (from the menu the user was told so)
  kDeclined,          // No to the question, or the beforeUpdate hook stopped it; nothing sent
  kSendFailed,        // command 3 could not be sent; the user was told
  kSentToUpdateMode,  // command 3 sent: the instrument restarts into its update mode
  kUpdateStarted,     // update mode: the first command 3 is sent, the rest follows via Pump()
};

// The question before an update in the language of the messages.
std::string FirmwareUpdateQuestionText();

class FirmwareUpdate {
 public:
  enum class State {
    kIdle,
    kUpdateModeDelay,  // update mode: the first command 3 is sent, the second one is due
    kTransferring,     // the blocks are being sent
    kRestarting,       // waiting for the instrument to come back with the new firmware
  };
  using Clock = std::chrono::steady_clock;

  // The link must outlive the object. infoMaskConstant is K of the information exchange.
  FirmwareUpdate(InstrumentLink &link, uint32_t infoMaskConstant, FirmwareUpdateOptions options,
                 FirmwareUpdateHooks hooks);
  ~FirmwareUpdate();  // a transfer in progress is cancelled and joined; no hook runs any more
  FirmwareUpdate(const FirmwareUpdate &) = delete;
  FirmwareUpdate &operator=(const FirmwareUpdate &) = delete;

  // The update handler: fromMenu for "更新仪器固件程序" (it also reports "up to date" and "not
  // connected"), false for the automatic check. Identifies the instrument first (a synchronous
  // exchange) when its serial number is not known yet.
  FirmwareCheckOutcome Check(bool fromMenu);
  // The instrument has been identified anew (link.instrumentInfo is filled): when idle, the
  // automatic check runs; while restarting, the update is judged by the reported checksum.
  void InstrumentIdentified();
  // The instrument is gone: a transfer stops at its next block and reports what happened.
  void InstrumentLost();

  // Hands waiting progress and the transfer's result to the hooks and acts on passed deadlines.
  void Pump();
  // When Pump() must run next at the latest; nothing while no deadline is set.
  std::optional<Clock::time_point> NextDeadline() const;
  // Blocks until the transfer has something for Pump(), the next deadline has passed or
  // `maxWait` is over, whichever comes first. For owners without an event loop.
  void WaitForWork(std::chrono::milliseconds maxWait);

  State CurrentState() const { return state_; }
  // True while other commands must wait (from the update mode to the end of the restart wait).
  bool Busy() const { return state_ != State::kIdle; }
  // True while the link belongs to the update alone (no information exchange may run).
  bool HoldsInstrument() const { return state_ == State::kUpdateModeDelay || state_ == State::kTransferring; }
  // The image of the update in progress (or of the last check); nothing before the first check.
  const std::optional<FirmwareImage> &Image() const { return image_; }
  // How the last update that reached the update mode ended; nothing while one runs or before.
  const std::optional<FirmwareUpdateResult> &LastResult() const { return lastResult_; }

 private:
  void SendSecondUpdateCommand();
  void TransferDone(const FirmwareTransfer::Result &result);
  void RestartTimedOut();
  void Finish(bool success, const std::string &message);
  void Inform(const std::string &text);
  void Progress(FirmwareUpdateProgress::Kind kind, const std::string &caption, uint32_t value);
  void SetRunning(bool running);

  InstrumentLink &link_;
  const uint32_t infoMaskConstant_;
  FirmwareUpdateOptions options_;
  FirmwareUpdateHooks hooks_;
  State state_ = State::kIdle;
  std::optional<Clock::time_point> deadline_;
  std::optional<FirmwareImage> image_;
  std::optional<FirmwareUpdateResult> lastResult_;
  std::unique_ptr<FirmwareTransfer> transfer_;

  // Filled by the transfer thread, taken by Pump().
  mutable std::mutex pendingMutex_;
  std::condition_variable pendingChanged_;
  std::optional<uint32_t> pendingOffset_;
  std::optional<FirmwareTransfer::Result> pendingResult_;
};

// Running an update to its end on the calling thread, with no event loop and no device watcher:
// what the window does with its device notifications and Timer2, done by polling.
struct FirmwareDriveOptions {
  uint32_t pollMs = 100;          // how often the device list is looked at while waiting
  uint32_t returnWaitMs = 15000;  // for the instrument to come back in its update mode
  // Asked at every poll; true gives up at once (an update in progress is left as it is).
  std::function<bool()> stop;
};

struct FirmwareDriveResult {
  // The first run of the handler, and (when that sent the instrument to its update mode and it came
  // back in time) the run after its return.
  FirmwareCheckOutcome first = FirmwareCheckOutcome::kNoInstrument;
  std::optional<FirmwareCheckOutcome> afterReturn;
  bool returnTimedOut = false;  // sent to the update mode, but not back within returnWaitMs
  bool stopped = false;         // options.stop said so
  // Set when an update ran in the update mode to its end (success, or the reason it failed).
  std::optional<FirmwareUpdateResult> result;
};

// Drives `update` (idle, owned by the calling thread) through one whole update of the instrument
// on `link`: claims the instrument if none is held yet, runs Check(fromMenu); after
// kSentToUpdateMode polls link.HidCtlDeviceChange() until a new instrument has been claimed,
// identifies it and runs the check again; while the update runs waits with WaitForWork(), calls
// Pump(), passes the loss of the instrument on and, while restarting, identifies the instrument
// once it is back. Returns when the update is idle again. The hooks run on the calling thread
// (`wake` is not needed). The same K must be given as to the update.
FirmwareDriveResult DriveFirmwareUpdate(FirmwareUpdate &update, InstrumentLink &link,
                                        uint32_t infoMaskConstant, bool fromMenu,
                                        const FirmwareDriveOptions &options = {});

}  // namespace qm

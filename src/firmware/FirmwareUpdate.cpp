/*
 * Runs the update as a state machine on the owner thread. Check decides between offering the
 * update and starting the update mode. SendSecondUpdateCommand then creates the transfer, whose
 * two callbacks only store the latest offset or the result under pendingMutex_ and notify. Pump
 * takes these and acts on deadlines. TransferDone moves to the restart wait, and
 * InstrumentIdentified or the deadline ends it through Finish. DriveFirmwareUpdate replaces the
 * window's events by polling the link.
 */
#include "firmware/FirmwareUpdate.h"

#include <cstdio>
#include <thread>

#include "link/Commands.h"
#include "link/InstrumentInfoExchange.h"
#include "link/InstrumentLink.h"
#include "platform/Gbk.h"
#include "platform/Language.h"

namespace qm {

namespace {

// The one-byte payload sent with every command 3.
const uint8_t kZeroPayload[] = {0x00};
constexpr char kNotConnected[] = "仪器未连接!";
constexpr char kUpToDate[] = "固件已经是最新版本，不必更新!";
constexpr char kDongleGone[] = "更新失败,加密狗未连机!";

std::string Hex32(uint32_t value) {
  char text[16];
  // Example: 0x08005800 prints as "0x08005800"; the buffer holds "0x", eight digits and the
  // terminator.
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

}  // namespace

std::string FirmwareUpdateQuestionText() {
  return PickByLanguage(
      "1、固件需要更新,以适应新版本软件,更新前请取下被测产品,以免更新过程中仪器不稳定造成损坏。\n\n"
      "2、更新可能会清除仪器上所有打印版式文件，可以先用旧版本软件导出打印版式文件保存在电脑上，再运行新软件"
      "，更新完"
      "成再导入。\n\n"
      "3、确认更新，仪器将重启进入更新模式，PC软件自动开始更新固件，如果没有自动开始，请关闭并重新运行PC软件"
      "。\n\n"
      "是否进行更新?",
      "韌體需要更新，以適應新版本軟體。\n\n是否進行更新?", "Need to update Firmware.\n\nYes or No?");
}

FirmwareUpdate::FirmwareUpdate(InstrumentLink &link, uint32_t infoMaskConstant, FirmwareUpdateOptions options,
                               FirmwareUpdateHooks hooks)
    : link_(link),
      infoMaskConstant_(infoMaskConstant),
      options_(std::move(options)),
      hooks_(std::move(hooks)) {}

FirmwareUpdate::~FirmwareUpdate() {
  // The explicit reset is needed because pendingMutex_ and the other pending members are declared
  // after transfer_ and would be destroyed first, while the transfer's callbacks capture this and
  // still lock them.
  transfer_.reset();  // cancels and joins before the link can go
}

void FirmwareUpdate::Inform(const std::string &text) {
  if (hooks_.inform) hooks_.inform(text);
}

void FirmwareUpdate::Progress(FirmwareUpdateProgress::Kind kind, const std::string &caption, uint32_t value) {
  if (!hooks_.progress) return;
  FirmwareUpdateProgress progress;
  progress.kind = kind;
  progress.caption = caption;
  progress.minimum = kArmFirmwareStart;
  // Before any image exists the gauge's maximum equals its minimum.
  progress.maximum = image_ ? image_->end : kArmFirmwareStart;
  progress.value = value;
  hooks_.progress(progress);
}

void FirmwareUpdate::SetRunning(bool running) {
  if (hooks_.running) hooks_.running(running);
}

FirmwareCheckOutcome FirmwareUpdate::Check(bool fromMenu) {
  // kBusy covers the delay, the transfer and the restart wait.
  if (state_ != State::kIdle) return FirmwareCheckOutcome::kBusy;
  if (!link_.HasReader()) {
    if (fromMenu) Inform(kNotConnected);
    return FirmwareCheckOutcome::kNoInstrument;
  }
  // A serial number of 0 is taken as not identified yet, so the information is requested
  // synchronously first.
  if (link_.instrumentInfo.serialNumber() == 0 && !RequestInstrumentInfo(link_, infoMaskConstant_))
    return FirmwareCheckOutcome::kNotIdentified;

  FirmwareBuildError error;
  // The image is rebuilt on every check with this instrument's key, so its MiniMCU part and its
  // checksum belong to that key.
  image_ = BuildCarriedFirmware(options_.resources, link_.instrumentInfo.imageKey(), &error);
  if (!image_) {
    Inform(Utf8FromGbk(FirmwareLoadFailedMessage(error.part)));
    return FirmwareCheckOutcome::kLoadFailed;
  }

  const uint32_t installed = link_.instrumentInfo.firmwareChecksum();
  // A reported checksum of 0 is the update mode.
  if (installed != 0) {
    // Normal firmware: offer the update when it differs, then send the instrument to its update
    // mode; it comes back, is identified with the checksum 0 and the check runs again.
    if (installed == image_->checksum) {
      if (fromMenu) Inform(kUpToDate);
      return FirmwareCheckOutcome::kUpToDate;
    }
    // An unset confirm hook counts as No.
    if (!hooks_.confirm || !hooks_.confirm(FirmwareUpdateQuestionText()))
      return FirmwareCheckOutcome::kDeclined;
    if (options_.beforeUpdate && !options_.beforeUpdate()) return FirmwareCheckOutcome::kDeclined;
    if (!link_.SendFrame(cmd::kUpdateMode, kZeroPayload)) {
      Inform(kDongleGone);
      return FirmwareCheckOutcome::kSendFailed;
    }
    return FirmwareCheckOutcome::kSentToUpdateMode;
  }

  // Update mode: command 3, and after a short pause command 3 once more, then the transfer. Only
  // the second send is judged: an instrument that is gone fails it too.
  link_.SendFrame(cmd::kUpdateMode, kZeroPayload);
  // lastResult_ is cleared so that LastResult() stays empty while this update runs.
  state_ = State::kUpdateModeDelay;
  lastResult_.reset();
  deadline_ = Clock::now() + std::chrono::milliseconds(options_.updateModeDelayMs);
  SetRunning(true);
  return FirmwareCheckOutcome::kUpdateStarted;
}

void FirmwareUpdate::SendSecondUpdateCommand() {
  deadline_.reset();
  // If this send fails, the update goes idle without Finish: the gauge was never shown, so there
  // is nothing to hide.
  if (!link_.SendFrame(cmd::kUpdateMode, kZeroPayload)) {
    state_ = State::kIdle;
    lastResult_ = FirmwareUpdateResult{false, kDongleGone};
    SetRunning(false);
    Inform(kDongleGone);
    if (hooks_.finished) hooks_.finished(*lastResult_);
    return;
  }
  state_ = State::kTransferring;
  Progress(FirmwareUpdateProgress::Kind::kShow, "更新：", kArmFirmwareStart);
  // *image_ is copied into the transfer's by-value parameter, so image_ keeps its checksum for the
  // comparison after the restart.
  transfer_ = std::make_unique<FirmwareTransfer>(
      link_, *image_, link_.instrumentInfo.serialNumber(),
      [this](uint32_t offset) {
        {
          std::lock_guard lock(pendingMutex_);
          // Only the latest offset is kept; if Pump runs late, the offsets in between are
          // overwritten and the gauge jumps.
          pendingOffset_ = offset;
        }
        pendingChanged_.notify_all();
        if (hooks_.wake) hooks_.wake();
      },
      [this](const FirmwareTransfer::Result &result) {
        {
          std::lock_guard lock(pendingMutex_);
          pendingResult_ = result;
        }
        pendingChanged_.notify_all();
        if (hooks_.wake) hooks_.wake();
      },
      options_.blockKeySeed);
  transfer_->Start();
}

void FirmwareUpdate::Pump() {
  std::optional<uint32_t> offset;
  std::optional<FirmwareTransfer::Result> result;
  {
    std::lock_guard lock(pendingMutex_);
    // Swapping empties the pending fields, so each offset and result is handled once.
    offset.swap(pendingOffset_);
    result.swap(pendingResult_);
  }
  // An offset that arrives outside kTransferring is dropped.
  if (offset && state_ == State::kTransferring) Progress(FirmwareUpdateProgress::Kind::kMove, {}, *offset);
  if (result) TransferDone(*result);
  if (deadline_ && Clock::now() >= *deadline_) {
    // A passed deadline in any other state is only cleared.
    if (state_ == State::kUpdateModeDelay)
      SendSecondUpdateCommand();
    else if (state_ == State::kRestarting)
      RestartTimedOut();
    else
      deadline_.reset();
  }
}

std::optional<FirmwareUpdate::Clock::time_point> FirmwareUpdate::NextDeadline() const {
  return deadline_;
}

void FirmwareUpdate::WaitForWork(std::chrono::milliseconds maxWait) {
  Clock::time_point until = Clock::now() + maxWait;
  // Example: maxWait 100 ms with a deadline 30 ms away waits at most 30 ms.
  if (deadline_ && *deadline_ < until) until = *deadline_;
  std::unique_lock lock(pendingMutex_);
  // The predicate returns at once when something is already pending, and it guards against
  // spurious wakeups.
  pendingChanged_.wait_until(lock, until, [this] { return pendingOffset_ || pendingResult_; });
}

void FirmwareUpdate::TransferDone(const FirmwareTransfer::Result &result) {
  // The done handler has run, but the thread may still be returning from Run, so it is joined
  // before being destroyed.
  if (transfer_) transfer_->Wait();
  transfer_.reset();
  // A result outside kTransferring only clears the transfer.
  if (state_ != State::kTransferring) return;
  using Outcome = FirmwareTransfer::Outcome;
  if (result.outcome == Outcome::kSent) {
    // The instrument now restarts into the new firmware; it is judged once it is identified again.
    state_ = State::kRestarting;
    // The gauge is shown full while the instrument restarts.
    Progress(FirmwareUpdateProgress::Kind::kShow, "正在重启…", image_->end);
    deadline_ = Clock::now() + std::chrono::milliseconds(options_.restartWaitMs);
    return;
  }
  std::string why;
  if (result.outcome == Outcome::kEndFailed)
    why = "结束命令无法发送，仪器已断开";
  else
    why = "第 " + std::to_string(result.blocksSent + 1) + " 块（地址 " +
          Hex32(kArmFlashBase + result.failedOffset) + "）无法发送，仪器已断开";
  Finish(false, "固件更新失败：" + why + "。\n\n请重新连接仪器，软件会重新开始更新。");
}

void FirmwareUpdate::InstrumentIdentified() {
  if (state_ == State::kIdle) {
    // fromMenu false, so no message appears when the firmware is up to date or the instrument is
    // missing.
    Check(false);
    return;
  }
  if (state_ != State::kRestarting) return;
  const uint32_t reported = link_.instrumentInfo.firmwareChecksum();
  if (reported == image_->checksum) {
    Finish(true, "固件更新成功");
    return;
  }
  std::string text = "固件更新失败：仪器报告的固件校验和为 " + Hex32(reported) + "，更新的固件校验和为 " +
                     Hex32(image_->checksum) + "。";
  // A reported 0 means the instrument came back still in its update mode.
  if (reported == 0) text += "\n\n仪器仍在更新模式，请重新连接仪器，软件会重新开始更新。";
  Finish(false, text);
}

void FirmwareUpdate::InstrumentLost() {
  // The transfer ends at its next block; its result says what happened.
  if (state_ == State::kTransferring && transfer_) transfer_->Cancel();
}

void FirmwareUpdate::RestartTimedOut() {
  // Integer division: the default of 15000 ms reads as 15 seconds.
  Finish(false, "固件更新失败：仪器在 " + std::to_string(options_.restartWaitMs / 1000) +
                    " 秒内没有重新连接。\n\n请检查仪器的连接。");
}

void FirmwareUpdate::Finish(bool success, const std::string &message) {
  // The state is idle before any hook runs, so Busy() is already false inside them.
  state_ = State::kIdle;
  lastResult_ = FirmwareUpdateResult{success, message};
  deadline_.reset();
  Progress(FirmwareUpdateProgress::Kind::kHide, {}, 0);
  SetRunning(false);
  Inform(message);
  if (success && options_.afterSuccess) options_.afterSuccess();
  if (hooks_.finished) hooks_.finished({success, message});
}

FirmwareDriveResult DriveFirmwareUpdate(FirmwareUpdate &update, InstrumentLink &link,
                                        uint32_t infoMaskConstant, bool fromMenu,
                                        const FirmwareDriveOptions &options) {
  using Clock = FirmwareUpdate::Clock;
  const std::chrono::milliseconds poll(options.pollMs);
  const auto stopped = [&] { return options.stop && options.stop(); };
  FirmwareDriveResult drive;

  // Called before ClaimCount is read, so an instrument not held yet is claimed first; the count
  // taken next shows later whether a new device was claimed.
  link.HidCtlDeviceChange();
  const uint64_t claim = link.ClaimCount();
  drive.first = update.Check(fromMenu);
  FirmwareCheckOutcome current = drive.first;

  if (current == FirmwareCheckOutcome::kSentToUpdateMode) {
    // The instrument restarts: it leaves the bus (releasing it zeroes the information) and comes
    // back as a newly claimed device, which is identified and checked again.
    const Clock::time_point giveUp = Clock::now() + std::chrono::milliseconds(options.returnWaitMs);
    // Stop and timeout are checked before each sleep; only a connected, newly claimed device whose
    // information was zeroed and that then answers the request ends the wait.
    for (;;) {
      if (stopped()) {
        drive.stopped = true;
        return drive;
      }
      if (Clock::now() >= giveUp) {
        drive.returnTimedOut = true;
        return drive;
      }
      std::this_thread::sleep_for(poll);
      if (link.HidCtlDeviceChange() == ConnectionState::Connected && link.ClaimCount() != claim &&
          link.instrumentInfo.serialNumber() == 0 && RequestInstrumentInfo(link, infoMaskConstant))
        break;
    }
    // The second check passes false, so it asks no question and sends the instrument no further
    // messages.
    current = update.Check(false);
    drive.afterReturn = current;
  }
  if (current != FirmwareCheckOutcome::kUpdateStarted) return drive;

  // The update mode: the second command 3 and the transfer come through Pump(); the loss of the
  // instrument is passed on, and while it restarts it is identified once it is back.
  while (update.Busy()) {
    if (stopped()) {
      drive.stopped = true;
      return drive;
    }
    update.WaitForWork(poll);
    update.Pump();
    // Pump may have ended the update, and then the link is not looked at again.
    if (!update.Busy()) break;
    // A link that is not connected is passed on at every poll; while restarting, an instrument
    // that reconnects is identified and judged.
    if (link.HidCtlDeviceChange() != ConnectionState::Connected)
      update.InstrumentLost();
    else if (update.CurrentState() == FirmwareUpdate::State::kRestarting &&
             link.instrumentInfo.serialNumber() == 0 && RequestInstrumentInfo(link, infoMaskConstant))
      update.InstrumentIdentified();
  }
  drive.result = update.LastResult();
  return drive;
}

}  // namespace qm

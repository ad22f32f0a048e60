#include "firmware/ui/FirmwareUpdater.h"

#include <QTimer>

#include "link/Commands.h"
#include "link/InstrumentInfoExchange.h"
#include "link/InstrumentLink.h"
#include "platform/qt/QtGbk.h"
#include "platform/Language.h"
#include "platform/ui/MessageService.h"

namespace qm {

namespace {

const uint8_t kZeroPayload[] = {0x00};

QString Hex32(uint32_t value) {
  return QString::asprintf("0x%08X", value);
}

}  // namespace

QString FirmwareUpdateQuestion() {
  return QString::fromStdString(PickByLanguage(
      "1、固件需要更新,以适应新版本软件,更新前请取下被测产品,以免更新过程中仪器不稳定造成损坏。\n\n"
      "2、更新可能会清除仪器上所有打印版式文件，可以先用旧版本软件导出打印版式文件保存在电脑上，再运行新软件"
      "，更新完"
      "成再导入。\n\n"
      "3、确认更新，仪器将重启进入更新模式，PC软件自动开始更新固件，如果没有自动开始，请关闭并重新运行PC软件"
      "。\n\n"
      "是否进行更新?",
      "韌體需要更新，以適應新版本軟體。\n\n是否進行更新?", "Need to update Firmware.\n\nYes or No?"));
}

FirmwareUpdater::FirmwareUpdater(InstrumentLink &link, uint32_t infoMaskConstant, FirmwareUpdateView &view,
                                 FirmwareUpdaterOptions options, QObject *parent)
    : QObject(parent),
      link_(link),
      infoMaskConstant_(infoMaskConstant),
      view_(view),
      options_(std::move(options)) {
  restartTimer_ = new QTimer(this);
  restartTimer_->setSingleShot(true);
  connect(restartTimer_, &QTimer::timeout, this, &FirmwareUpdater::RestartTimedOut);
}

FirmwareUpdater::~FirmwareUpdater() {
  transfer_.reset();  // cancels and joins before the link can go
}

void FirmwareUpdater::Info(const QString &text) {
  MessageService::Instance().Info(view_.MessageParent(), text);
}

void FirmwareUpdater::menuUpdataFirmwareClick(bool fromMenu) {
  if (state_ != State::kIdle) return;
  if (!link_.HasReader()) {
    if (fromMenu) Info(QStringLiteral("仪器未连接!"));
    return;
  }
  if (link_.instrumentInfo.serialNumber() == 0 && !RequestInstrumentInfo(link_, infoMaskConstant_)) return;

  FirmwareBuildError error;
  image_ = BuildCarriedFirmware(options_.resources, link_.instrumentInfo.imageKey(), &error);
  if (!image_) {
    Info(FromGbk(FirmwareLoadFailedMessage(error.part)));
    return;
  }

  const uint32_t installed = link_.instrumentInfo.firmwareChecksum();
  if (installed != 0) {
    // Normal firmware: offer the update when it differs, then send the instrument to its update
    // mode; it comes back, is identified with the checksum 0 and this handler runs again.
    if (installed == image_->checksum) {
      if (fromMenu) Info(QStringLiteral("固件已经是最新版本，不必更新!"));
      return;
    }
    if (!MessageService::Instance().Question(view_.MessageParent(), FirmwareUpdateQuestion())) return;
    if (options_.beforeUpdate && !options_.beforeUpdate()) return;
    if (!link_.SendFrame(cmd::kUpdateMode, kZeroPayload)) Info(QStringLiteral("更新失败,加密狗未连机!"));
    return;
  }

  // Update mode: the second command 3 after a short pause, then the transfer.
  state_ = State::kUpdateModeDelay;
  view_.SetUpdateRunning(true);
  QTimer::singleShot(static_cast<int>(options_.updateModeDelayMs), this,
                     &FirmwareUpdater::SendSecondUpdateCommand);
}

void FirmwareUpdater::SendSecondUpdateCommand() {
  if (state_ != State::kUpdateModeDelay) return;
  if (!link_.SendFrame(cmd::kUpdateMode, kZeroPayload)) {
    state_ = State::kIdle;
    view_.SetUpdateRunning(false);
    Info(QStringLiteral("更新失败,加密狗未连机!"));
    emit finished(false);
    return;
  }
  state_ = State::kTransferring;
  view_.ShowUpdateProgress(QStringLiteral("更新："), static_cast<int>(kArmFirmwareStart),
                           static_cast<int>(image_->end), static_cast<int>(kArmFirmwareStart));
  // The transfer thread reports through queued calls; they are dropped once this object is gone.
  transfer_ = std::make_unique<FirmwareTransfer>(
      link_, *image_, link_.instrumentInfo.serialNumber(),
      [this](uint32_t offset) {
        QMetaObject::invokeMethod(
            this, [this, offset] { TransferProgress(offset); }, Qt::QueuedConnection);
      },
      [this](const FirmwareTransfer::Result &result) {
        QMetaObject::invokeMethod(
            this, [this, result] { TransferDone(result); }, Qt::QueuedConnection);
      },
      options_.blockKeySeed);
  transfer_->Start();
}

void FirmwareUpdater::TransferProgress(uint32_t offset) {
  if (state_ == State::kTransferring) view_.SetUpdateProgress(static_cast<int>(offset));
}

void FirmwareUpdater::TransferDone(const FirmwareTransfer::Result &result) {
  if (transfer_) transfer_->Wait();
  transfer_.reset();
  if (state_ != State::kTransferring) return;
  using Outcome = FirmwareTransfer::Outcome;
  if (result.outcome == Outcome::kSent) {
    // The instrument now restarts into the new firmware; Timer2 identifies it when it is back.
    state_ = State::kRestarting;
    view_.ShowUpdateProgress(QStringLiteral("正在重启…"), static_cast<int>(kArmFirmwareStart),
                             static_cast<int>(image_->end), static_cast<int>(image_->end));
    restartTimer_->start(static_cast<int>(options_.restartWaitMs));
    return;
  }
  QString why;
  if (result.outcome == Outcome::kEndFailed)
    why = QStringLiteral("结束命令无法发送，仪器已断开");
  else
    why = QStringLiteral("第 %1 块（地址 %2）无法发送，仪器已断开")
              .arg(result.blocksSent + 1)
              .arg(Hex32(kArmFlashBase + result.failedOffset));
  Finish(false, QStringLiteral("固件更新失败：%1。\n\n请重新连接仪器，软件会重新开始更新。").arg(why));
}

void FirmwareUpdater::InstrumentIdentified() {
  if (state_ == State::kIdle) {
    menuUpdataFirmwareClick(false);
    return;
  }
  if (state_ != State::kRestarting) return;
  restartTimer_->stop();
  const uint32_t reported = link_.instrumentInfo.firmwareChecksum();
  if (reported == image_->checksum) {
    Finish(true, QStringLiteral("固件更新成功"));
    return;
  }
  QString text = QStringLiteral("固件更新失败：仪器报告的固件校验和为 %1，更新的固件校验和为 %2。")
                     .arg(Hex32(reported), Hex32(image_->checksum));
  if (reported == 0) text += QStringLiteral("\n\n仪器仍在更新模式，请重新连接仪器，软件会重新开始更新。");
  Finish(false, text);
}

void FirmwareUpdater::InstrumentLost() {
  // The transfer ends at its next block; its result says what happened.
  if (state_ == State::kTransferring && transfer_) transfer_->Cancel();
}

void FirmwareUpdater::RestartTimedOut() {
  if (state_ != State::kRestarting) return;
  Finish(false, QStringLiteral("固件更新失败：仪器在 %1 秒内没有重新连接。\n\n请检查仪器的连接。")
                    .arg(options_.restartWaitMs / 1000));
}

void FirmwareUpdater::Finish(bool success, const QString &message) {
  state_ = State::kIdle;
  restartTimer_->stop();
  view_.HideUpdateProgress();
  view_.SetUpdateRunning(false);
  Info(message);
  if (success && options_.afterSuccess) options_.afterSuccess();
  emit finished(success);
}

}  // namespace qm

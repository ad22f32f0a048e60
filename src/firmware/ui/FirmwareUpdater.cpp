/*
 * Drives the Qt-free FirmwareUpdate core from the window's thread. The constructor turns the
 * core's hooks into message boxes, view calls and the finished signal. Every entry point, and the
 * timer and queued wake-ups that call Pump, first lets the core act and then rearms one
 * single-shot timer for the core's next deadline. Destroying the core first stops its transfer
 * before the view or link can go.
 */
#include "firmware/ui/FirmwareUpdater.h"

#include <QTimer>
#include <algorithm>

#include "platform/ui/MessageService.h"

namespace qm {

QString FirmwareUpdateQuestion() {
  return QString::fromStdString(FirmwareUpdateQuestionText());
}

FirmwareUpdater::FirmwareUpdater(InstrumentLink &link, uint32_t infoMaskConstant, FirmwareUpdateView &view,
                                 FirmwareUpdaterOptions options, QObject *parent)
    : QObject(parent), view_(view) {
  // Single-shot because ArmDeadline starts it anew after every call into the core, each time with
  // the delay left to the current deadline.
  deadlineTimer_ = new QTimer(this);
  deadlineTimer_->setSingleShot(true);
  deadlineTimer_->setTimerType(Qt::PreciseTimer);
  connect(deadlineTimer_, &QTimer::timeout, this, &FirmwareUpdater::Pump);

  FirmwareUpdateHooks hooks;
  hooks.confirm = [this](const std::string &question) {
    return MessageService::Instance().Question(view_.MessageParent(), QString::fromStdString(question));
  };
  hooks.inform = [this](const std::string &text) {
    MessageService::Instance().Info(view_.MessageParent(), QString::fromStdString(text));
  };
  hooks.progress = [this](const FirmwareUpdateProgress &progress) {
    switch (progress.kind) {
      case FirmwareUpdateProgress::Kind::kShow:
        view_.ShowUpdateProgress(QString::fromStdString(progress.caption), static_cast<int>(progress.minimum),
                                 static_cast<int>(progress.maximum), static_cast<int>(progress.value));
        break;
      case FirmwareUpdateProgress::Kind::kMove:
        view_.SetUpdateProgress(static_cast<int>(progress.value));
        break;
      case FirmwareUpdateProgress::Kind::kHide:
        view_.HideUpdateProgress();
        break;
    }
  };
  hooks.running = [this](bool running) { view_.SetUpdateRunning(running); };
  // Only the success flag leaves this object; the user has already been told the details through
  // the inform hook.
  hooks.finished = [this](const FirmwareUpdateResult &result) { emit finished(result.success); };
  // On the transfer thread: a queued call, dropped once this object is gone (the core, destroyed
  // first, joins the thread before that).
  hooks.wake = [this] { QMetaObject::invokeMethod(this, &FirmwareUpdater::Pump, Qt::QueuedConnection); };
  update_ = std::make_unique<FirmwareUpdate>(link, infoMaskConstant, std::move(options), std::move(hooks));
}

FirmwareUpdater::~FirmwareUpdater() {
  update_.reset();  // cancels and joins a transfer before the link can go
}

void FirmwareUpdater::menuUpdataFirmwareClick(bool fromMenu) {
  update_->Check(fromMenu);
  // Any call into the core may set, move or clear its deadline, so the timer is rearmed after each
  // one.
  ArmDeadline();
}

void FirmwareUpdater::InstrumentIdentified() {
  update_->InstrumentIdentified();
  ArmDeadline();
}

void FirmwareUpdater::InstrumentLost() {
  update_->InstrumentLost();
  ArmDeadline();
}

void FirmwareUpdater::Pump() {
  update_->Pump();
  ArmDeadline();
}

void FirmwareUpdater::ArmDeadline() {
  const std::optional<FirmwareUpdate::Clock::time_point> deadline = update_->NextDeadline();
  // With no deadline the timer is stopped, so a timeout left from an earlier deadline cannot pump
  // the core.
  if (!deadline) {
    deadlineTimer_->stop();
    return;
  }
  // Rounding up keeps the timer from firing before the deadline: 2.3 ms left becomes 3 ms. A
  // deadline already past gives a negative count, clamped to 0 so the timer fires on the next
  // event-loop turn. The cap of 1 << 30 keeps the value within int.
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(*deadline - FirmwareUpdate::Clock::now()).count();
  deadlineTimer_->start(static_cast<int>(std::clamp<decltype(left)>(left, 0, 1 << 30)));
}

}  // namespace qm

/*
 * Puts line mode between the main window and the bench's local read archive. Each read is stored
 * locally first; the sender thread is then woken to copy queued reads to the shared server, and
 * the server is asked whether the chip was seen before. Apply stops everything, rebuilds the
 * sender and the lookup from the settings, and installs itself through install_ as the window's
 * archive; Stop removes it again. Status texts and answers are posted back with queued calls, so
 * the panel and the notes change only in this object's thread.
 */
#include "app/LineMode.h"

#include <QLabel>
#include <QStatusBar>
#include <QSysInfo>

#include "app/ReadsDatabaseSetup.h"
#include "app/TfmMain.h"
#include "database/ReadsDatabase.h"
#include "database/line/ReadsDatabaseQueue.h"
#include "database/line/ReadsSender.h"
#include "database/ui/TfmDatabaseSettings.h"
#include "platform/ui/MessageService.h"

namespace qm {

// The status panel is created hidden and is shown only by Apply when line mode is active. It takes
// its font from spSkinStatusPanel1, or else from any other label in the bar.
LineMode::LineMode(QStatusBar *statusBar, db::ReadArchive *local, std::string databasePath, Install install,
                   Note note, MarkRead markRead)
    : local_(local),
      databasePath_(std::move(databasePath)),
      install_(std::move(install)),
      note_(std::move(note)),
      markRead_(std::move(markRead)) {
  panel_ = new QLabel(statusBar);
  panel_->setObjectName(QStringLiteral("spSkinStatusPanelDatabase"));
  // The font of the bar's other panels.
  const auto *other = statusBar->findChild<QLabel *>(QStringLiteral("spSkinStatusPanel1"));
  if (!other) other = statusBar->findChild<QLabel *>();
  if (other) panel_->setFont(other->font());
  panel_->setContentsMargins(0, 0, 6, 0);
  statusBar->addPermanentWidget(panel_);
  panel_->hide();
}

LineMode::~LineMode() {
  Stop();
  // The panel belongs to the status bar, which may go before or after this.
}

// The order matters: the window stops handing reads to this object before the sender thread is
// joined and the lookup is dropped. Stop can run repeatedly, and Apply always calls it first.
void LineMode::Stop() {
  if (install_) install_(nullptr);
  sender_.reset();  // joins its thread
  lookUp_.reset();  // answers what still waits with an error (dropped)
  lastReadId_.clear();
}

void LineMode::Apply(const db::LineSettings &settings) {
  Stop();
  // Any missing condition leaves line mode stopped. The window then keeps the archive it had
  // before, since Stop has already called install_ with nullptr.
  if (!settings.lineMode || !settings.server.Configured() || !local_) {
    panel_->hide();
    return;
  }
  // The path is copied into the factory, so the sender can open its own queue on the database file
  // without touching this object. The error text from opening is discarded.
  sender_ = std::make_unique<db::ReadsSender>(settings.server,
                                              [path = databasePath_]() -> std::unique_ptr<db::SendQueue> {
                                                std::string error;
                                                return db::ReadsDatabaseQueue::Open(path, error);
                                              });
  sender_->SetStatusCallback([this](const db::SyncStatus &status) {
    // On the sender's thread; a text posted after this object went is dropped with its events.
    QMetaObject::invokeMethod(
        this, [this, text = QString::fromStdString(status.Text())] { panel_->setText(text); },
        Qt::QueuedConnection);
  });
  lookUp_ = std::make_unique<db::SharedLookUp>(settings.server, lookUpTimeoutMs_);
  panel_->setText(QString::fromStdString(db::SyncStatus{}.Text()));
  panel_->show();
  // The sender starts only after its status callback is set and the panel is visible. This object
  // is installed last, so reads arrive only once the sender and the lookup both exist.
  sender_->Start();
  if (install_) install_(this);
}

// Nothing beyond local storage happens for a read that was not stored, and lastReadId_ then still
// names the previous read. A stored read becomes the one on screen, which ShowSharedAnswer
// compares against.
db::ArchiveOutcome LineMode::Archive(const db::StoredRead &read) {
  db::ArchiveOutcome outcome = local_->Archive(read);
  if (!outcome.stored) return outcome;
  lastReadId_ = read.id;
  if (sender_) sender_->Wake();
  if (lookUp_ && !read.asn.empty()) {
    db::SharedLookUp::Request request{read.asn, read.idSn,  read.bench,
                                      read.id,  read.utcMs, read.utcOffsetMinutes};
    // The bench's own answer is captured with the request. The shared answer is handed over by a
    // queued call, so ShowSharedAnswer runs in this object's thread whichever thread the callback
    // comes on.
    lookUp_->Ask(std::move(request), [this, id = read.id, local = outcome.seen](
                                         const std::optional<db::SeenBefore> &seen, const std::string &) {
      if (!seen) return;  // time-out or error: the bench's own answer stands
      QMetaObject::invokeMethod(
          this, [this, id, local, shared = *seen] { ShowSharedAnswer(id, local, shared); },
          Qt::QueuedConnection);
    });
  }
  return outcome;
}

bool LineMode::MarkPrinted(const std::string &id, int64_t utcMs) {
  return local_->MarkPrinted(id, utcMs);
}

// Whether the shared answer tells more than the bench already showed. Local count 2 and shared
// count 5 gives true. Equal counts and equal flags give false.
bool LineMode::AddsToLocal(const std::optional<db::SeenBefore> &local, const db::SeenBefore &shared) {
  if (!shared.Notable()) return false;
  if (!local || !local->Notable()) return true;
  return shared.count > local->count || (shared.differentChip && !local->differentChip) ||
         (shared.onAnotherBench && !local->onAnotherBench) || (shared.onAnotherDay && !local->onAnotherDay);
}

void LineMode::ShowSharedAnswer(const std::string &readId, const std::optional<db::SeenBefore> &local,
                                const db::SeenBefore &shared) {
  if (!AddsToLocal(local, shared)) return;
  // The row of the read in today's reads, wherever it is by now.
  if (markRead_) markRead_(readId, shared);
  // In the status bar, an answer about an earlier read than the one on screen would be misleading.
  if (readId != lastReadId_ || !note_) return;
  // Up to two notes, each with the "生产线：" prefix, and empty texts are skipped. A different-chip
  // answer is passed as untilReplaced, so that note stays until a later one replaces it.
  for (const std::string &text : {db::SeenBeforeText(shared), db::SuspectedCopyText(shared)}) {
    if (!text.empty()) note_(QStringLiteral("生产线：") + QString::fromStdString(text), shared.differentChip);
  }
}

// Returns nullptr, and sets no settings opener, when the status bar spSkinStatusBar1 is not found.
// The saved settings are applied at once. The opener keeps a plain pointer to the returned object,
// so that object must live as long as the opener can run.
std::unique_ptr<LineMode> ConnectLineMode(TfmMain &fmMain, const std::string &optionsPath,
                                          const std::string &dataDir) {
  auto *statusBar = fmMain.findChild<QStatusBar *>(QStringLiteral("spSkinStatusBar1"));
  if (!statusBar) return nullptr;
  TfmMain *window = &fmMain;
  auto lineMode = std::make_unique<LineMode>(
      statusBar, fmMain.ReadsDb(), db::ReadsDatabase::DefaultPath(dataDir),
      [window, optionsPath](db::ReadArchive *archive) {
        window->SetReadArchive(archive, BenchName(optionsPath));
      },
      [window](const QString &text, bool untilReplaced) {
        window->ShowStatusNote(text, untilReplaced);
        window->AddLogLine(text);
      },
      [window](const std::string &readId, const db::SeenBefore &seen) {
        window->Dispatcher().NoteSeenBefore(readId, seen);
      });
  lineMode->Apply(db::LoadLineSettings(optionsPath));
  LineMode *mode = lineMode.get();
  fmMain.SetDatabaseSettingsOpener([window, mode, optionsPath] {
    const db::LineSettings current = db::LoadLineSettings(optionsPath);
    TfmDatabaseSettings dialog(window, current, QSysInfo::machineHostName());
    if (dialog.exec() != QDialog::Accepted) return;
    const db::LineSettings chosen = dialog.Settings();
    // Unchanged settings leave the running sender and lookup alone.
    if (chosen == current) return;
    // The settings are saved before they are applied. If saving fails, the running mode stays as
    // it was.
    if (!db::SaveLineSettings(optionsPath, chosen)) {
      MessageService::Instance().Info(window, QStringLiteral("无法保存设置文件 Options.ini"));
      return;
    }
    mode->Apply(chosen);  // puts the archive back with the new bench name, local or line
  });
  return lineMode;
}

}  // namespace qm

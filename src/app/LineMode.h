#pragma once
// Line mode in the window: while the settings name a shared server, every read still goes to the
// bench's own database first (at once, as without a server); a background sender then pushes it to
// the server, and the shared look-up asks the server about the read's serial number. Neither ever
// delays a read: their answers arrive on their own threads and are posted to the window's thread.
//
// A panel in the status bar follows the sender ("数据库：已同步", "待上传 N 条",
// "数据库无法连接：…"). The server's seen-before answer is used only when it tells more than the
// bench's own database did (other benches' reads, a different chip): it marks the read's row in
// today's reads (also when later reads came meanwhile) and, while its read is the last one, goes to
// the status bar and the log. Time-outs and errors are dropped, the panel already says when the
// server is unreachable.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "database/ReadArchive.h"
#include "database/line/LineSettings.h"

class QLabel;
class QStatusBar;

namespace qm {

namespace db {
class ReadsSender;
class SharedLookUp;
}  // namespace db

class TfmMain;

class LineMode : public QObject, public db::ReadArchive {
  Q_OBJECT

 public:
  // Puts the archive the read path uses in place (`archive` nullptr: the bench's own alone).
  using Install = std::function<void(db::ReadArchive *archive)>;
  // A seen-before line from the server: for the status bar and the log.
  using Note = std::function<void(const QString &text, bool untilReplaced)>;
  // The server's seen-before answer about the read `readId`: for its row in today's reads.
  using MarkRead = std::function<void(const std::string &readId, const db::SeenBefore &seen)>;

  // `local`: the bench's own database (kept by the window); `databasePath`: its file, which the
  // sender opens again on its own thread.
  LineMode(QStatusBar *statusBar, db::ReadArchive *local, std::string databasePath, Install install,
           Note note, MarkRead markRead = {});
  ~LineMode() override;  // stops the sender (joined) and the look-up, and puts the local archive back

  // Stops what runs and starts again with `settings` (nothing in local mode).
  void Apply(const db::LineSettings &settings);
  bool Running() const { return sender_ != nullptr; }
  QLabel *StatusPanel() const { return panel_; }
  // Time the server has for a seen-before answer.
  void SetLookUpTimeoutMs(int ms) { lookUpTimeoutMs_ = ms; }

  db::ArchiveOutcome Archive(const db::StoredRead &read) override;
  bool MarkPrinted(const std::string &id, int64_t utcMs) override;

  // Whether the server's answer tells more than the bench's own look-up.
  static bool AddsToLocal(const std::optional<db::SeenBefore> &local, const db::SeenBefore &shared);

 private:
  void Stop();
  void ShowSharedAnswer(const std::string &readId, const std::optional<db::SeenBefore> &local,
                        const db::SeenBefore &shared);

  db::ReadArchive *local_;
  std::string databasePath_;
  Install install_;
  Note note_;
  MarkRead markRead_;
  QLabel *panel_ = nullptr;
  std::string lastReadId_;
  int lookUpTimeoutMs_ = 1500;
  std::unique_ptr<db::ReadsSender> sender_;
  std::unique_ptr<db::SharedLookUp> lookUp_;
};

// Makes the window's line mode from Options.ini, and the "数据库设置" window's opener, which saves
// the settings and restarts the line mode with them. Nothing runs when the bench has no database.
std::unique_ptr<LineMode> ConnectLineMode(TfmMain &fmMain, const std::string &optionsPath,
                                          const std::string &dataDir);

}  // namespace qm

#include "app/ReadsDatabaseSetup.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QProgressDialog>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <exception>
#include <optional>
#include <thread>

#include "database/ReadsImport.h"

namespace qm {

namespace {

// An open that needs no upgrade shows its window only when it takes longer than this.
constexpr int kQuietOpenMs = 500;
// How often the window's thread looks whether the open is done and updates the time spent.
constexpr int kPollMs = 50;

QString ElapsedText(qint64 ms) {
  const qint64 seconds = ms / 1000;
  return seconds < 60 ? QStringLiteral("已用时 %1 秒").arg(seconds)
                      : QStringLiteral("已用时 %1 分 %2 秒").arg(seconds / 60).arg(seconds % 60);
}

// The busy window while the database is opened: a text, a busy bar and the time spent. It has no
// button and neither Esc nor the title bar closes it; it goes when the open is done.
class DatabaseWaitWindow : public QDialog {
 public:
  DatabaseWaitWindow(QWidget *parent, bool upgrading) : QDialog(parent) {
    setObjectName(QStringLiteral("readsDatabaseWait"));
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    // Above a parent that stays on top (the splash), not behind it.
    if (parent && parent->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) flags |= Qt::WindowStaysOnTopHint;
    setWindowFlags(flags);
    setModal(true);
    setWindowTitle(upgrading ? QStringLiteral("升级读码数据库") : QStringLiteral("打开读码数据库"));
    auto *layout = new QVBoxLayout(this);
    auto *text = new QLabel(upgrading ? QStringLiteral("正在升级读码数据库，请稍候…\n"
                                                       "读码记录多时需要几分钟，升级完成后程序自动继续。")
                                      : QStringLiteral("正在打开读码数据库，请稍候…"),
                            this);
    text->setObjectName(QStringLiteral("waitText"));
    auto *bar = new QProgressBar(this);
    bar->setRange(0, 0);  // busy: how far the upgrade is, SQLite does not say
    bar->setTextVisible(false);
    elapsed_ = new QLabel(ElapsedText(0), this);
    elapsed_->setObjectName(QStringLiteral("waitElapsed"));
    layout->addWidget(text);
    layout->addWidget(bar);
    layout->addWidget(elapsed_);
    setMinimumWidth(380);
    setFixedSize(sizeHint());
    // Centred on the screen when there is no parent on it yet.
    if (!parent || !parent->isVisible())
      if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
  }
  void ShowElapsed(qint64 ms) { elapsed_->setText(ElapsedText(ms)); }

 protected:
  void reject() override {}
  void closeEvent(QCloseEvent *event) override { event->ignore(); }

 private:
  QLabel *elapsed_ = nullptr;
};

// Runs `open` (which opens the database file at `path`) on a worker thread; the window's thread
// keeps drawing, with a busy window when the file is upgraded or the open takes a while. User
// input is held back until the open is done, so nothing starts a second open meanwhile.
template <class Open>
auto RunShowingWait(QWidget *parent, const std::string &path, Open open) -> decltype(open()) {
  std::string unreadable;  // a missing or unreadable file: the open itself says why
  const std::optional<int> version = db::ReadsDatabase::StoredSchemaVersion(path, unreadable);
  const bool upgrading = version && *version >= 1 && *version < db::ReadsDatabase::kSchemaVersion;

  QElapsedTimer clock;
  clock.start();
  std::optional<decltype(open())> result;
  std::exception_ptr failure;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    try {
      result.emplace(open());
    } catch (...) {
      failure = std::current_exception();
    }
    done = true;
  });

  std::unique_ptr<DatabaseWaitWindow> window;
  const auto showWindow = [&] {
    window = std::make_unique<DatabaseWaitWindow>(parent, upgrading);
    window->show();
  };
  if (upgrading) showWindow();
  QEventLoop loop;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
    if (done) {
      loop.quit();
      return;
    }
    if (!window && clock.elapsed() >= kQuietOpenMs) showWindow();
    if (window) window->ShowElapsed(clock.elapsed());
  });
  tick.start(kPollMs);
  // The tick ends the loop once it sees `done`; an open done before this line skips the loop.
  if (!done) loop.exec(QEventLoop::ExcludeUserInputEvents);
  worker.join();
  if (failure) std::rethrow_exception(failure);
  return std::move(*result);
}

}  // namespace

OpenedReadsDatabase OpenBenchReadsDatabaseShowingWait(QWidget *parent, const std::string &dataDir) {
  return RunShowingWait(parent, db::ReadsDatabase::DefaultPath(dataDir),
                        [&dataDir] { return OpenBenchReadsDatabase(dataDir); });
}

std::unique_ptr<db::ReadsDatabase> OpenReadsDatabaseShowingWait(QWidget *parent, const std::string &path,
                                                                std::string &error) {
  return RunShowingWait(parent, path, [&] { return db::ReadsDatabase::Open(path, error); });
}

std::string ImportEarlierDayFiles(QWidget *parent, db::ReadsDatabase &database, const std::string &dataDir,
                                  const std::string &bench) {
  QProgressDialog progress(QStringLiteral("正在把以前的读码记录导入数据库…"), QStringLiteral("取消"), 0, 0,
                           parent);
  progress.setWindowTitle(QStringLiteral("导入读码记录"));
  progress.setWindowModality(Qt::WindowModal);
  // Above a parent that stays on top (the splash), not hidden behind it.
  if (parent && parent->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
    progress.setWindowFlag(Qt::WindowStaysOnTopHint);
  progress.setMinimumDuration(800);
  std::atomic<bool> cancel{false};
  db::ImportOptions options;
  options.bench = bench;
  options.cancel = &cancel;
  options.progress = [&](const db::ImportProgress &p) {
    progress.setMaximum(static_cast<int>(p.daysTotal));
    progress.setValue(static_cast<int>(p.daysDone));
    if (!p.day.empty())
      progress.setLabelText(QStringLiteral("正在导入 %1 的读码记录…").arg(QString::fromStdString(p.day)));
    QApplication::processEvents();
    if (progress.wasCanceled()) cancel = true;
  };
  const db::ImportReport report = db::ImportRecordsFolder(database, dataDir + "/QM-738 Records", options);
  progress.close();
  if (!report.ok) return "读码记录导入数据库失败：" + report.error;
  if (report.daysImported == 0) return report.cancelled ? "读码记录导入已取消，下次启动时继续" : "";
  std::string text = "已把 " + std::to_string(report.daysImported) + " 天的 " +
                     std::to_string(report.rowsAdded) + " 条读码记录导入数据库";
  if (report.linesSkipped > 0) text += "，跳过 " + std::to_string(report.linesSkipped) + " 行无法识别的内容";
  if (report.cancelled) text += "（已取消，下次启动时继续）";
  return text;
}

}  // namespace qm

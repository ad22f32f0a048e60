#include "app/Application.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QTranslator>
#include <chrono>
#include <thread>

#ifdef QM_WITH_LINE_MODE
#include "app/LineMode.h"
#endif
#include "app/ReadsDatabaseSetup.h"
#include "app/ReadsHistorySetup.h"
#include "app/TfmAbout.h"
#include "labels/ui/TfmPrintPreview.h"
#include "layouts/LayoutExchange.h"
#include "layouts/ui/TfmSettings.h"
#include "platform/AppPaths.h"
#include "platform/NamedMutex.h"
#include "platform/ui/MessageService.h"
#include "skins/SkinOptions.h"
#include "skins/ui/SkinEngine.h"

namespace qm {

void ConnectPrintDialog(TfmMain &fmMain, TfmPrintPreview &fmPrintPreview) {
  fmMain.SetPrintAfterRead(
      [&fmPrintPreview](const std::string &asn, const std::string &shortSerial, bool autoPrint) {
        const int before = fmPrintPreview.LabelsPrinted();
        TfmMain::PrintAfterReadOutcome outcome;
        outcome.problem = fmPrintPreview.PrintAfterRead(asn, shortSerial, autoPrint);
        outcome.printed = fmPrintPreview.LabelsPrinted() > before;
        return outcome;
      });
  fmMain.SetReprinter([&fmPrintPreview](const std::string &asn, const std::string &shortSerial) {
    return fmPrintPreview.ReprintLabel(asn, shortSerial);
  });
  fmMain.SetPrintDialogOpener([&fmPrintPreview] { fmPrintPreview.exec(); });
}

bool InstallQtTranslations(QApplication &app) {
  // Qt's own texts (file, print and page dialogs, standard buttons) in Simplified Chinese, like the
  // program's. Loaded once; a missing translation leaves them in English.
  static QPointer<QTranslator> translator;  // owned by the application object
  if (translator) return true;
  auto candidate = std::make_unique<QTranslator>();
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!candidate->load(QStringLiteral("qtbase_zh_CN"), folder)) return false;
  translator = candidate.release();
  translator->setParent(&app);
  return app.installTranslator(translator);
}

void ConnectLayoutsWindow(TfmMain &fmMain, TfmSettings &fmSettings) {
  fmSettings.SetDownloader(
      [&fmMain](const PrintLayoutBlock &block) { return DownloadPrintLayouts(fmMain.Link(), block); });
  fmMain.SetLayoutsWindowOpener(
      [&fmSettings](const PrintLayoutBlock &block, int row) { fmSettings.ShowBlock(block, row); });
}

void ReportError(std::exception_ptr error) {
  QString text;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception &e) {
    text = QString::fromUtf8(e.what());  // the program's error texts are UTF-8 on every system
  } catch (...) {
    // Not an error of the library's kind: reported with an empty text.
  }
  qWarning("QM-738: unhandled error: %s", qUtf8Printable(text));

  // A box needs the application and belongs to its thread; an error of another thread's events
  // is only written out.
  const QCoreApplication *app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread()) return;
  static bool reporting = false;
  if (reporting) return;
  reporting = true;
  try {
    MessageService::Instance().PlainInfo(QStringLiteral("QM-738"), text);
  } catch (...) {
    qWarning("QM-738: the error report itself failed");
  }
  reporting = false;
}

bool GuardedApplication::notify(QObject *receiver, QEvent *event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ReportError(std::current_exception());
  }
  return false;
}

int RunGuarded(const std::function<int()> &run) {
  try {
    return run();
  } catch (...) {
    ReportError(std::current_exception());
  }
  return 0;
}

int RunApplication(QApplication &app, HidBackend &backend, StartupOptions options) {
  // Only one copy runs in the user's session (another user's copy neither counts nor blocks this
  // one). The lock stays held until the process ends.
  std::unique_ptr<NamedMutex> instance =
      NamedMutex::TryAcquire(options.instanceMutexName, MutexScope::kSession);
  if (!instance) {
    MessageService::Instance().PlainInfo(QStringLiteral("QM-738"), QString::fromUtf8(kSecondInstanceMessage));
    return 0;
  }

  InstallQtTranslations(app);
  // The options come first: the skin is on before the first window is drawn.
  const std::string optionsPath = options.mainWindow.dataDir.empty()
                                      ? AppPaths::DataFile("Options.ini")
                                      : options.mainWindow.dataDir + "/Options.ini";
  options.mainWindow.skinIndex = LoadOptions(optionsPath);
  ApplyBuiltInSkin(options.mainWindow.skinIndex);

  TfmAbout fmAbout;
  fmAbout.ShowAsSplash();
  app.setApplicationDisplayName(QString());
  app.setApplicationName(QStringLiteral("QM-738"));

  int exitCode = 0;
  int skinIndex = options.mainWindow.skinIndex;
  {
    TfmMain fmMain(backend, options.mainWindow);
    TfmSettings fmSettings(&fmMain);
    ConnectLayoutsWindow(fmMain, fmSettings);
    TfmPrintPreview fmPrintPreview(&fmMain, optionsPath);
    ConnectPrintDialog(fmMain, fmPrintPreview);
    fmMain.SetAboutOpener([&fmAbout] { fmAbout.exec(); });
    {
      // The reads database beside the day's files; without it reads go on into the files alone.
      const std::string dataDir =
          options.mainWindow.dataDir.empty() ? AppPaths::DataDir() : options.mainWindow.dataDir;
      const std::string bench = BenchName(optionsPath);
      // An older file is upgraded first, off this thread, with a busy window above the splash.
      OpenedReadsDatabase opened = OpenBenchReadsDatabaseShowingWait(&fmAbout, dataDir);
      std::string imported;
      if (opened.database) imported = ImportEarlierDayFiles(&fmAbout, *opened.database, dataDir, bench);
      fmMain.UseReadsDatabase(std::move(opened.database), bench, opened.error);
      if (!imported.empty()) fmMain.ShowStatusNote(QString::fromStdString(imported), true);
    }
#ifdef QM_WITH_LINE_MODE
    // Line mode (a shared server) when the settings ask for it; stopped before the window goes.
    const std::unique_ptr<LineMode> lineMode = ConnectLineMode(
        fmMain, optionsPath,
        options.mainWindow.dataDir.empty() ? AppPaths::DataDir() : options.mainWindow.dataDir);
#else
    // A build without the PostgreSQL client: reads stay in the bench's own database.
    fmMain.SetDatabaseSettingsOpener([&fmMain] {
      MessageService::Instance().Info(
          &fmMain, QStringLiteral("此版本不含联网模式（共享数据库服务器），读码只存入本机数据库。"));
    });
#endif
    ConnectReadsHistory(
        fmMain, fmPrintPreview,
        options.mainWindow.dataDir.empty() ? AppPaths::DataDir() : options.mainWindow.dataDir);
    if (options.afterMainWindow) options.afterMainWindow(fmMain);

    fmAbout.FinishSplash(options.splashMinimumMs);
    if (QScreen *screen = QGuiApplication::primaryScreen())
      fmMain.move(screen->availableGeometry().center() - fmMain.rect().center());
    fmMain.show();
    exitCode = options.runLoop ? options.runLoop(fmMain) : app.exec();
    skinIndex = fmMain.CurrentSkinIndex();
  }  // the main window's destructor stops the reader thread before the device is released
  // As the main window goes: a short pause for the device to settle, then the options.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  SaveOptions(optionsPath, skinIndex);
  return exitCode;
}

}  // namespace qm

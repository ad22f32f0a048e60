#pragma once
// The start-up sequence shared by qm738 and qm738-demo: single instance, splash, the windows,
// the message loop, and the orderly shutdown.
#include <QApplication>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "app/TfmMain.h"

namespace qm {

class TfmPrintPreview;
class TfmSettings;

// Hands the main window's reads to the print dialog (label text and automatic printing) and lets
// "PC打印设置" open it.
void ConnectPrintDialog(TfmMain &fmMain, TfmPrintPreview &fmPrintPreview);
// "串口打印设置" shows the print layouts window, whose "下载到设备" sends through the main window's link.
void ConnectLayoutsWindow(TfmMain &fmMain, TfmSettings &fmSettings);

struct StartupOptions {
  std::string instanceMutexName = "QM-738";  // lets only one copy of the program run
  uint32_t splashMinimumMs = 2000;
  MainWindowOptions mainWindow = DefaultMainWindowOptions();
  // Runs once the main window exists, before the message loop (the demo attaches its panel here).
  std::function<void(TfmMain &)> afterMainWindow;
  // Replaces the message loop (tests); receives the shown main window and returns the exit code.
  std::function<int(TfmMain &)> runLoop;
};

// The whole program run with the given HID backend, inside an existing QApplication. Returns the
// process exit code (0, also when a second copy was refused).
int RunApplication(QApplication &app, HidBackend &backend, StartupOptions options = {});

// Installs Qt's own Simplified Chinese translations (qtbase_zh_CN); false when they are missing.
bool InstallQtTranslations(QApplication &app);

// Runs the program and turns an error that escapes it into the error report (a plain message box
// with the error's text); the exit code is then 0, as after a normal end.
int RunGuarded(const std::function<int()> &run);

// The error report: a plain message box titled "QM-738" with the error's text (empty for an error
// that is not a std::exception), also written to the diagnostic output. An error that comes while
// a report is on the screen (from the report itself, or from a handler that runs while it waits)
// is only written to the diagnostic output, so one fault cannot stack up boxes without end.
void ReportError(std::exception_ptr error);

// The application object of both programs: an error thrown by any event handler (a button, a
// menu item, a timer, a frame from the instrument) is reported and the event loop goes on.
class GuardedApplication : public QApplication {
 public:
  GuardedApplication(int &argc, char **argv) : QApplication(argc, argv) {}
  bool notify(QObject *receiver, QEvent *event) override;
};

inline const char *kSecondInstanceMessage = "软件已经运行，不可以运行两个软件";

}  // namespace qm

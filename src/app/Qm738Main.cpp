// qm738: the program for a real instrument on USB.
#include <QApplication>

#include "app/Application.h"
#include "link/InstrumentInfoExchange.h"
#include "platform/AppPaths.h"
#include "platform/HidapiBackend.h"
#include "platform/IniFile.h"
#include "platform/ProcessErrorMode.h"

int main(int argc, char **argv) {
  qm::SetQuietProcessErrorMode();  // before anything can touch a missing disk
  qm::GuardedApplication app(argc, argv);
  return qm::RunGuarded([&] {
    qm::HidapiBackend backend;
    qm::StartupOptions options;
    // K of the information exchange: the instrument's firmware fixes its own value.
    options.mainWindow.infoMaskConstant =
        qm::InfoMaskConstantSetting(qm::IniFile(qm::AppPaths::DataFile("Options.ini")));
    return qm::RunApplication(app, backend, options);
  });
}

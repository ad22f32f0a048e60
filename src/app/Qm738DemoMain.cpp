// qm738-demo: the program with one virtual instrument attached and a panel to plug it in and out
// and to choose the accessory that its next read returns.
#include <QApplication>

#include "app/Application.h"
#include "app/DemoPanel.h"
#include "instrument/VirtualInstrument.h"
#include "platform/VirtualHidBackend.h"

static int RunDemo(QApplication &app);

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  return qm::RunGuarded([&] { return RunDemo(app); });
}

static int RunDemo(QApplication &app) {
  qm::VirtualHidBackend backend;
  qm::instrument::VirtualInstrument instrument(backend);
  instrument.Plug();

  std::unique_ptr<qm::DemoPanel> panel;
  qm::StartupOptions options;
  options.mainWindow.infoMaskConstant = instrument.InfoMaskConstant();
  options.afterMainWindow = [&](qm::TfmMain &fmMain) {
    panel = std::make_unique<qm::DemoPanel>(instrument);
    QObject::connect(&fmMain, &QObject::destroyed, panel.get(), &QWidget::close);
    panel->move(20, 20);
    panel->show();
  };
  const int code = qm::RunApplication(app, backend, options);
  panel.reset();
  return code;
}

#pragma once
// The small panel of qm738-demo: plugs the virtual instrument in and out and picks the accessory
// that its next read returns.
#include <QWidget>

#include "app/Application.h"

class QApplication;
class QComboBox;
class QPushButton;

namespace qm {
namespace instrument {
class VirtualInstrument;
}

class DemoPanel : public QWidget {
  Q_OBJECT

 public:
  explicit DemoPanel(instrument::VirtualInstrument &instrument, QWidget *parent = nullptr);

 private:
  void UpdateButtons();

  instrument::VirtualInstrument &instrument_;
  QPushButton *plugButton_ = nullptr;
  QComboBox *accessoryBox_ = nullptr;
};

// The whole of qm738-demo: one virtual instrument, plugged in, and its panel beside the main
// window. Closing the main window ends the program, panel included; closing the panel alone keeps
// the program (and the instrument) as it is. `options` may set the loop and the start-up details.
int RunDemo(QApplication &app, StartupOptions options = {});

}  // namespace qm

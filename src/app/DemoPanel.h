#pragma once
// The small panel of qm738-demo: plugs the virtual instrument in and out and picks the accessory
// that its next read returns.
#include <QWidget>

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

}  // namespace qm

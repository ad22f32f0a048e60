#pragma once
// The about box, which first serves as the splash screen while the program starts.
#include <QDialog>
#include <cstdint>

namespace qm {

class TfmAbout : public QDialog {
  Q_OBJECT

 public:
  explicit TfmAbout(QWidget *parent = nullptr);

  uint32_t splashShownAt = 0;  // tick count when shown as splash

  // Shows the box without waiting, paints it at once and remembers the moment.
  void ShowAsSplash();
  // Hides the splash once it has been up for at least minimumMs, keeping the program's events
  // flowing meanwhile (the wait never ends before the minimum).
  void FinishSplash(uint32_t minimumMs);

 protected:
  void resizeEvent(QResizeEvent *event) override;
};

}  // namespace qm

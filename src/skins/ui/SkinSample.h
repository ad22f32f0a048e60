#pragma once
// A small sample of the program's controls (Chinese captions, input fields, a drop-down list, a
// number field, check boxes, buttons, a progress bar, a list and tabs) drawn in a skin of one's
// choice, whatever skin the application wears: the live preview of the skin selection dialog, and
// the tile of one skin on a contact sheet.
#include <QWidget>

#include "skins/Skin.h"

class QLineEdit;

namespace qm {

class SkinSample : public QWidget {
  Q_OBJECT

 public:
  // The sample in the application's own look.
  explicit SkinSample(QWidget *parent = nullptr);

  // Draws the sample in `skin`, whatever skin the application wears.
  void ShowSkin(const Skin &skin);

  // The input field that a contact sheet gives the keyboard focus.
  QLineEdit *FocusSample() const { return edSample_; }

  static constexpr int kWidth = 380;
  static constexpr int kHeight = 236;

 private:
  QWidget *BuildControls();

  QWidget *controls_ = nullptr;
  QLineEdit *edSample_ = nullptr;
};

}  // namespace qm

#pragma once
// "选择皮肤": the modal dialog that lists the built-in skins with a live preview of the one
// selected, and "打开皮肤文件": a skin from a file for the current run. The main window's menu
// handlers call SelectSkinDialog and OpenSkinFile; the dialog's own "打开皮肤文件…" button calls
// OpenSkinFile too.
#include <QDialog>

class QListWidget;
class QPushButton;

namespace qm {

class SkinSample;

class TspSelectSkinDialog : public QDialog {
  Q_OBJECT

 public:
  // Starts at skin `current`; at the default skin (20) when `current` names no built-in skin.
  explicit TspSelectSkinDialog(int current, QWidget *parent = nullptr);

  // The skin selected in the list.
  int SelectedIndex() const;

  // The dialog's result when "打开皮肤文件…" applied a skin file (neither Accepted nor Rejected).
  static constexpr int kSkinFileApplied = 2;

 private:
  void ShowPreview(int index);

  QListWidget *lbSkins_ = nullptr;
  SkinSample *sample_ = nullptr;
  QPushButton *btnOk_ = nullptr;
};

// Runs the dialog starting at skin `current`. When the user confirms, the chosen skin is applied
// to every window and its index returned; -1 when the user cancels, and nothing changes. -1 also
// when the user loaded a skin file from the dialog: that skin is in force, for this run only.
int SelectSkinDialog(QWidget *parent, int current);

// Asks for a skin file (title "Open skin", the ".skn" / ".ini" filter) through FileDialogs and
// applies it to every window for this run; the remembered skin index is not touched. A file that
// cannot be read, is not a skin file of this program or has a broken colour, compressed data or
// style sheet is refused with a message naming the file, and nothing changes. True when a skin
// was applied; false when refused or cancelled.
bool OpenSkinFile(QWidget *parent);

}  // namespace qm

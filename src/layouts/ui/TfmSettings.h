#pragma once
// The print layouts window "打印版式": the thirty layouts kept in the instrument as a numbered list
// on the left, the fields of one layout on the right. The user picks the layout the instrument is
// to use, edits one layout at a time, moves, inserts and deletes layouts, keeps them in layout
// files, and closes the window with "下载到设备" or "放弃".
//
// The window is thin: every rule lives in the layouts core (src/layouts). It owns the block it
// shows and the edit buffer, and it never talks to the instrument itself: "下载到设备" hands the
// block to the downloader the main window installs.
//
// Two states. Viewing: the list can be used, the fields are read-only, and the list, batch and
// closing buttons are offered. Editing (after "更改"): the fields can be changed and the single
// layout files are offered; the only ways out are "确定" (commit into the selected slot) and
// "取消更改" (discard), so a half-edited layout is never downloaded or dropped by closing.
#include <QDialog>
#include <functional>

#include "layouts/LayoutFields.h"
#include "layouts/LayoutList.h"
#include "layouts/PrintLayout.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace qm {

class TfmSettings : public QDialog {
  Q_OBJECT

 public:
  // Sends the block to the instrument; false when it could not be sent.
  using Downloader = std::function<bool(const PrintLayoutBlock &)>;

  explicit TfmSettings(QWidget *parent = nullptr);
  ~TfmSettings() override;

  // "下载到设备" calls the downloader before the window closes; when it fails the window shows
  // "下载到设备失败" and stays open, when it succeeds "已下载到仪器" before closing. Without a
  // downloader the window only closes with the Accepted result and the caller sends Block().
  void SetDownloader(Downloader downloader);

  // Takes a block read from the instrument: the list shows it, row rowToShow (when it lies in
  // 0..29, otherwise the block's own current layout or 0) is selected and shown, and the window is
  // in viewing mode.
  void LoadBlock(const PrintLayoutBlock &block, int rowToShow);
  // LoadBlock, then shows the window modally. Returns QDialog::Accepted after a download through
  // "下载到设备", QDialog::Rejected after "放弃".
  int ShowBlock(const PrintLayoutBlock &block, int rowToShow);

  const PrintLayoutBlock &Block() const { return block_; }
  const PrintLayout &EditBuffer() const { return editBuffer_; }
  bool Editing() const { return editing_; }
  // The selected row of the list (0..29); the slot that the fields show.
  int SelectedRow() const { return selectedRow_; }
  // The window's status line, whole (the line itself may shorten a long path): what the last
  // export, import or save did, or why the name field refused a character. Empty after LoadBlock.
  QString StatusText() const;

  // Rebuilds the list from the block, selects and shows its current layout, leaves edit mode.
  void FillLayoutList();
  // Switches between viewing (false) and editing (true).
  void SetEditMode(bool editing);
  // Puts a record's values into the fields, and reads the fields back.
  void ShowLayout(const PrintLayout &layout);
  LayoutFields CurrentFields() const;

 public slots:
  void btnMoveUpClick();
  void btnMoveDownClick();
  void btnInsertClick();
  void btnDeleteClick();
  // A click on the list (also a selection moved with the keyboard) shows the selected row; a click
  // that left no row selected selects the previous row again.
  void ListView3Click();
  void ListView3DblClick();
  // "批量导出" / "批量导入": all thirty layouts to and from a batch layout file.
  void btnExportClick();
  void btnImportClick();
  // "下载到设备" / "放弃".
  void btnOkClick();
  void btnCancelClick();
  // "更改" / "确定", and "取消更改".
  void btnEditClick();
  void CancelEditClick();
  // "打开" / "另存为": the fields from and to a single layout file.
  void btnOpenClick();
  void btnSaveClick();

 protected:
  // Escape and closing from the system end the dialog only while viewing.
  void reject() override;
  void showEvent(QShowEvent *event) override;

 private:
  void BuildControls();
  void ShowFields(const LayoutFields &fields);
  void SelectRow(int row);
  void SetRowTexts(int row, const LayoutListRow &texts);
  void ShowMessage(const QString &text);
  void SetStatus(const QString &text);
  void LimitToGbkBytes(QLineEdit *field, size_t maxBytes, const QString &caption);

  PrintLayoutBlock block_;
  PrintLayout editBuffer_;
  Downloader downloader_;
  bool editing_ = false;
  int selectedRow_ = 0;
  bool selecting_ = false;  // the window itself is changing the list's selection

  // Left side.
  QPushButton *btnMoveUp = nullptr;
  QPushButton *btnMoveDown = nullptr;
  QPushButton *btnInsert = nullptr;
  QPushButton *btnDelete = nullptr;
  QTableWidget *ListView3 = nullptr;
  QPushButton *btnExport = nullptr;
  QPushButton *btnImport = nullptr;
  QPushButton *btnOk = nullptr;
  QPushButton *btnCancel = nullptr;
  QLabel *lbStatus = nullptr;

  // Right side: the layout fields.
  QWidget *Panel1 = nullptr;
  QLineEdit *edName = nullptr;
  QComboBox *cbPrinter = nullptr;
  QComboBox *cbGetCodeMode = nullptr;
  QCheckBox *cbPrintBarcode = nullptr;
  QLineEdit *edBarcodeLeftMargin = nullptr;
  QLineEdit *edBarcodeTopMargin = nullptr;
  QLineEdit *edBarcodeHeight = nullptr;
  QComboBox *cbBarcodeRotation = nullptr;
  QLineEdit *edBarcodeNarrowDot = nullptr;
  QLineEdit *edBarcodeWideDot = nullptr;
  QCheckBox *cbPrintString = nullptr;
  QLineEdit *edStringLeftMargin = nullptr;
  QLineEdit *edStringTopMargin = nullptr;
  QComboBox *cbStringFont = nullptr;
  QLineEdit *edStringFontName = nullptr;
  QComboBox *cbStringRotation = nullptr;
  QComboBox *cbHorizontalZoomIn = nullptr;
  QComboBox *cbVerticalZoomIn = nullptr;
  QPlainTextEdit *memoMemo = nullptr;
  QLabel *lbCommParams = nullptr;

  // Beside the fields.
  QPushButton *btnEdit = nullptr;
  QPushButton *CancelEdit = nullptr;
  QPushButton *btnOpen = nullptr;
  QPushButton *btnSave = nullptr;
};

}  // namespace qm

#pragma once
// The print dialog "打印条码": label settings on the left, the live preview of the label on the
// current printer's page on the right, the print job, print templates, and the automatic printing
// after a read. It lives for the whole run: its controls hold the print settings also while it is
// hidden, and it saves them to the options file whenever it is closed.
#include <QDialog>
#include <memory>
#include <optional>
#include <string>

#include "labels/LabelQuality.h"
#include "labels/PrintSettings.h"
#include "labels/ui/LabelPreview.h"
#include "labels/ui/LabelPrinter.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QWidget;

namespace qm {

// Outcome of one print job.
struct PrintResult {
  enum class Status {
    kPrinted,     // the page was handed to the spooler
    kRejected,    // the encoder refused the label text; no job was started
    kUnreadable,  // the label did not read back as its text (decode check); no job was started
    kNoPrinter,   // no printer installed, or its page is unknown; no job was started
    kFailed,      // the printer layer could not start or submit the job
  };
  Status status = Status::kPrinted;
  QString problem;  // short text for the user; empty when printed
  QString hint;     // kUnreadable: what to change so that the label scans
  bool Printed() const { return status == Status::kPrinted; }
};

class TfmPrintPreview : public QDialog {
  Q_OBJECT

 public:
  // optionsPath: the options file whose section "Print" holds the settings (empty: "Options.ini"
  // in the data folder). printer: the printer layer (nullptr: the platform's printers).
  // runFormCreate false leaves the controls at their initial values until FormCreate() is called.
  TfmPrintPreview(QWidget *parent, std::string optionsPath, std::unique_ptr<LabelPrinter> printer = nullptr,
                  bool runFormCreate = true);
  ~TfmPrintPreview() override;

  // Fills the font and printer lists and loads the settings from the options file.
  void FormCreate();

  // Puts a read's serial number (GBK bytes) into the label text: the whole ASN, or its short
  // serial when the code mode says so. With autoPrint (the main window's "PC打印条码") one label
  // is printed, unless "条码不同才打印" is ticked and the text did not change. Returns a short
  // text describing why a wanted label was not printed (for a label that does not read back,
  // "条码无法识读，未打印" with a hint; for an unchanged text with "条码不同才打印", that it was
  // left out), empty when it was printed or when nothing was to be printed. Shows no window.
  QString PrintAfterRead(const std::string &asnGbk, const std::string &shortSerialGbk, bool autoPrint);

  // Whether a print job reads the label back first: as "打印前校验条码" says, or not at all (the
  // user chose to print a label that failed the check).
  enum class ReadBack { kAsSet, kSkip };

  // One label with the current settings on the current printer, as the job "QM-738". The text
  // is checked before the job starts, so a rejected text prints nothing; with "打印前校验条码" the
  // label is rendered at the printer's resolution and decoded, and one that does not read back as
  // its text prints nothing either. Shows no window.
  PrintResult PrintLabel(ReadBack readBack = ReadBack::kAsSet);

  // One label for an earlier read (today's reads), with the current settings whatever
  // "条码不同才打印" says. The dialog is left as it is: edText keeps the live label text that the
  // next read is compared with. Returns why it was not printed, empty when it was.
  QString ReprintLabel(const std::string &asnGbk, const std::string &shortSerialGbk);
  // Labels handed to the printer so far in this run (the main window tells from it whether a read
  // was printed).
  int LabelsPrinted() const { return labelsPrinted_; }

  // The settings as the controls hold them now, and the same for the label alone.
  PrintSettings CurrentSettings() const;
  LabelSettings CurrentLabelSettings() const;
  // False when the label text holds a character that GBK cannot hold: it would print as '?'.
  bool TextFitsGbk() const;
  // The section "LabelQuality": the two check boxes and the offsets of every printer set so far.
  LabelQuality CurrentQuality() const;
  // How the label goes onto the current printer: dot alignment and that printer's offset.
  LabelOutput CurrentLabelOutput() const;

  // Reads the settings from an INI file into the controls (a missing file gives the defaults),
  // and writes them into one (other keys and sections stay as they are). Failures are silent.
  void LoadPrintSettings(const std::string &path);
  void SavePrintSettings(const std::string &path);

  // Reads the section "LabelQuality" of an options file into the controls (a missing file gives
  // the defaults), and writes it back (left out of a file that has none while all is default).
  void LoadLabelQuality(const std::string &path);
  void SaveLabelQuality(const std::string &path);

  // Paints the preview as the paint box shows it at the given size (the paint box's own paint
  // handler calls this with its size).
  void RenderPreview(QPainter &painter, QSize box);

  // How long typing must pause before the encoder's message box appears for a rejected text.
  static constexpr int kInvalidTextPauseMs = 1000;
  // Contrast of the warning colour against the skin's window (body text).
  static constexpr double kWarningContrast = 4.5;

  LabelPrinter &Printer() { return *printer_; }
  const LabelPreview &Preview() const { return preview_; }
  const std::string &OptionsPath() const { return optionsPath_; }

 public slots:
  // Refresh the preview (both kinds of change handlers of the settings controls).
  void seTopChange();
  void edBarcodeLeftMarginChange();
  // The printer chosen in cbPrinter becomes current.
  void cbPrinterClick();
  // "打印机属性": the system print dialog.
  void spSkinLinkLabel1Click();
  // "打印": prints one label and says what happened in the line under the preview ("已打印 1 张
  // 标签到“打印机”" or why not); shows a message box too when the job cannot be done, except for a
  // rejected text, which the preview has already reported. A label that does not read back is
  // printed only if the user says so when asked.
  void spSkinButton1Click();
  // "打开模板" and "模板另存为".
  void spSkinButton2Click();
  void spSkinButton3Click();

 protected:
  // Every way of closing the dialog ends here: the settings are saved first.
  void done(int result) override;
  // Also: a new skin (palette or style sheet) recolours the warnings under the preview.
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void BuildControls();
  void ApplySettings(const PrintSettings &settings);
  QString CurrentPrinterName() const;
  // The offset boxes show the current printer's calibration.
  void ShowPrinterOffset();
  void seOffsetChange();
  void FillPrinterList();
  void pbPrintPreviewPaint();
  void UpdateReadabilityNote();
  // Shows the note and the last print's outcome, warnings in WarningColour().
  void ShowNotes();
  QColor WarningColour() const;
  void ShowPrintResult(const QString &text, bool printed);
  // One label with these settings on the current printer (see PrintLabel()).
  PrintResult PrintLabel(const LabelSettings &settings, bool textFitsGbk, ReadBack readBack);
  void ReportInvalidText(const std::string &text);
  void ShowInvalidTextMessage();

  std::string optionsPath_;
  int labelsPrinted_ = 0;
  std::unique_ptr<LabelPrinter> printer_;
  LabelPreview preview_;
  // The encoder's message for a rejected label text never interrupts typing: the note under the
  // preview tells at once, the box comes once per text when typing pauses or edText loses focus.
  // reportedInvalidText_ is the text last boxed (repaints do not repeat it), pendingInvalidText_
  // the one waiting for the pause, messageShowing_ keeps boxes from piling up.
  std::optional<std::string> reportedInvalidText_;
  std::optional<std::string> pendingInvalidText_;
  bool messageShowing_ = false;
  QTimer *invalidTextTimer_ = nullptr;

  QWidget *Panel1 = nullptr;
  QWidget *Panel2 = nullptr;
  QWidget *pbPrintPreview = nullptr;
  QLabel *lbReadability = nullptr;
  QLabel *lbPrintResult = nullptr;
  // The note under the preview as last worked out, and the last "打印"'s outcome.
  QString noteLine_;
  QString noteWarning_;
  QString printResult_;
  QString printResultTime_;
  bool printResultOk_ = false;
  QComboBox *cbPrinter = nullptr;
  QLabel *spSkinLinkLabel1 = nullptr;
  QComboBox *cbGetCodeMode = nullptr;
  QLineEdit *edText = nullptr;
  QComboBox *cbRotate = nullptr;
  QCheckBox *cbPrintBarcode = nullptr;
  QLineEdit *edBarcodeLeftMargin = nullptr;
  QLineEdit *edBarcodeTopMargin = nullptr;
  QLineEdit *edBarcodeHeight = nullptr;
  QLineEdit *edBarcodeWidth = nullptr;
  QCheckBox *cbPrintText = nullptr;
  QLineEdit *edTextLeftMargin = nullptr;
  QLineEdit *edTextTopMargin = nullptr;
  QComboBox *cbFontName = nullptr;
  QLineEdit *edFontHeight = nullptr;
  QCheckBox *cbBold = nullptr;
  QCheckBox *cbItalic = nullptr;
  QCheckBox *cbUnderline = nullptr;
  QCheckBox *cbPrintPass = nullptr;
  QCheckBox *cbPrintDifferent = nullptr;
  QPushButton *spSkinButton2 = nullptr;
  QPushButton *spSkinButton1 = nullptr;
  QPushButton *spSkinButton3 = nullptr;
  QCheckBox *cbHighQuality = nullptr;
  // Settings of their own section (LabelQuality): not part of a template.
  QCheckBox *cbDotAligned = nullptr;
  QCheckBox *cbVerifyBarcode = nullptr;
  QDoubleSpinBox *seOffsetX = nullptr;
  QDoubleSpinBox *seOffsetY = nullptr;
  // The calibration offsets of every printer; its two switches are not used (the check boxes hold
  // them).
  LabelQuality quality_;
};

}  // namespace qm

/*
 * The label printing dialog. The left panel holds the label, bar code, text and printer settings;
 * the right panel holds the preview, which is painted through the event filter, plus a note line
 * and the result line of the last print. The constructor builds the controls, and FormCreate
 * (optionally) fills the fonts and printers and then loads the quality and print settings from
 * optionsPath_. Every change goes through seTopChange, which rebuilds the note and schedules a
 * repaint; an invalid label text is reported after a typing pause by invalidTextTimer_. PrintLabel
 * checks the page, the content and optionally the read-back before handing one page to printer_,
 * and done() saves both setting groups to the options file.
 */
#include "labels/ui/TfmPrintPreview.h"

#include "platform/ui/DesignFont.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTime>
#include <QTimer>
#include <cmath>

#include "labels/BarcodeReadBack.h"
#include "labels/Code128.h"
#include "labels/LabelCheck.h"
#include "platform/AppPaths.h"
#include "platform/IniFile.h"
#include "platform/qt/QtGbk.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/MessageService.h"
#include "platform/ui/WaitCursor.h"
#include "skins/SkinColours.h"

namespace qm {

namespace {

// The job name every printed label gets when it is handed to PrintPage.
const char kDocumentName[] = "QM-738";
// Filter pairs in "description|pattern" form, shared by the open and save template dialogs.
const char kTemplateFilter[] = "Print Files(*.PNT)|*.PNT|All files(*.*)|*.*";
const char kTemplateSuffix[] = "PNT";

// Panel1's grid: a caption column and a control column, rows 30 pixels apart.
constexpr int kCaptionX = 12;
constexpr int kCaptionW = 96;
// The control column starts 2 px after the caption column (12 + 96 = 108) and ends at 110 + 255 =
// 365, leaving 12 px to the 377 px panel edge, the same as the left margin.
constexpr int kControlX = 110;
constexpr int kControlW = 255;
constexpr int kRowH = 24;
// Two caption/field pairs side by side.
constexpr int kHalfFieldW = 70;
// The second caption ends at 192 + 96 = 288; its field runs from 290 to 290 + 75 = 365, sharing
// the right edge of the full-width controls.
constexpr int kSecondCaptionX = 192;
constexpr int kSecondControlX = 290;
constexpr int kSecondFieldW = 75;

// The item texts in list order, for comparing with PrinterNames() and for ResolveListEntry.
QStringList ComboItems(const QComboBox &box) {
  QStringList items;
  for (int i = 0; i < box.count(); ++i) items << box.itemText(i);
  return items;
}

// The file layer takes UTF-8 paths on every system (QFile::encodeName is the ANSI code page on
// Windows, which cannot hold most Chinese names).
std::string LocalPath(const QString &path) {
  return path.toUtf8().toStdString();
}

// What to try when a label does not read back, for the status bar and the question.
QString UnreadableHint(const LabelSettings &settings, const LabelOutput &output, const PrinterPage &page) {
  // Example: a 400 px wide page at 203 dpi gives 400 / 203 * 25.4 ≈ 50.05 mm; the same conversion
  // the print job uses, so the hint judges the label as it would be printed.
  const float widthMm = PageMillimetres(page.widthPx, page.dpiX);
  const float heightMm = PageMillimetres(page.heightPx, page.dpiY);
  if (const std::optional<LabelGeometry> g =
          ComputeLabelGeometry(settings, page.widthPx, page.heightPx, widthMm, heightMm, output)) {
    // When no geometry can be computed, the outside-page check is skipped and the hint falls back
    // to the width or dot-alignment advice.
    if (AssessBarcode(settings.text, *g, page.widthPx, page.heightPx).outsidePage)
      return QStringLiteral("条码超出打印区域，请调整边距、宽度或打印机偏移");
  }
  return output.dotAligned ? QStringLiteral("可加大条码宽度")
                           : QStringLiteral("可勾选“条码按打印机点对齐”或加大条码宽度");
}

// Tenths of a millimetre from an offset box.
int Tenths(const QDoubleSpinBox &box) {
  // Rounds to the nearest tenth rather than truncating, so the stored value matches the
  // one-decimal value shown even when the double product lands just below a whole number.
  return static_cast<int>(std::lround(box.value() * 10.0));
}

}  // namespace

// An empty optionsPath means Options.ini in the data folder, and a null printer means the system
// printers. With runFormCreate false, the controls keep the defaults from BuildControls and
// nothing is read until FormCreate is called.
TfmPrintPreview::TfmPrintPreview(QWidget *parent, std::string optionsPath,
                                 std::unique_ptr<LabelPrinter> printer, bool runFormCreate)
    : QDialog(parent),
      optionsPath_(optionsPath.empty() ? AppPaths::DataFile("Options.ini") : std::move(optionsPath)),
      printer_(printer ? std::move(printer) : CreateSystemLabelPrinter()) {
  setObjectName(QStringLiteral("fmPrintPreview"));
  setWindowTitle(QStringLiteral("打印条码"));
  setFont(SongFont(12));
  // 904 × 587 is exactly Panel1 (377 wide) plus Panel2 (527 wide) side by side, both at full
  // height.
  setFixedSize(904, 587);
  BuildControls();
  if (runFormCreate) FormCreate();
}

TfmPrintPreview::~TfmPrintPreview() = default;

// Builds both panels with fixed geometry, wires every control to its handler and sets up the
// invalid-text timer; it loads no settings.
void TfmPrintPreview::BuildControls() {
  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setGeometry(0, 0, 377, 587);
  Panel2 = new QFrame(this);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Panel2->setGeometry(377, 0, 904 - 377, 587);

  // Captions and controls of the left panel, top to bottom.
  const auto caption = [this](const QString &text, int x, int y, int w = kCaptionW) {
    auto *label = new QLabel(text, Panel1);
    label->setGeometry(x, y, w, kRowH);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
  };
  const auto combo = [this](const char *name, int x, int y, int w) {
    auto *box = new QComboBox(Panel1);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(x, y, w, kRowH);
    return box;
  };
  const auto edit = [this](const char *name, const QString &text, int x, int y, int w) {
    auto *line = new QLineEdit(text, Panel1);
    line->setObjectName(QString::fromLatin1(name));
    line->setGeometry(x, y, w, kRowH);
    return line;
  };
  const auto check = [this](const char *name, const QString &text, int x, int y, int w = 150) {
    auto *box = new QCheckBox(text, Panel1);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(x, y, w, kRowH);
    return box;
  };
  const auto rule = [this](int y) {
    auto *line = new QFrame(Panel1);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(kCaptionX, y, 377 - 2 * kCaptionX, 2);
  };

  // y walks down the panel: rows are 28–32 px apart, and a sunken rule with 8 px below it
  // separates each group.
  int y = 12;
  caption(QStringLiteral("打印机："), kCaptionX, y);
  cbPrinter = combo("cbPrinter", kControlX, y, kControlW);
  y += 28;
  // A label acting as a link: its clicks arrive through eventFilter as a left-button release and
  // open the system print dialog.
  spSkinLinkLabel1 = new QLabel(QStringLiteral("打印机属性"), Panel1);
  spSkinLinkLabel1->setObjectName(QStringLiteral("spSkinLinkLabel1"));
  spSkinLinkLabel1->setGeometry(kControlX, y, 100, 20);
  {
    QFont f = font();
    f.setUnderline(true);
    spSkinLinkLabel1->setFont(f);
    // Drawn in the palette's link colour (blue in the designed look), so that a dark skin gives it
    // a colour that stays readable.
    spSkinLinkLabel1->setForegroundRole(QPalette::Link);
  }
  spSkinLinkLabel1->setCursor(Qt::PointingHandCursor);
  spSkinLinkLabel1->installEventFilter(this);
  y += 26;
  caption(QStringLiteral("取码方式："), kCaptionX, y);
  cbGetCodeMode = combo("cbGetCodeMode", kControlX, y, kControlW);
  // Index 1 makes PrintAfterRead and ReprintLabel take the short serial instead of the full ASN; a
  // negative index adds a warning to the note.
  cbGetCodeMode->addItems({QStringLiteral("ASN全部17位"), QStringLiteral("ASN前11位+倒数第2位")});
  y += 30;
  caption(QStringLiteral("打印内容："), kCaptionX, y);
  edText = edit("edText", QStringLiteral("ABCDEF0123456789"), kControlX, y, kControlW);
  y += 30;
  caption(QStringLiteral("旋转角度："), kCaptionX, y);
  cbRotate = combo("cbRotate", kControlX, y, kControlW);
  // The index is stored as LabelSettings::rotateIndex; -1 (nothing selected) is what BuildControls
  // leaves.
  cbRotate->addItems({QStringLiteral("0度(左上角)"), QStringLiteral("90度(左下角)"),
                      QStringLiteral("180度(右下角)"), QStringLiteral("270度(右上角)")});
  y += 32;
  rule(y);
  y += 8;
  cbPrintBarcode = check("cbPrintBarcode", QStringLiteral("打印条码"), kCaptionX, y);
  cbDotAligned = check("cbDotAligned", QStringLiteral("条码按打印机点对齐"), kSecondCaptionX + 24, y);
  cbDotAligned->setToolTip(
      QStringLiteral("每个条码模块占相同的整数个打印机点，条码长度不超过设定宽度；"
                     "低分辨率打印机上条码更易扫描"));
  y += 28;
  caption(QStringLiteral("左边距(mm)："), kCaptionX, y);
  edBarcodeLeftMargin = edit("edBarcodeLeftMargin", QStringLiteral("1.7"), kControlX, y, kHalfFieldW);
  caption(QStringLiteral("上边距(mm)："), kSecondCaptionX, y);
  edBarcodeTopMargin = edit("edBarcodeTopMargin", QStringLiteral("4.2"), kSecondControlX, y, kSecondFieldW);
  y += 30;
  caption(QStringLiteral("高度(mm)："), kCaptionX, y);
  edBarcodeHeight = edit("edBarcodeHeight", QStringLiteral("5.2"), kControlX, y, kHalfFieldW);
  caption(QStringLiteral("宽度(mm)："), kSecondCaptionX, y);
  edBarcodeWidth = edit("edBarcodeWidth", QStringLiteral("41"), kSecondControlX, y, kSecondFieldW);
  y += 32;
  rule(y);
  y += 8;
  cbPrintText = check("cbPrintText", QStringLiteral("打印字符"), kCaptionX, y);
  y += 28;
  caption(QStringLiteral("左边距(mm)："), kCaptionX, y);
  edTextLeftMargin = edit("edTextLeftMargin", QStringLiteral("6.2"), kControlX, y, kHalfFieldW);
  caption(QStringLiteral("上边距(mm)："), kSecondCaptionX, y);
  edTextTopMargin = edit("edTextTopMargin", QStringLiteral("10.3"), kSecondControlX, y, kSecondFieldW);
  y += 30;
  caption(QStringLiteral("字体："), kCaptionX, y);
  cbFontName = combo("cbFontName", kControlX, y, kControlW);
  y += 30;
  caption(QStringLiteral("高度(mm)："), kCaptionX, y);
  edFontHeight = edit("edFontHeight", QStringLiteral("2.0"), kControlX, y, kHalfFieldW);
  cbBold = check("cbBold", QStringLiteral("粗体"), kSecondCaptionX + 24, y, 80);
  y += 28;
  cbItalic = check("cbItalic", QStringLiteral("斜体"), kControlX, y, 80);
  cbUnderline = check("cbUnderline", QStringLiteral("下划线"), kSecondCaptionX + 24, y, 80);
  y += 32;
  rule(y);
  y += 8;
  cbPrintDifferent = check("cbPrintDifferent", QStringLiteral("条码不同才打印"), kCaptionX, y);
  // Stored with the settings only; it has no effect and is not shown.
  cbPrintPass = check("cbPrintPass", QStringLiteral("测试结果OK才打印"), kSecondCaptionX + 24, y);
  cbPrintPass->setVisible(false);
  y += 40;
  // y is captured by value here, so all three buttons sit on this row. They are not auto-default,
  // so none of them becomes the dialog's default button, which Enter would press.
  const auto button = [this, y](const char *name, const QString &text, int x) {
    auto *b = new QPushButton(text, Panel1);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(x, y, 110, 30);
    b->setAutoDefault(false);
    return b;
  };
  spSkinButton2 = button("spSkinButton2", QStringLiteral("打开模板"), kCaptionX);
  // The buttons sit at x 12, 133 and 254, each 110 wide with an 11 px gap; the last one ends at
  // 364.
  spSkinButton1 = button("spSkinButton1", QStringLiteral("打印"), kCaptionX + 121);
  spSkinButton3 = button("spSkinButton3", QStringLiteral("模板另存为"), kCaptionX + 242);
  y += 46;
  cbHighQuality = check("cbHighQuality", QStringLiteral("高品质预览图像"), kCaptionX, y);
  cbVerifyBarcode = check("cbVerifyBarcode", QStringLiteral("打印前校验条码"), kSecondCaptionX + 24, y);
  cbVerifyBarcode->setToolTip(QStringLiteral("按打印机分辨率生成标签并识读条码，识读不出时不打印"));
  y += 28;
  rule(y);
  y += 8;
  // The calibration of the current printer: the whole label moved on its page.
  const auto offsetBox = [this](const char *name, int x, int y, int w) {
    auto *box = new QDoubleSpinBox(Panel1);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(x, y, w, kRowH);
    box->setLocale(QLocale::c());
    box->setRange(-kMaxOffsetTenthsMm / 10.0, kMaxOffsetTenthsMm / 10.0);
    box->setDecimals(1);
    box->setSingleStep(0.1);
    return box;
  };
  caption(QStringLiteral("X偏移(mm)："), kCaptionX, y);
  seOffsetX = offsetBox("seOffsetX", kControlX, y, kHalfFieldW);
  caption(QStringLiteral("Y偏移(mm)："), kSecondCaptionX, y);
  seOffsetY = offsetBox("seOffsetY", kSecondControlX, y, kSecondFieldW);

  // The paint box fills Panel2 above two lines about the label as printed (bar code, width, what
  // will go wrong) and one line telling the outcome of the last "打印".
  pbPrintPreview = new QWidget(Panel2);
  pbPrintPreview->setObjectName(QStringLiteral("pbPrintPreview"));
  // The preview takes 587 − 74 = 513 px, leaving the bottom 74 px for the two text lines.
  pbPrintPreview->setGeometry(0, 0, Panel2->width(), Panel2->height() - 74);
  pbPrintPreview->installEventFilter(this);
  lbReadability = new QLabel(Panel2);
  lbReadability->setObjectName(QStringLiteral("lbReadability"));
  // The note sits at y 515 with a height of 42 (two wrapped lines); the result line follows at 561
  // with a height of 22, ending 4 px above the bottom.
  lbReadability->setGeometry(8, Panel2->height() - 72, Panel2->width() - 16, 42);
  lbReadability->setTextFormat(Qt::RichText);
  lbReadability->setWordWrap(true);
  lbReadability->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Watched only for palette and style changes, so the warning colour is recomputed when the skin
  // changes.
  lbReadability->installEventFilter(this);
  lbPrintResult = new QLabel(Panel2);
  lbPrintResult->setObjectName(QStringLiteral("lbPrintResult"));
  lbPrintResult->setGeometry(8, Panel2->height() - 26, Panel2->width() - 16, 22);
  lbPrintResult->setTextFormat(Qt::RichText);

  // Change handlers: every setting refreshes the preview.
  connect(cbPrinter, &QComboBox::activated, this, &TfmPrintPreview::cbPrinterClick);
  for (QComboBox *box : {cbGetCodeMode, cbRotate, cbFontName})
    connect(box, &QComboBox::currentIndexChanged, this, &TfmPrintPreview::seTopChange);
  for (QLineEdit *line : {edText, edTextLeftMargin, edTextTopMargin, edFontHeight})
    connect(line, &QLineEdit::textChanged, this, &TfmPrintPreview::seTopChange);
  // Bar code geometry and dot alignment go through edBarcodeLeftMarginChange, which currently does
  // the same as seTopChange.
  for (QLineEdit *line : {edBarcodeLeftMargin, edBarcodeTopMargin, edBarcodeHeight, edBarcodeWidth})
    connect(line, &QLineEdit::textChanged, this, &TfmPrintPreview::edBarcodeLeftMarginChange);
  for (QCheckBox *box : {cbPrintBarcode, cbPrintText, cbBold, cbItalic, cbUnderline, cbPrintPass,
                         cbPrintDifferent, cbHighQuality})
    connect(box, &QCheckBox::toggled, this, &TfmPrintPreview::seTopChange);
  connect(cbDotAligned, &QCheckBox::toggled, this, &TfmPrintPreview::edBarcodeLeftMarginChange);
  connect(cbVerifyBarcode, &QCheckBox::toggled, this, &TfmPrintPreview::seTopChange);
  for (QDoubleSpinBox *box : {seOffsetX, seOffsetY})
    connect(box, &QDoubleSpinBox::valueChanged, this, &TfmPrintPreview::seOffsetChange);
  connect(spSkinButton1, &QPushButton::clicked, this, &TfmPrintPreview::spSkinButton1Click);
  connect(spSkinButton2, &QPushButton::clicked, this, &TfmPrintPreview::spSkinButton2Click);
  connect(spSkinButton3, &QPushButton::clicked, this, &TfmPrintPreview::spSkinButton3Click);

  // A single-shot timer that each new invalid text restarts, so the message appears only after
  // typing pauses for kInvalidTextPauseMs.
  invalidTextTimer_ = new QTimer(this);
  invalidTextTimer_->setSingleShot(true);
  invalidTextTimer_->setInterval(kInvalidTextPauseMs);
  connect(invalidTextTimer_, &QTimer::timeout, this, &TfmPrintPreview::ShowInvalidTextMessage);
  // Watched for focus-out, which shows a pending invalid-text message without waiting for the
  // timer.
  edText->installEventFilter(this);

  // Initial values until the settings are loaded: no rotation (a blank label), nothing ticked.
  cbGetCodeMode->setCurrentIndex(0);
  cbRotate->setCurrentIndex(-1);
}

// Fonts come first so ApplySettings can find the saved font, and printers before the settings so
// the saved printer can be selected. Quality is loaded before the settings, so the
// ShowPrinterOffset inside ApplySettings shows the loaded offsets of the saved printer.
void TfmPrintPreview::FormCreate() {
  {
    // Blocked so that filling and selecting fonts triggers no refresh for each item.
    const QSignalBlocker block(cbFontName);
    cbFontName->clear();
    cbFontName->addItems(InstalledFontFamilies());
    cbFontName->setCurrentIndex(cbFontName->count() > 0 ? 0 : -1);
  }
  FillPrinterList();
  LoadLabelQuality(optionsPath_);
  LoadPrintSettings(optionsPath_);
}

// Rebuilds the combo from printer_ and selects printer_'s current index, with the combo's signals
// blocked during the refill.
void TfmPrintPreview::FillPrinterList() {
  const QSignalBlocker block(cbPrinter);
  cbPrinter->clear();
  cbPrinter->addItems(printer_->PrinterNames());
  cbPrinter->setCurrentIndex(printer_->CurrentIndex());
}

// The complete saved state: printer name, code mode, label settings and the two print conditions.
PrintSettings TfmPrintPreview::CurrentSettings() const {
  PrintSettings s;
  s.printer = cbPrinter->currentText();
  s.getCodeMode = cbGetCodeMode->currentIndex();
  s.label = CurrentLabelSettings();
  s.printPass = cbPrintPass->isChecked();
  s.printDifferent = cbPrintDifferent->isChecked();
  return s;
}

LabelSettings TfmPrintPreview::CurrentLabelSettings() const {
  LabelSettings l;
  // The text and the numeric fields are kept in GBK; a character GBK cannot hold does not survive,
  // which TextFitsGbk detects.
  l.text = ToGbk(edText->text());
  l.printBarcode = cbPrintBarcode->isChecked();
  l.barcodeLeftMargin = ToGbk(edBarcodeLeftMargin->text());
  l.barcodeTopMargin = ToGbk(edBarcodeTopMargin->text());
  l.barcodeWidth = ToGbk(edBarcodeWidth->text());
  l.barcodeHeight = ToGbk(edBarcodeHeight->text());
  l.printText = cbPrintText->isChecked();
  l.textLeftMargin = ToGbk(edTextLeftMargin->text());
  l.textTopMargin = ToGbk(edTextTopMargin->text());
  l.fontName = cbFontName->currentText();
  l.fontHeight = ToGbk(edFontHeight->text());
  l.bold = cbBold->isChecked();
  l.italic = cbItalic->isChecked();
  l.underline = cbUnderline->isChecked();
  l.rotateIndex = cbRotate->currentIndex();
  return l;
}

// True only when converting to GBK and back returns the same text, meaning every character has a
// GBK form.
bool TfmPrintPreview::TextFitsGbk() const {
  const QString text = edText->text();
  return FromGbk(ToGbk(text)) == text;
}

// The two check boxes are the live values; everything else, such as the per-printer offsets, comes
// from quality_.
LabelQuality TfmPrintPreview::CurrentQuality() const {
  LabelQuality q = quality_;
  q.dotAligned = cbDotAligned->isChecked();
  q.verifyBeforePrint = cbVerifyBarcode->isChecked();
  return q;
}

LabelOutput TfmPrintPreview::CurrentLabelOutput() const {
  // The output options that apply to the current printer's name, offsets included.
  return CurrentQuality().OutputFor(CurrentPrinterName());
}

QString TfmPrintPreview::CurrentPrinterName() const {
  // QStringList::value returns an empty name for -1 or any index outside the list.
  return printer_->PrinterNames().value(printer_->CurrentIndex());
}

// Shows the saved offsets of the current printer. The boxes' signals are blocked so that setting
// them does not run seOffsetChange and write the same values back; with no printer name they are
// disabled.
void TfmPrintPreview::ShowPrinterOffset() {
  const QString name = CurrentPrinterName();
  const PrinterOffset offset = quality_.OffsetFor(name);
  for (QDoubleSpinBox *box : {seOffsetX, seOffsetY}) {
    const QSignalBlocker block(box);
    box->setEnabled(!name.isEmpty());
    box->setValue((box == seOffsetX ? offset.xTenthsMm : offset.yTenthsMm) / 10.0);
    box->setToolTip(name.isEmpty() ? QString()
                                   : QStringLiteral("打印机“%1”的校准：整张标签向右（X）、向下（Y）"
                                                    "移动的毫米数，按打印机分别保存")
                                         .arg(name));
  }
}

void TfmPrintPreview::seOffsetChange() {
  // Stored in tenths of a millimetre under the current printer's name, then the note and preview
  // are refreshed.
  quality_.SetOffset(CurrentPrinterName(), {Tenths(*seOffsetX), Tenths(*seOffsetY)});
  edBarcodeLeftMarginChange();
}

// Puts a settings record into the controls. Setting them fires their change handlers, and callers
// run seTopChange again afterwards.
void TfmPrintPreview::ApplySettings(const PrintSettings &s) {
  // The printer named in the settings becomes current when it is installed (letter case
  // ignored); otherwise the current printer stays.
  const QStringList printers = printer_->PrinterNames();
  int found = -1;
  for (int i = 0; i < printers.size(); ++i) {
    if (printers[i].compare(s.printer, Qt::CaseInsensitive) == 0) {
      found = i;
      break;
    }
  }
  if (found >= 0) printer_->SetCurrentIndex(found);
  // The combo is resynced even when the name was not found, so it always shows printer_'s current
  // printer.
  cbPrinter->setCurrentIndex(printer_->CurrentIndex());
  ShowPrinterOffset();

  const LabelSettings &l = s.label;
  cbGetCodeMode->setCurrentIndex(s.getCodeMode);  // an index outside the list selects nothing
  edText->setText(FromGbk(l.text));
  cbRotate->setCurrentIndex(l.rotateIndex);
  cbPrintBarcode->setChecked(l.printBarcode);
  edBarcodeLeftMargin->setText(FromGbk(l.barcodeLeftMargin));
  edBarcodeTopMargin->setText(FromGbk(l.barcodeTopMargin));
  edBarcodeHeight->setText(FromGbk(l.barcodeHeight));
  edBarcodeWidth->setText(FromGbk(l.barcodeWidth));
  cbPrintText->setChecked(l.printText);
  edTextLeftMargin->setText(FromGbk(l.textLeftMargin));
  edTextTopMargin->setText(FromGbk(l.textTopMargin));
  // ResolveListEntry maps the saved name onto one of the installed font names; findText then needs
  // an exact, case-sensitive match, and -1 leaves no font selected.
  cbFontName->setCurrentIndex(cbFontName->findText(ResolveListEntry(l.fontName, ComboItems(*cbFontName)),
                                                   Qt::MatchExactly | Qt::MatchCaseSensitive));
  edFontHeight->setText(FromGbk(l.fontHeight));
  cbBold->setChecked(l.bold);
  cbItalic->setChecked(l.italic);
  cbUnderline->setChecked(l.underline);
  cbPrintPass->setChecked(s.printPass);
  cbPrintDifferent->setChecked(s.printDifferent);
}

void TfmPrintPreview::LoadPrintSettings(const std::string &path) {
  try {
    ApplySettings(qm::LoadPrintSettings(path));
  } catch (...) {
    // A failed load leaves the controls not yet set as they were; nothing is reported.
  }
  // Runs whether or not the load succeeded, so the note and preview match the controls.
  seTopChange();
}

void TfmPrintPreview::SavePrintSettings(const std::string &path) {
  try {
    qm::SavePrintSettings(path, CurrentSettings());
  } catch (...) {
    // Saving is best effort: the dialog closes whatever happens.
  }
}

void TfmPrintPreview::LoadLabelQuality(const std::string &path) {
  try {
    const LabelQuality q = qm::LoadLabelQuality(path);
    quality_ = q;
    // Blocked so that loading the two boxes does not trigger refreshes; one seTopChange follows
    // below.
    const QSignalBlocker blockAligned(cbDotAligned), blockVerify(cbVerifyBarcode);
    cbDotAligned->setChecked(q.dotAligned);
    cbVerifyBarcode->setChecked(q.verifyBeforePrint);
  } catch (...) {
    // As with the print settings: a failed load changes nothing and reports nothing.
  }
  // Runs even after a failed load, so the offset boxes always show what quality_ holds for the
  // current printer.
  ShowPrinterOffset();
  seTopChange();
}

// The file is rewritten only when the serialized INI differs after writing the quality keys, so an
// unchanged quality leaves Options.ini untouched.
void TfmPrintPreview::SaveLabelQuality(const std::string &path) {
  try {
    IniFile ini(path);
    const std::string before = ini.Serialize();
    WriteLabelQuality(ini, CurrentQuality());
    if (ini.Serialize() != before) ini.Save();
  } catch (...) {
    // Best effort, like the print settings.
  }
}

// Every way the dialog ends passes through done, so both setting groups are saved to the options
// file before it closes.
void TfmPrintPreview::done(int result) {
  SavePrintSettings(optionsPath_);
  SaveLabelQuality(optionsPath_);
  QDialog::done(result);
}

bool TfmPrintPreview::eventFilter(QObject *watched, QEvent *event) {
  // The preview widget has no paint code of its own; its paint event is handled here and consumed.
  if (watched == pbPrintPreview && event->type() == QEvent::Paint) {
    pbPrintPreviewPaint();
    return true;
  }
  if (watched == edText && event->type() == QEvent::FocusOut && pendingInvalidText_) {
    // Leaving the field ends the typing: the message is due now (not inside the focus change).
    invalidTextTimer_->stop();
    // The zero-delay timer shows the message after the focus change has finished, not inside the
    // focus-out event.
    QTimer::singleShot(0, this, &TfmPrintPreview::ShowInvalidTextMessage);
  }
  // A new skin (palette or style sheet): the warning colour follows at once. The note's own
  // change is watched, since the dialog hears of a new palette before its children have it.
  if (watched == lbReadability &&
      (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange))
    ShowNotes();
  if (watched == spSkinLinkLabel1 && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
    spSkinLinkLabel1Click();
    return true;
  }
  // Everything else, including focus-out after the message is scheduled, continues normally.
  return QDialog::eventFilter(watched, event);
}

// The central refresh: recomputes the note text now, while the preview is only marked for
// repainting.
void TfmPrintPreview::seTopChange() {
  UpdateReadabilityNote();
  // A scheduled repaint: Qt coalesces the refreshes of a burst of changes into one paint.
  pbPrintPreview->update();
}

void TfmPrintPreview::edBarcodeLeftMarginChange() {
  seTopChange();
}

// If printer_ refuses the chosen index, the combo goes back to printer_'s current printer with its
// signals blocked; either way the offsets and preview follow the current printer.
void TfmPrintPreview::cbPrinterClick() {
  if (!printer_->SetCurrentIndex(cbPrinter->currentIndex())) {
    const QSignalBlocker block(cbPrinter);
    cbPrinter->setCurrentIndex(printer_->CurrentIndex());
  }
  ShowPrinterOffset();
  seTopChange();
}

void TfmPrintPreview::spSkinLinkLabel1Click() {
  if (!printer_->ShowPrintDialog(this)) return;
  // The combo is refilled only when the list of names changed, for example after a printer was
  // added.
  if (printer_->PrinterNames() != ComboItems(*cbPrinter)) FillPrinterList();
  {
    const QSignalBlocker block(cbPrinter);
    cbPrinter->setCurrentIndex(printer_->CurrentIndex());
  }
  ShowPrinterOffset();
  // The dialog may have changed the page without changing its printer.
  preview_.Invalidate();
  seTopChange();
}

PrintResult TfmPrintPreview::PrintLabel(ReadBack readBack) {
  return PrintLabel(CurrentLabelSettings(), TextFitsGbk(), readBack);
}

// Checks in a fixed order, each ending the attempt: a page (kNoPrinter), encodable content
// (kRejected), a readable bar code when verification is on (kUnreadable), and then the job itself
// (kFailed when PrintPage reports a problem).
PrintResult TfmPrintPreview::PrintLabel(const LabelSettings &settings, bool textFitsGbk, ReadBack readBack) {
  using Status = PrintResult::Status;
  const LabelOutput output = CurrentLabelOutput();
  const std::optional<PrinterPage> page = printer_->CurrentPage();
  if (!page) {
    // Tells "no printer at all" apart from "a printer whose page size or resolution is
    // unavailable".
    const bool none = printer_->PrinterNames().isEmpty() || printer_->CurrentIndex() < 0;
    return {Status::kNoPrinter,
            none ? QStringLiteral("未安装打印机，标签未打印")
                 : QStringLiteral("无法取得打印机的纸张大小，标签未打印"),
            {}};
  }
  // The encoder runs before the job starts: a started CUPS job is printed even when aborted.
  try {
    // Text that does not fit GBK is reported like an encoder error; only Code128Error is caught
    // here, and any other exception leaves this function.
    if (!textFitsGbk) throw Code128Error();
    CheckLabel(settings);
  } catch (const Code128Error &) {
    return {Status::kRejected,
            QStringLiteral("条码内容无效（%1），标签未打印").arg(QString::fromUtf8(kCode128ErrorUtf8)),
            {}};
  }
  // The wait cursor lasts until the function returns, covering the read-back and the job.
  const WaitCursor cursor;
  // The label as this printer will get it, read back before the job starts.
  if (readBack == ReadBack::kAsSet && cbVerifyBarcode->isChecked()) {
    const BarcodeReadBack check =
        ReadBackBarcode(settings, page->widthPx, page->heightPx, PageMillimetres(page->widthPx, page->dpiX),
                        PageMillimetres(page->heightPx, page->dpiY), output);
    if (check.Unreadable()) {
      const QString hint = UnreadableHint(settings, output, *page);
      return {Status::kUnreadable, QStringLiteral("条码无法识读，未打印（%1）").arg(hint), hint};
    }
  }
  const QString problem = printer_->PrintPage(
      QString::fromLatin1(kDocumentName), [&settings, &output](QPainter &painter, const PrinterPage &p) {
        DrawLabel(settings, painter, p.widthPx, p.heightPx, PageMillimetres(p.widthPx, p.dpiX),
                  PageMillimetres(p.heightPx, p.dpiY), output);
      });
  if (!problem.isEmpty()) return {Status::kFailed, problem + QStringLiteral("，标签未打印"), {}};
  // Counts only pages that reached the spooler.
  ++labelsPrinted_;
  return {};
}

// Returns an empty text when the label was printed; otherwise the reason it was not.
QString TfmPrintPreview::ReprintLabel(const std::string &asnGbk, const std::string &shortSerialGbk) {
  // The label text of the dialog is the live one (the next read is compared with it): an earlier
  // read is printed with the current settings and its own text, and edText stays as it is.
  LabelSettings settings = CurrentLabelSettings();
  settings.text = cbGetCodeMode->currentIndex() == 1 ? shortSerialGbk : asnGbk;
  // The GBK text passed in needs no round-trip check, so textFitsGbk is given as true;
  // verification follows the check box as for a normal print.
  return PrintLabel(settings, /*textFitsGbk=*/true, ReadBack::kAsSet).problem;
}

// If the bar code does not read back, the user is asked whether to print anyway, and a second
// attempt skips the read-back. A missing printer and a failed job also get a message box; rejected
// content and unreadable codes appear only in the result line.
void TfmPrintPreview::spSkinButton1Click() {
  PrintResult result = PrintLabel();
  if (result.status == PrintResult::Status::kUnreadable) {
    if (!MessageService::Instance().Question(
            this, QStringLiteral("条码无法识读（%1），打印出的标签很可能扫描不出。\n仍然打印吗？")
                      .arg(result.hint))) {
      ShowPrintResult(QStringLiteral("条码无法识读，未打印"), false);
      return;
    }
    result = PrintLabel(ReadBack::kSkip);
  }
  if (result.Printed()) {
    ShowPrintResult(QStringLiteral("已打印 1 张标签到“%1”").arg(CurrentPrinterName()), true);
    return;
  }
  ShowPrintResult(result.problem, false);
  if (result.status == PrintResult::Status::kNoPrinter || result.status == PrintResult::Status::kFailed)
    MessageService::Instance().Info(this, result.problem);
}

// Records the outcome with a clock time so that repeated prints can be told apart in the result
// line.
void TfmPrintPreview::ShowPrintResult(const QString &text, bool printed) {
  printResult_ = text;
  printResultOk_ = printed;
  printResultTime_ = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
  ShowNotes();
}

// Setting edText fires its change handler, so the preview follows the new read even when nothing
// is printed. Returns an empty text when autoPrint is off or the label printed, otherwise the
// reason.
QString TfmPrintPreview::PrintAfterRead(const std::string &asnGbk, const std::string &shortSerialGbk,
                                        bool autoPrint) {
  const QString previous = edText->text();
  edText->setText(FromGbk(cbGetCodeMode->currentIndex() == 1 ? shortSerialGbk : asnGbk));
  if (!autoPrint) return {};
  // The comparison uses the text as shown before and after the read, so the same code read twice
  // in a row prints once while "条码不同才打印" is ticked.
  if (cbPrintDifferent->isChecked() && edText->text() == previous)
    return QStringLiteral("标签“%1”与上一张相同，未打印（已勾选“条码不同才打印”）").arg(edText->text());
  return PrintLabel().problem;
}

void TfmPrintPreview::spSkinButton2Click() {
  const FileDialogOptions options{QString(), QString::fromLatin1(kTemplateFilter),
                                  QString::fromLatin1(kTemplateSuffix), false};
  const QString path = FileDialogs::Instance().OpenFileName(this, options);
  if (path.isEmpty()) return;
  // A file that is no template leaves every setting as it is.
  PrintSettings settings;
  std::string reason;
  // The path goes to the file layer as UTF-8; a refused template leaves the controls unchanged and
  // names the file in native form in the message.
  if (!LoadUsablePrintTemplate(LocalPath(path), settings, reason)) {
    MessageService::Instance().Info(this, QString::fromStdString(TemplateRefusalText(
                                              QDir::toNativeSeparators(path).toStdString(), reason)));
    return;
  }
  ApplySettings(settings);
  seTopChange();
}

void TfmPrintPreview::spSkinButton3Click() {
  // No question before a file is replaced.
  const FileDialogOptions options{QString(), QString::fromLatin1(kTemplateFilter),
                                  QString::fromLatin1(kTemplateSuffix), false};
  const QString path = FileDialogs::Instance().SaveFileName(this, options);
  // Writes the current settings as a template; as with the options file, a failed write is not
  // reported.
  if (!path.isEmpty()) SavePrintSettings(LocalPath(path));
}

void TfmPrintPreview::pbPrintPreviewPaint() {
  QPainter painter(pbPrintPreview);
  RenderPreview(painter, pbPrintPreview->size());
}

// Paints the label for the current printer page into box, or a notice when there is no page. The
// frame comes from preview_ for the settings, page, box size, quality choice and output, and it
// also decides whether the text is reported as invalid.
void TfmPrintPreview::RenderPreview(QPainter &painter, QSize box) {
  const std::optional<PrinterPage> page = printer_->CurrentPage();
  if (!page) {
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRect(QPoint(0, 0), box), Qt::AlignCenter, QStringLiteral("未找到打印机，无法预览标签"));
    return;
  }
  const LabelSettings settings = CurrentLabelSettings();
  const LabelPreview::Frame &frame =
      preview_.Update(settings, *page, box, cbHighQuality->isChecked(), CurrentLabelOutput());
  if (frame.rejected || !TextFitsGbk()) {
    ReportInvalidText(settings.text);
  } else {
    // A valid text clears both memories, so an invalid text typed again later is reported again.
    reportedInvalidText_.reset();
    pendingInvalidText_.reset();
    invalidTextTimer_->stop();
  }
  PaintPreviewFrame(painter, frame);
}

void TfmPrintPreview::ReportInvalidText(const std::string &text) {
  // The same text already reported, or already waiting, is not scheduled again, so repaints of an
  // unchanged invalid text cause no new messages.
  if (reportedInvalidText_ == text || pendingInvalidText_ == text) return;
  // Every new text (a keystroke) starts the pause again. The timer also keeps the box out of the
  // paint event, since the box runs an event loop of its own.
  pendingInvalidText_ = text;
  invalidTextTimer_->start();
}

void TfmPrintPreview::ShowInvalidTextMessage() {
  invalidTextTimer_->stop();
  // messageShowing_ stops a second box from opening while the first one's event loop lets the
  // timer or a focus-out call this again.
  if (!pendingInvalidText_ || messageShowing_) return;
  reportedInvalidText_ = std::move(pendingInvalidText_);
  // A moved-from optional still holds a value, so it is reset explicitly to mark that nothing is
  // pending.
  pendingInvalidText_.reset();
  messageShowing_ = true;
  MessageService::Instance().Info(this, QString::fromUtf8(kCode128ErrorUtf8));
  messageShowing_ = false;
}

// Builds the note from the current page and settings: a plain fact line and a warning part, the
// warning alone when there is no page or the text does not fit GBK.
void TfmPrintPreview::UpdateReadabilityNote() {
  noteLine_.clear();
  noteWarning_.clear();
  const std::optional<PrinterPage> page = printer_->CurrentPage();
  if (!page) {
    noteWarning_ = QStringLiteral("未找到打印机");
  } else if (!TextFitsGbk()) {
    // A character GBK lacks would print as '?': the encoder's message, as the preview boxes it.
    noteWarning_ = QStringLiteral("条码内容无效：%1").arg(QString::fromUtf8(kCode128ErrorUtf8));
  } else {
    // The label as the print job puts it on this printer: facts about the bar code, and what
    // will go wrong (a field that is no number, a symbol that does not read back, parts off the
    // page).
    const LabelNote note = DescribeLabel(CurrentLabelSettings(), page->widthPx, page->heightPx,
                                         PageMillimetres(page->widthPx, page->dpiX),
                                         PageMillimetres(page->heightPx, page->dpiY), CurrentLabelOutput());
    std::vector<std::string> warnings = note.warnings;
    // A code mode with nothing selected is listed before the label's own warnings.
    if (cbGetCodeMode->currentIndex() < 0) warnings.insert(warnings.begin(), kInvalidCodeModeUtf8);
    noteLine_ = QString::fromStdString(note.line);
    noteWarning_ = QString::fromStdString(JoinNote(warnings));
  }
  ShowNotes();
}

QColor TfmPrintPreview::WarningColour() const {
  // The skin's own text colour turned to red, as light or dark as it must be to read well on the
  // skin's window: every skin gives its own, and a new skin gives a new one.
  const QPalette &p = lbReadability->palette();
  const QColor text = p.color(QPalette::WindowText);
  // Example: dark skin text (lightness below 0.5, a light window) gives a red of lightness 0.40,
  // and light text gives 0.72; WithContrast then adjusts it against the window colour to reach
  // kWarningContrast.
  const QColor red = QColor::fromHslF(0.0f, 0.85f, text.lightnessF() < 0.5f ? 0.40f : 0.72f);
  return WithContrast(red, {p.color(QPalette::Window)}, kWarningContrast);
}

// Both lines are HTML-escaped before the warning colour is wrapped around them, so '<' or '&' in a
// message cannot break the markup; the result line is coloured only when nothing was printed.
void TfmPrintPreview::ShowNotes() {
  const QString warningStyle = QStringLiteral("<span style=\"color:%1\">%2</span>");
  const QString colour = HexColour(WarningColour());
  QString html = noteLine_.toHtmlEscaped();
  if (!noteWarning_.isEmpty()) {
    // The full-width semicolon separates the fact line from the warning only when both are
    // present.
    if (!html.isEmpty()) html += QStringLiteral("；");
    html += warningStyle.arg(colour, noteWarning_.toHtmlEscaped());
  }
  lbReadability->setText(html);
  if (printResult_.isEmpty()) {
    lbPrintResult->clear();
  } else {
    const QString line = QStringLiteral("%1  %2").arg(printResultTime_, printResult_).toHtmlEscaped();
    lbPrintResult->setText(printResultOk_ ? line : warningStyle.arg(colour, line));
  }
}

}  // namespace qm

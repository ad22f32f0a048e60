/*
 * A fixed-size dialog lists every slot of a print layout block beside a panel that shows one
 * layout's fields, and lets the user reorder, insert, delete, import, export, edit and download
 * them. It works on its own copy of the block in block_, with the shown slot in selectedRow_.
 * Every list action changes block_ through the layout functions, then redraws the whole list with
 * FillLayoutList. In viewing mode the list and its buttons work and the panel is disabled; in
 * editing mode only the panel and its side buttons work. Typed values reach block_ only through
 * btnEditClick's commit, while single-layout files pass through editBuffer_.
 */
#include "layouts/ui/TfmSettings.h"

#include "platform/ui/DesignFont.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFontMetrics>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTableWidget>
#include <string>

#include "layouts/LayoutFiles.h"
#include "layouts/LayoutList.h"
#include "layouts/LayoutMessages.h"
#include "layouts/ui/GbkLengthValidator.h"
#include "platform/IniFile.h"
#include "platform/qt/QtGbk.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/MessageService.h"

namespace qm {

namespace {

// Client area of the fixed window in pixels; every control's position below is computed from these
// two values.
constexpr int kClientWidth = 962;
constexpr int kClientHeight = 687;

// Pairs of description and pattern separated by '|', handed to FileDialogs as they are; the
// suffixes below have no dot.
const char kSingleFileFilter[] = "QM-738打印文件(*.SPF738)|*.SPF738|All Files(*.*)|*.*";
const char kBatchFileFilter[] = "QM-738批量打印文件(*.BPF738)|*.BPF738|All Files(*.*)|*.*";
const char kSingleFileSuffix[] = "SPF738";
const char kBatchFileSuffix[] = "BPF738";

// The left side: a row of list buttons, the list, a row of batch and closing buttons.
constexpr int kLeftX = 8;
constexpr int kLeftButtonW = 76;
constexpr int kLeftButtonGap = 6;
// 4 * 76 + 3 * 6 = 322 pixels, so the list is exactly as wide as the four buttons above it and
// their gaps.
constexpr int kListWidth = 4 * kLeftButtonW + 3 * kLeftButtonGap;
constexpr int kListRowH = 18;

// Panel1 and the buttons beside it.
constexpr int kPanelX = kLeftX + kListWidth + 8;
constexpr int kSideButtonW = 104;
// kPanelX = 8 + 322 + 8 = 338, kSideButtonX = 962 - 8 - 104 = 850, and kPanelW = 850 - 8 - 338 =
// 504, so the panel fills the space between the list and the side buttons with 8-pixel gaps.
constexpr int kSideButtonX = kClientWidth - 8 - kSideButtonW;
constexpr int kPanelW = kSideButtonX - 8 - kPanelX;

// Panel1's grid: two caption/field pairs side by side, or one caption with a wide field.
constexpr int kCaptionW = 112;
constexpr int kFirstCaptionX = 8;
constexpr int kFirstFieldX = kFirstCaptionX + kCaptionW + 4;
constexpr int kSecondCaptionX = 252;
constexpr int kSecondFieldX = kSecondCaptionX + kCaptionW + 4;
constexpr int kFieldRight = kPanelW - 12;
// Worked: first fields start at 8 + 112 + 4 = 124 and second fields at 252 + 112 + 4 = 368.
// kFieldRight is 504 - 12 = 492, so the first field is 252 - 8 - 124 = 120 wide, the second 492 -
// 368 = 124 and a wide field 492 - 124 = 368.
constexpr int kFirstFieldW = kSecondCaptionX - 8 - kFirstFieldX;
constexpr int kSecondFieldW = kFieldRight - kSecondFieldX;
constexpr int kWideFieldW = kFieldRight - kFirstFieldX;
constexpr int kRowH = 24;

// The window's status line: right of the batch and closing buttons, under Panel1.
constexpr int kBottomY = kClientHeight - 8 - 30;
// kBottomY = 687 - 8 - 30 = 649 is the top of the bottom buttons; the status label starts at 338 +
// 4 = 342 and is 962 - 8 - 342 = 612 wide.
constexpr int kStatusX = kPanelX + 4;
constexpr int kStatusW = kClientWidth - 8 - kStatusX;

// Turns a fixed array of UTF-8 texts into combo items; the size is passed with the data because a
// string_view need not end in a null.
template <size_t N>
QStringList Items(const std::array<std::string_view, N> &items) {
  QStringList list;
  for (std::string_view item : items)
    list << QString::fromUtf8(item.data(), static_cast<qsizetype>(item.size()));
  return list;
}

// Factors 1 to kLayoutZoomItemCount as text, so item index i shows factor i + 1; an item count
// below 1 gives an empty list.
QStringList ZoomItems() {
  QStringList list;
  for (int factor = 1; factor <= kLayoutZoomItemCount; ++factor) list << QString::number(factor);
  return list;
}

// The file layer takes UTF-8 paths on every system (QFile::encodeName is the ANSI code page on
// Windows, which cannot hold most Chinese names).
std::string LocalPath(const QString &path) {
  return path.toUtf8().toStdString();
}

QString Native(const QString &path) {
  return QDir::toNativeSeparators(path);
}

// Replaces every %s in the format with the path in native separators; the format itself is read as
// Latin-1.
QString UnableToWrite(const QString &path) {
  QString text = QString::fromLatin1(kUnableToWriteFormat);
  return text.replace(QStringLiteral("%s"), QDir::toNativeSeparators(path));
}

// The memo's lines joined by CR LF, as the record keeps them; and back for the screen.
std::string MemoToRecord(const QString &text) {
  // Qt's plain text separates lines with a lone \n; each becomes CR LF before the GBK conversion,
  // so "a\nb" is stored as a, CR, LF, b.
  QString joined = text;
  joined.replace(u'\n', QStringLiteral("\r\n"));
  return ToGbk(joined);
}

QString MemoFromRecord(const std::string &gbk) {
  QString text = FromGbk(gbk);
  // CR LF pairs are replaced first and any lone CR after, so both kinds of line end give one break
  // each; the other order would turn each CR LF into two breaks.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(u'\r', u'\n');
  return text;
}

void SetComboIndex(QComboBox *box, int value) {
  // The index comes from ShownItemIndex, given the stored value and the number of items in this
  // box.
  box->setCurrentIndex(ShownItemIndex(value, box->count()));
}

}  // namespace

// The controls must all exist before FillLayoutList, which writes to the list and the fields and
// sets the mode.
TfmSettings::TfmSettings(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fmSettings"));
  setWindowTitle(QStringLiteral("打印版式"));
  // A fixed dialog border without title-bar buttons.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setFont(SongFont(12));
  setFixedSize(kClientWidth, kClientHeight);
  BuildControls();
  // Block and edit buffer start all zero; the list shows the thirty empty slots.
  FillLayoutList();
}

TfmSettings::~TfmSettings() = default;

// Creates every child widget with absolute geometry and connects the signals. Each widget has the
// dialog or Panel1 as its Qt parent, so it is deleted with the dialog.
void TfmSettings::BuildControls() {
  // Every button is 30 pixels high; with autoDefault off, a focused button never becomes the
  // dialog's default, so Enter in a field clicks nothing.
  const auto button = [this](QWidget *parent, const char *name, const QString &text, int x, int y, int w) {
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(x, y, w, 30);
    b->setAutoDefault(false);
    return b;
  };

  // Left side.
  const auto leftButtonX = [](int n) { return kLeftX + n * (kLeftButtonW + kLeftButtonGap); };
  // leftButtonX(n) = 8 + n * 82, which gives x = 8, 90, 172 and 254 for the four buttons; the
  // bottom row reuses the same positions.
  btnMoveUp = button(this, "btnMoveUp", QStringLiteral("上移"), leftButtonX(0), 8, kLeftButtonW);
  btnMoveDown = button(this, "btnMoveDown", QStringLiteral("下移"), leftButtonX(1), 8, kLeftButtonW);
  btnInsert = button(this, "btnInsert", QStringLiteral("插入"), leftButtonX(2), 8, kLeftButtonW);
  btnDelete = button(this, "btnDelete", QStringLiteral("删除"), leftButtonX(3), 8, kLeftButtonW);

  // One row per layout slot and three columns; the cells are created once below, and afterwards
  // only their texts change.
  ListView3 = new QTableWidget(static_cast<int>(kPrintLayoutCount), 3, this);
  ListView3->setObjectName(QStringLiteral("ListView3"));
  // The height is 687 - 46 - 50 = 591, from just under the top buttons to just over the bottom
  // ones.
  ListView3->setGeometry(kLeftX, 46, kListWidth, kClientHeight - 46 - 50);
  ListView3->setHorizontalHeaderLabels(
      {QStringLiteral("序号"), QStringLiteral("名称"), QStringLiteral("类型")});
  ListView3->verticalHeader()->setVisible(false);
  ListView3->verticalHeader()->setMinimumSectionSize(kListRowH);
  ListView3->verticalHeader()->setDefaultSectionSize(kListRowH);
  // With a fixed 18-pixel row height, the rows never grow with the font or the text.
  ListView3->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  ListView3->horizontalHeader()->setSectionsClickable(false);
  ListView3->horizontalHeader()->setHighlightSections(false);
  // The third column takes the rest of the width; it must not push the list into a scroll bar.
  ListView3->horizontalHeader()->setMinimumSectionSize(20);
  ListView3->horizontalHeader()->setDefaultSectionSize(60);
  ListView3->horizontalHeader()->setStretchLastSection(true);
  ListView3->setColumnWidth(0, 45);
  ListView3->setColumnWidth(1, 200);
  ListView3->setShowGrid(true);
  ListView3->setWordWrap(false);
  // One whole row at a time and never edited in place: the list only chooses which slot the panel
  // shows.
  ListView3->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView3->setSelectionMode(QAbstractItemView::SingleSelection);
  ListView3->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // With Tab navigation off, Tab leaves the list instead of moving between its cells.
  ListView3->setTabKeyNavigation(false);
  {
    // The selected row stays marked when the list does not have the focus.
    QPalette p = ListView3->palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText,
               p.color(QPalette::Active, QPalette::HighlightedText));
    ListView3->setPalette(p);
  }
  // Every cell gets an item now, because SetRowTexts calls item(row, column) and uses the result
  // directly. The flags leave out ItemIsEditable.
  for (int row = 0; row < static_cast<int>(kPrintLayoutCount); ++row) {
    for (int column = 0; column < 3; ++column) {
      auto *item = new QTableWidgetItem;
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      ListView3->setItem(row, column, item);
    }
  }

  btnExport = button(this, "btnExport", QStringLiteral("批量导出"), leftButtonX(0), kBottomY, kLeftButtonW);
  btnImport = button(this, "btnImport", QStringLiteral("批量导入"), leftButtonX(1), kBottomY, kLeftButtonW);
  btnOk = button(this, "btnOk", QStringLiteral("下载到设备"), leftButtonX(2), kBottomY, kLeftButtonW);
  btnCancel = button(this, "btnCancel", QStringLiteral("放弃"), leftButtonX(3), kBottomY, kLeftButtonW);

  // What the last file action did, or why a typed character was refused.
  lbStatus = new QLabel(this);
  lbStatus->setObjectName(QStringLiteral("lbStatus"));
  lbStatus->setGeometry(kStatusX, kBottomY, kStatusW, 30);
  lbStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  // Right side: the fields of one layout.
  auto *panel = new QFrame(this);
  panel->setObjectName(QStringLiteral("Panel1"));
  panel->setFrameShape(QFrame::StyledPanel);
  // The panel runs from y 8 down to 6 pixels above the bottom buttons, 649 - 6 - 8 = 635 high; the
  // memo's height below depends on this geometry.
  panel->setGeometry(kPanelX, 8, kPanelW, kBottomY - 6 - 8);
  // While viewing the panel is disabled, yet its values are what the user reads: they keep the
  // skin's normal text colours (taken from the palette whenever the skin changes).
  panel->setStyleSheet(QStringLiteral(
      "QLabel:disabled, QCheckBox:disabled { color: palette(window-text); }"
      "QLineEdit:disabled, QComboBox:disabled, QAbstractSpinBox:disabled { color: palette(text); }"));
  // Panel1 must be set before the lambdas below run, because they all parent their widgets to it.
  Panel1 = panel;

  const auto caption = [this](const QString &text, int x, int y) {
    auto *label = new QLabel(text, Panel1);
    label->setGeometry(x, y, kCaptionW, kRowH);
    // Right-aligned so each caption's colon sits against its field.
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
  };
  const auto edit = [this](const char *name, int x, int y, int w) {
    auto *line = new QLineEdit(Panel1);
    line->setObjectName(QString::fromLatin1(name));
    line->setGeometry(x, y, w, kRowH);
    return line;
  };
  const auto combo = [this](const char *name, const QStringList &items, int x, int y, int w) {
    auto *box = new QComboBox(Panel1);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(x, y, w, kRowH);
    box->addItems(items);
    // The drop-down shows up to 13 items before it scrolls.
    box->setMaxVisibleItems(13);
    return box;
  };
  const auto check = [this](const char *name, const QString &text, int y) {
    auto *box = new QCheckBox(text, Panel1);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(kFirstCaptionX + 8, y, 150, kRowH);
    return box;
  };
  const auto rule = [this](int y) {
    auto *line = new QFrame(Panel1);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(kFirstCaptionX, y, kFieldRight - kFirstCaptionX, 2);
  };

  // y walks down the panel: 34 pixels between rows, 38 before a rule, and 10 or 12 after it.
  int y = 14;
  caption(QStringLiteral("版式名称："), kFirstCaptionX, y);
  edName = edit("edName", kFirstFieldX, y, kWideFieldW);
  // setMaxLength counts characters, while the GBK validator counts bytes, so a name with Chinese
  // characters stops at half as many characters.
  edName->setMaxLength(static_cast<int>(kLayoutNameMax));
  LimitToGbkBytes(edName, kLayoutNameMax, QStringLiteral("版式名称"));
  y += 34;
  caption(QStringLiteral("打印机型号："), kFirstCaptionX, y);
  cbPrinter = combo("cbPrinter", Items(kLayoutPrinterItems), kFirstFieldX, y, kWideFieldW);
  y += 34;
  caption(QStringLiteral("取码方式："), kFirstCaptionX, y);
  cbGetCodeMode = combo("cbGetCodeMode", Items(kLayoutGetCodeModeItems), kFirstFieldX, y, kWideFieldW);
  y += 38;
  rule(y);

  y += 10;
  cbPrintBarcode = check("cbPrintBarcode", QStringLiteral("打印条码"), y);
  y += 32;
  caption(QStringLiteral("左边距(mm)："), kFirstCaptionX, y);
  edBarcodeLeftMargin = edit("edBarcodeLeftMargin", kFirstFieldX, y, kFirstFieldW);
  caption(QStringLiteral("上边距(mm)："), kSecondCaptionX, y);
  edBarcodeTopMargin = edit("edBarcodeTopMargin", kSecondFieldX, y, kSecondFieldW);
  y += 34;
  caption(QStringLiteral("高度(mm)："), kFirstCaptionX, y);
  edBarcodeHeight = edit("edBarcodeHeight", kFirstFieldX, y, kFirstFieldW);
  caption(QStringLiteral("旋转角度："), kSecondCaptionX, y);
  cbBarcodeRotation =
      combo("cbBarcodeRotation", Items(kLayoutRotationItems), kSecondFieldX, y, kSecondFieldW);
  y += 34;
  caption(QStringLiteral("窄条码的宽度(点)："), kFirstCaptionX, y);
  edBarcodeNarrowDot = edit("edBarcodeNarrowDot", kFirstFieldX, y, kFirstFieldW);
  caption(QStringLiteral("宽条码的宽度(点)："), kSecondCaptionX, y);
  edBarcodeWideDot = edit("edBarcodeWideDot", kSecondFieldX, y, kSecondFieldW);
  y += 38;
  rule(y);

  y += 10;
  cbPrintString = check("cbPrintString", QStringLiteral("打印字符"), y);
  y += 32;
  caption(QStringLiteral("左边距(mm)："), kFirstCaptionX, y);
  edStringLeftMargin = edit("edStringLeftMargin", kFirstFieldX, y, kFirstFieldW);
  caption(QStringLiteral("上边距(mm)："), kSecondCaptionX, y);
  edStringTopMargin = edit("edStringTopMargin", kSecondFieldX, y, kSecondFieldW);
  y += 34;
  caption(QStringLiteral("字体："), kFirstCaptionX, y);
  cbStringFont = combo("cbStringFont", Items(kLayoutFontItems), kFirstFieldX, y, kFirstFieldW);
  caption(QStringLiteral("旋转角度："), kSecondCaptionX, y);
  cbStringRotation = combo("cbStringRotation", Items(kLayoutRotationItems), kSecondFieldX, y, kSecondFieldW);
  y += 34;
  caption(QStringLiteral("下载字体名称："), kFirstCaptionX, y);
  edStringFontName = edit("edStringFontName", kFirstFieldX, y, kWideFieldW);
  LimitToGbkBytes(edStringFontName, kLayoutFontNameMax, QStringLiteral("下载字体名称"));
  y += 34;
  caption(QStringLiteral("水平放大系数："), kFirstCaptionX, y);
  cbHorizontalZoomIn = combo("cbHorizontalZoomIn", ZoomItems(), kFirstFieldX, y, kFirstFieldW);
  caption(QStringLiteral("垂直放大系数："), kSecondCaptionX, y);
  cbVerticalZoomIn = combo("cbVerticalZoomIn", ZoomItems(), kSecondFieldX, y, kSecondFieldW);
  y += 38;
  rule(y);

  y += 12;
  caption(QStringLiteral("备注："), kFirstCaptionX, y);
  memoMemo = new QPlainTextEdit(Panel1);
  memoMemo->setObjectName(QStringLiteral("memoMemo"));
  // Tab moves the focus on instead of typing a tab character into the memo.
  memoMemo->setTabChangesFocus(true);
  // commY = panel height - 12 - 24 puts the communication label at the panel's bottom; the memo
  // fills the space from its caption down to 14 pixels above that label.
  const int commY = Panel1->height() - 12 - kRowH;
  memoMemo->setGeometry(kFirstFieldX, y, kWideFieldW, commY - 14 - y);

  lbCommParams = new QLabel(QStringLiteral("通信参数：9600,N,8,1"), Panel1);
  lbCommParams->setObjectName(QStringLiteral("lbCommParams"));
  lbCommParams->setGeometry(kFirstFieldX, commY, kWideFieldW, kRowH);

  // Beside the panel.
  btnEdit = button(this, "btnEdit", QStringLiteral("更改"), kSideButtonX, 8, kSideButtonW);
  // Edit and cancel-edit sit at the top, with Open and Save As below after a larger gap;
  // SetEditMode decides which of them are visible.
  CancelEdit = button(this, "CancelEdit", QStringLiteral("取消更改"), kSideButtonX, 46, kSideButtonW);
  btnOpen = button(this, "btnOpen", QStringLiteral("打开"), kSideButtonX, 96, kSideButtonW);
  btnSave = button(this, "btnSave", QStringLiteral("另存为"), kSideButtonX, 134, kSideButtonW);

  connect(btnMoveUp, &QPushButton::clicked, this, &TfmSettings::btnMoveUpClick);
  connect(btnMoveDown, &QPushButton::clicked, this, &TfmSettings::btnMoveDownClick);
  connect(btnInsert, &QPushButton::clicked, this, &TfmSettings::btnInsertClick);
  connect(btnDelete, &QPushButton::clicked, this, &TfmSettings::btnDeleteClick);
  // itemSelectionChanged also fires for the program's own selectRow calls; SelectRow's selecting_
  // flag lets ListView3Click ignore those.
  connect(ListView3, &QTableWidget::itemSelectionChanged, this, &TfmSettings::ListView3Click);
  connect(ListView3, &QTableWidget::cellDoubleClicked, this, &TfmSettings::ListView3DblClick);
  connect(btnExport, &QPushButton::clicked, this, &TfmSettings::btnExportClick);
  connect(btnImport, &QPushButton::clicked, this, &TfmSettings::btnImportClick);
  connect(btnOk, &QPushButton::clicked, this, &TfmSettings::btnOkClick);
  connect(btnCancel, &QPushButton::clicked, this, &TfmSettings::btnCancelClick);
  connect(btnEdit, &QPushButton::clicked, this, &TfmSettings::btnEditClick);
  connect(CancelEdit, &QPushButton::clicked, this, &TfmSettings::CancelEditClick);
  connect(btnOpen, &QPushButton::clicked, this, &TfmSettings::btnOpenClick);
  connect(btnSave, &QPushButton::clicked, this, &TfmSettings::btnSaveClick);
}

void TfmSettings::LimitToGbkBytes(QLineEdit *field, size_t maxBytes, const QString &caption) {
  // The record holds the field's GBK bytes: the field counts them as the user types, and the
  // status line says why a character or a paste that does not fit was refused.
  field->setValidator(new GbkLengthValidator(maxBytes, field));
  // The validator gets the field as its parent and is deleted with it. The lambda holds maxBytes
  // and caption by value, so the message can name the field and its byte limit after this call
  // returns.
  connect(field, &QLineEdit::inputRejected, this, [this, maxBytes, caption] {
    SetStatus(QStringLiteral("%1最多 %2 个字节（一个汉字占 2 个字节），多出的字符未输入")
                  .arg(caption, QString::number(maxBytes)));
  });
}

void TfmSettings::SetDownloader(Downloader downloader) {
  // With no downloader set, btnOkClick prepares the block and accepts the dialog without sending
  // anything.
  downloader_ = std::move(downloader);
}

void TfmSettings::LoadBlock(const PrintLayoutBlock &block, int rowToShow) {
  // The whole block is replaced; a rowToShow outside 0 to kPrintLayoutCount - 1 is ignored, and
  // the block's own current row is used.
  block_ = block;
  SetStatus(QString());  // a new read: what was said about the last one no longer holds
  // The row asked for becomes the current layout; for the row a read gives this changes nothing.
  if (rowToShow >= 0 && rowToShow < static_cast<int>(kPrintLayoutCount) &&
      rowToShow != LayoutRowToShow(block_))
    SelectLayoutRow(block_, rowToShow);
  // FillLayoutList also leaves editing mode and shows the current row's fields, so any edit in
  // progress is dropped.
  FillLayoutList();
}

int TfmSettings::ShowBlock(const PrintLayoutBlock &block, int rowToShow) {
  LoadBlock(block, rowToShow);
  // exec blocks until accept or reject and returns QDialog's result code, so callers can tell
  // "下载到设备" from "放弃".
  return exec();
}

// Redraws every row's texts from block_, selects the block's current row, shows its fields and
// returns to viewing mode; each list action calls it after changing block_.
void TfmSettings::FillLayoutList() {
  const auto rows = LayoutListRows(block_);
  for (int row = 0; row < static_cast<int>(kPrintLayoutCount); ++row)
    SetRowTexts(row, rows[static_cast<size_t>(row)]);
  const int row = LayoutRowToShow(block_);
  SelectRow(row);
  ShowLayout(block_.Layout(static_cast<size_t>(row)));
  SetEditMode(false);
}

void TfmSettings::SetRowTexts(int row, const LayoutListRow &texts) {
  // Only the number and name columns are written here.
  ListView3->item(row, 0)->setText(QString::fromLatin1(texts.number));
  ListView3->item(row, 1)->setText(FromGbk(texts.name));
}

void TfmSettings::SelectRow(int row) {
  // selecting_ is true only while selectRow runs, so the selection signal it raises is ignored;
  // selectedRow_ is set afterwards, to the row asked for.
  selecting_ = true;
  ListView3->selectRow(row);
  // Scrolling keeps the selected row in view when it lies below the list's visible part.
  ListView3->scrollToItem(ListView3->item(row, 0));
  selecting_ = false;
  selectedRow_ = row;
}

void TfmSettings::SetEditMode(bool editing) {
  // While editing, the list is disabled and the list, batch and closing buttons are hidden;
  // btnEdit stays visible and reads "确定", and CancelEdit, Open and Save As appear.
  editing_ = editing;
  btnEdit->setText(editing ? QStringLiteral("确定") : QStringLiteral("更改"));
  Panel1->setEnabled(editing);
  ListView3->setEnabled(!editing);
  for (QWidget *w :
       {static_cast<QWidget *>(CancelEdit), static_cast<QWidget *>(btnOpen), static_cast<QWidget *>(btnSave)})
    w->setVisible(editing);
  for (QWidget *w : {btnOk, btnCancel, btnExport, btnImport, btnMoveUp, btnMoveDown, btnInsert, btnDelete})
    w->setVisible(!editing);
}

void TfmSettings::ShowLayout(const PrintLayout &layout) {
  // The qm:: prefix calls the free function that turns a layout into display fields, not this
  // member of the same name.
  ShowFields(qm::ShowLayout(layout));
}

void TfmSettings::ShowFields(const LayoutFields &f) {
  // Texts are converted from GBK, each combo index goes through SetComboIndex, and the memo's
  // stored line ends become newlines.
  edName->setText(FromGbk(f.name));
  SetComboIndex(cbPrinter, f.printer);
  SetComboIndex(cbGetCodeMode, f.getCodeMode);
  cbPrintBarcode->setChecked(f.printBarcode);
  edBarcodeLeftMargin->setText(FromGbk(f.barcodeLeftMargin));
  edBarcodeTopMargin->setText(FromGbk(f.barcodeTopMargin));
  edBarcodeHeight->setText(FromGbk(f.barcodeHeight));
  SetComboIndex(cbBarcodeRotation, f.barcodeRotation);
  edBarcodeNarrowDot->setText(FromGbk(f.barcodeNarrowDot));
  edBarcodeWideDot->setText(FromGbk(f.barcodeWideDot));
  cbPrintString->setChecked(f.printString);
  edStringLeftMargin->setText(FromGbk(f.stringLeftMargin));
  edStringTopMargin->setText(FromGbk(f.stringTopMargin));
  SetComboIndex(cbStringFont, f.font);
  edStringFontName->setText(FromGbk(f.fontName));
  SetComboIndex(cbStringRotation, f.stringRotation);
  SetComboIndex(cbHorizontalZoomIn, f.horizontalZoomIn);
  SetComboIndex(cbVerticalZoomIn, f.verticalZoomIn);
  memoMemo->setPlainText(MemoFromRecord(f.memo));
}

LayoutFields TfmSettings::CurrentFields() const {
  // The reverse of ShowFields: texts go to GBK, each combo box gives its current item index, and
  // the memo's newlines become CR LF.
  LayoutFields f;
  f.name = ToGbk(edName->text());
  f.printer = cbPrinter->currentIndex();
  f.getCodeMode = cbGetCodeMode->currentIndex();
  f.printBarcode = cbPrintBarcode->isChecked();
  f.barcodeLeftMargin = ToGbk(edBarcodeLeftMargin->text());
  f.barcodeTopMargin = ToGbk(edBarcodeTopMargin->text());
  f.barcodeHeight = ToGbk(edBarcodeHeight->text());
  f.barcodeRotation = cbBarcodeRotation->currentIndex();
  f.barcodeNarrowDot = ToGbk(edBarcodeNarrowDot->text());
  f.barcodeWideDot = ToGbk(edBarcodeWideDot->text());
  f.printString = cbPrintString->isChecked();
  f.stringLeftMargin = ToGbk(edStringLeftMargin->text());
  f.stringTopMargin = ToGbk(edStringTopMargin->text());
  f.font = cbStringFont->currentIndex();
  f.fontName = ToGbk(edStringFontName->text());
  f.stringRotation = cbStringRotation->currentIndex();
  f.horizontalZoomIn = cbHorizontalZoomIn->currentIndex();
  f.verticalZoomIn = cbVerticalZoomIn->currentIndex();
  f.memo = MemoToRecord(memoMemo->toPlainText());
  return f;
}

void TfmSettings::ShowMessage(const QString &text) {
  MessageService::Instance().Info(this, text);
}

QString TfmSettings::StatusText() const {
  // Returns the tooltip, which holds the full text; the label's own text may be elided.
  return lbStatus->toolTip();
}

void TfmSettings::SetStatus(const QString &text) {
  // A long path is shortened in the middle; the whole text stays in the tool tip.
  lbStatus->setToolTip(text);
  // Elided to the label's width: a path too long for 612 pixels keeps its start and end, with an
  // ellipsis between them.
  lbStatus->setText(QFontMetrics(lbStatus->font()).elidedText(text, Qt::ElideMiddle, lbStatus->width()));
}

void TfmSettings::btnMoveUpClick() {
  // Each list action is ignored while editing. It acts on selectedRow_ through the layout
  // functions, then redraws the list, which selects whatever row the block now names.
  if (editing_) return;
  MoveLayoutUp(block_, selectedRow_);
  FillLayoutList();
}

void TfmSettings::btnMoveDownClick() {
  if (editing_) return;
  MoveLayoutDown(block_, selectedRow_);
  FillLayoutList();
}

void TfmSettings::btnInsertClick() {
  if (editing_) return;
  InsertLayout(block_, selectedRow_);
  FillLayoutList();
}

void TfmSettings::btnDeleteClick() {
  if (editing_) return;
  DeleteLayout(block_, selectedRow_);
  FillLayoutList();
}

void TfmSettings::ListView3Click() {
  if (selecting_ || editing_) return;
  const QModelIndexList selected = ListView3->selectionModel()->selectedRows();
  const int clicked = selected.isEmpty() ? -1 : selected.first().row();
  // A row in 0..29 becomes the current layout; no selection gives the row shown before.
  const int row = SelectLayoutRow(block_, clicked);
  // When SelectLayoutRow answers with a row other than the one clicked, such as the earlier row
  // for -1, the list is moved to it; otherwise the user's selection already shows it.
  if (row != clicked) {
    SelectRow(row);
  } else {
    selectedRow_ = row;
  }
  // The panel shows the stored layout of the chosen row, even after a selection the block turned
  // down.
  ShowLayout(block_.Layout(static_cast<size_t>(row)));
}

void TfmSettings::ListView3DblClick() {
  // A double click does exactly what a single click does.
  ListView3Click();
}

void TfmSettings::btnExportClick() {
  if (editing_) return;
  const QString path = FileDialogs::Instance().SaveFileName(
      this, {QString(), QString::fromUtf8(kBatchFileFilter), QString::fromLatin1(kBatchFileSuffix), true});
  if (path.isEmpty()) return;
  // The status is cleared first, so a failed write leaves no earlier success text behind the
  // message box.
  SetStatus(QString());
  // The whole block is written, all kPrintLayoutCount slots, whichever row is selected.
  if (!ExportBatchLayoutFile(LocalPath(path), block_)) {
    ShowMessage(UnableToWrite(path));
    return;
  }
  SetStatus(QStringLiteral("已导出 %1 个版式到 %2").arg(QString::number(kPrintLayoutCount), Native(path)));
}

void TfmSettings::btnImportClick() {
  if (editing_) return;
  const QString path = FileDialogs::Instance().OpenFileName(
      this, {QString(), QString::fromUtf8(kBatchFileFilter), QString::fromLatin1(kBatchFileSuffix), false});
  if (path.isEmpty()) return;
  SetStatus(QString());
  const IniFile ini(LocalPath(path));
  std::string message;
  // Wrong type or unknown version: a message, and the list is not redrawn. Newer version: a
  // message, then the list shows what was read.
  switch (ImportBatchLayoutFile(ini, block_, message)) {
    case LayoutFileStatus::kWrongType:
    case LayoutFileStatus::kUnknownVersion:
      ShowMessage(FromGbk(message));
      return;
    case LayoutFileStatus::kReadNewerVersion:
      ShowMessage(FromGbk(message));
      break;
    case LayoutFileStatus::kRead:
      break;
  }
  FillLayoutList();
  SetStatus(QStringLiteral("已从 %1 导入 %2 个版式，下载到设备后仪器才使用它们")
                .arg(Native(path), QString::number(kPrintLayoutCount)));
}

void TfmSettings::btnOkClick() {
  if (editing_) return;
  // PrepareDownload runs on block_ with the selected row before anything is sent; the dialog is
  // accepted even without a downloader, but not when sending fails.
  PrepareDownload(block_, selectedRow_);
  if (downloader_) {
    SetStatus(QStringLiteral("正在下载到仪器…"));
    lbStatus->repaint();  // the send blocks the window until the block is out
    // On failure the dialog stays open, and block_ keeps what PrepareDownload made of it.
    if (!downloader_(block_)) {
      SetStatus(QString());
      ShowMessage(QString::fromUtf8(kLayoutDownloadFailedUtf8));
      return;
    }
    // The window closes at once: the confirmation is a message of its own, not the status line.
    SetStatus(QString());
    ShowMessage(QStringLiteral("已下载到仪器"));
  }
  accept();
}

void TfmSettings::btnCancelClick() {
  if (editing_) return;
  // Closing with "放弃" works only in viewing mode and discards block_ along with every change made
  // since the dialog opened.
  QDialog::reject();
}

void TfmSettings::btnEditClick() {
  // The first click enters editing; the second commits the panel's fields to slot selectedRow_.
  if (!editing_) {
    SetEditMode(true);
    return;
  }
  std::string message;
  if (!CommitLayoutEdit(block_, selectedRow_, CurrentFields(), message)) {
    // The range check or a millimetre text that is not a number: the typed values stay.
    if (!message.empty()) ShowMessage(FromGbk(message));
    return;
  }
  // The slot is read back after the commit, so the list row and the fields show what was stored.
  // editBuffer_ also starts from it for a later Open or Save As.
  const PrintLayout stored = block_.Layout(static_cast<size_t>(selectedRow_));
  editBuffer_ = stored;
  SetRowTexts(selectedRow_, LayoutListRows(block_).at(static_cast<size_t>(selectedRow_)));
  ShowLayout(stored);  // the stored values in their display form
  SetEditMode(false);
}

void TfmSettings::CancelEditClick() {
  // The slot's stored values are shown again, so typed values and an opened file are dropped;
  // editBuffer_ is left as it is.
  if (!editing_) return;
  ShowLayout(block_.Layout(static_cast<size_t>(selectedRow_)));
  SetEditMode(false);
}

void TfmSettings::btnOpenClick() {
  if (!editing_) return;
  const QString path = FileDialogs::Instance().OpenFileName(
      this, {QString(), QString::fromUtf8(kSingleFileFilter), QString::fromLatin1(kSingleFileSuffix), false});
  if (path.isEmpty()) return;
  const IniFile ini(LocalPath(path));
  std::string message;
  // The file goes into editBuffer_ only; block_ is untouched until "确定".
  switch (ReadSingleLayoutFile(ini, editBuffer_, message)) {
    case LayoutFileStatus::kWrongType:
    case LayoutFileStatus::kUnknownVersion:
      ShowMessage(FromGbk(message));
      return;
    case LayoutFileStatus::kReadNewerVersion:
      ShowMessage(FromGbk(message));
      break;
    case LayoutFileStatus::kRead:
      break;
  }
  // The fields show the file's layout; it replaces the slot only with "确定".
  ShowLayout(editBuffer_);
}

void TfmSettings::btnSaveClick() {
  if (!editing_) return;
  const LayoutFields fields = CurrentFields();
  std::string message;
  // The typed fields are checked and collected into editBuffer_ before a path is asked for, so an
  // invalid layout never reaches the file dialog; block_ stays unchanged.
  if (!ValidateLayout(fields, message) || !CollectLayout(fields, editBuffer_, message)) {
    ShowMessage(FromGbk(message));
    return;
  }
  const QString path = FileDialogs::Instance().SaveFileName(
      this, {QString(), QString::fromUtf8(kSingleFileFilter), QString::fromLatin1(kSingleFileSuffix), true});
  if (path.isEmpty()) return;
  SetStatus(QString());
  if (!SaveSingleLayoutFile(LocalPath(path), editBuffer_)) {
    ShowMessage(UnableToWrite(path));
    return;
  }
  // The status names the layout by its name as typed in the field.
  SetStatus(QStringLiteral("已保存版式“%1”到 %2").arg(edName->text(), Native(path)));
}

void TfmSettings::reject() {
  // While editing only "确定" and "取消更改" leave the edit; the window stays open.
  if (editing_) return;
  QDialog::reject();
}

void TfmSettings::showEvent(QShowEvent *event) {
  // Spontaneous show events come from the window system, such as a restore after minimising; only
  // a show requested by the program moves the window.
  if (!event->spontaneous()) {
    // Centred on the screen, not over the main window.
    if (const QScreen *s = screen()) {
      const QRect available = s->availableGeometry();
      // Worked: on a 1920 x 1040 available area at the origin, the centre (960, 520) minus (481,
      // 343) puts the top left corner at (479, 177).
      move(available.center() - QPoint(width() / 2, height() / 2));
    }
  }
  QDialog::showEvent(event);
}

}  // namespace qm

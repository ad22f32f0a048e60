/*
 * Builds the main window: a fixed layout of read fields, buttons, the engineering log, a two-panel
 * status bar and the menu, wired to the instrument link, the firmware updater, a device watcher
 * and an identification timer. The constructor creates these in order and calls FormCreate last,
 * which attaches the report sink and creates the record store and frame dispatcher. Reports from
 * the reader thread are queued by PostReport and drained on the window's thread into HandleFrame,
 * which feeds identification replies to the identifier and everything else to the dispatcher. The
 * dispatcher calls back into the ReadingView methods here to fill fields, log lines and show
 * status notes.
 */
#include "app/TfmMain.h"

#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

#include "app/MainWindowDesign.h"
#include "app/TfmAbout.h"
#include "layouts/ui/InstrumentLayouts.h"
#include "layouts/ui/LayoutsAroundUpdate.h"
#include "link/Commands.h"
#include "link/ConnectionStatus.h"
#include "link/InstrumentInfoExchange.h"
#include "platform/AppPaths.h"
#include "platform/Language.h"
#include "platform/Tick.h"
#include "platform/qt/DeviceWatcher.h"
#include "platform/qt/QtGbk.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/MessageService.h"
#include "reading/EngineeringLog.h"
#include "reading/ui/TfmTodayReads.h"
#include "resources/Captions.h"
#include "serial/LabelPrinterTest.h"
#include "skins/SkinColours.h"
#include "skins/ui/SelectSkinDialog.h"

namespace qm {

namespace {

// Filter text for FileDialogs: caption and pattern pairs separated by '|', first the result files,
// then all files.
const char kResultFileFilter[] = "QM-738 文件(*.TRF738)|*.TRF738|All Files(*.*)|*.*";
// How long a note shown without untilReplaced stays before ClearStatusNote puts the build date
// back.
constexpr int kStatusNoteMs = 15000;

// The object name lets code elsewhere find a widget with findChild, as the demo's check finds
// "spSkinButton1" and "Edit7". adjustSize fits the label to its text, so only its position is
// given.
QLabel *MakeLabel(QWidget *parent, const char *name, const QString &text, int x, int y, const QFont &font) {
  auto *label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setFont(font);
  label->move(x, y);
  label->adjustSize();
  return label;
}

// Result fields are read-only outputs; every one uses 32 px except the IC scheme field, which
// passes 56.
QLineEdit *MakeResultEdit(QWidget *parent, const char *name, QRect geometry, int fontPx = 32) {
  auto *edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setReadOnly(true);
  edit->setGeometry(geometry);
  edit->setFont(SongFont(fontPx));  // text colour from the skin, like every other field
  return edit;
}

QPushButton *MakeButton(QWidget *parent, const char *name, const QString &text, QRect geometry) {
  auto *button = new QPushButton(text, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(geometry);
  return button;
}

QCheckBox *MakeCheckBox(QWidget *parent, const char *name, const QString &text, QRect geometry) {
  auto *box = new QCheckBox(text, parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setGeometry(geometry);
  return box;
}

}  // namespace

MainWindowOptions DefaultMainWindowOptions() {
  MainWindowOptions options;
  options.infoMaskConstant = kDefaultInfoMaskConstant;
  return options;
}

// compilerDate has the form of __DATE__, "Mmm dd yyyy" with a space before a one-digit day. The
// result keeps the template's dots, with the year in 0..3, the month in 5..6 and the day in 8..9.
QString BuildDateText(const char *compilerDate) {
  static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const QString date = QString::fromLatin1(compilerDate);
  QString result = QStringLiteral("2011.01.01");
  // A text too short to hold all three parts leaves the template unchanged.
  if (date.size() < 11) return result;
  result.replace(0, 4, date.mid(7, 4));
  // A one-digit day such as " 4" starts with a space, which becomes '0', giving "04".
  result[8] = date[4] == QLatin1Char(' ') ? QLatin1Char('0') : date[4];
  result[9] = date[5];
  int month = 1;
  while (month <= 12 && date.left(3) != QLatin1String(months[month - 1])) ++month;
  // The loop stops at the 1-based index of the matching name, so "Jul" gives 7, written as "07". A
  // name not in the table ends the loop at 13, which is written as it is.
  result.replace(5, 2, QStringLiteral("%1").arg(month, 2, 10, QLatin1Char('0')));
  return result;
}

// The order matters: widgets first (the update panel and updater need them), then the data folder,
// then device search and timers, and FormCreate last.
TfmMain::TfmMain(HidBackend &backend, MainWindowOptions options, QWidget *parent)
    : QWidget(parent),
      options_(std::move(options)),
      link_(backend, options_.occupancyMutexName),
      identification_(options_.infoMaskConstant) {
  setObjectName(QStringLiteral("fmMain"));
  setWindowTitle(QStringLiteral("CordScope"));  // the designed caption, replaced by SelectLanguage
  setFont(SongFont(20));
  BuildDesign();
  BuildMenu();
  // The instrument's print layouts are kept through a firmware update (unless a test says otherwise).
  if (options_.dataDir.empty()) options_.dataDir = AppPaths::DataDir();
  // dataDir is filled in before this line and before FormCreate, which opens the day's records in
  // the same folder.
  layoutsAroundUpdate_ = std::make_unique<LayoutsAroundUpdate>(link_, options_.dataDir, this);
  layoutsAroundUpdate_->KeepThrough(options_.firmware);
  // The panel gets the in-place progress label and gauge and the controls listed here: the menu,
  // the read and print buttons and both check boxes.
  updateView_ = std::make_unique<FirmwareProgressPanel>(
      this, RzLabel1, spSkinGauge1,
      std::vector<QWidget *>{MenuBar, spSkinButton1, spSkinButton3, spSkinButton4, cbCopyAsn,
                             cbPrintBarcode});
  updater_ =
      std::make_unique<FirmwareUpdater>(link_, options_.infoMaskConstant, *updateView_, options_.firmware);
  // Without autoFirmwareCheck, identifying an instrument never starts the updater; only the menu
  // item does.
  if (options_.autoFirmwareCheck)
    connect(this, &TfmMain::instrumentIdentified, updater_.get(), &FirmwareUpdater::InstrumentIdentified);

  // The device watcher reports every arrival and removal; the instrument search runs once
  // straight away, before FormCreate, as the controller does when its handler is attached.
  watcher_ = std::make_unique<DeviceWatcher>(
      backend, [this] { HidCtlDeviceChange(); }, this);
  // This first search runs before FormCreate, so dispatcher_ is still null; ShowConnectionState
  // checks for that.
  HidCtlDeviceChange();
  watcher_->Start(options_.devicePollMs);

  // The serial port component, used only by the hidden label-printer test. Its messages use the
  // plain system box.
  Comm1 = CreateComm1(this, [](const std::string &text) {
    MessageService::Instance().PlainInfo(QStringLiteral("QM-738"), QString::fromStdString(text));
  });

  // Timer2 retries identification every identifyIntervalMs until the instrument's serial is known.
  Timer2 = new QTimer(this);
  Timer2->setObjectName(QStringLiteral("Timer2"));
  Timer2->setInterval(options_.identifyIntervalMs);
  connect(Timer2, &QTimer::timeout, this, &TfmMain::Timer2Timer);
  Timer2->start();

  FormCreate();
}

// updater_ goes first because a transfer still running uses link_. The sink is cleared next, so
// the reader thread stops posting to this window before the device is closed.
TfmMain::~TfmMain() {
  // A firmware transfer and the reader thread end before the device and this window go away.
  updater_.reset();
  link_.SetReportSink(nullptr);
  link_.Close();
}

void TfmMain::BuildDesign() {
  // Every geometry below is in the design's pixels, which is why the window and each control have
  // fixed sizes.
  setFixedSize(kMainClientWidth, kMainClientHeight);

  spSkinPageControl1 = new QTabWidget(this);
  spSkinPageControl1->setObjectName(QStringLiteral("spSkinPageControl1"));
  spSkinPageControl1->setGeometry(0, 25, 770, 432);
  spSkinPageControl1->setFont(SongFont(14));
  spSkinPageControl1->setStyleSheet(QStringLiteral("QTabBar::tab { height: 25px; }"));

  auto *spSkinTabSheet1 = new QWidget;
  spSkinTabSheet1->setObjectName(QStringLiteral("spSkinTabSheet1"));
  auto *spSkinTabSheet2 = new QWidget;
  spSkinTabSheet2->setObjectName(QStringLiteral("spSkinTabSheet2"));
  spSkinPageControl1->addTab(spSkinTabSheet1, QStringLiteral("读码识别"));
  spSkinPageControl1->addTab(spSkinTabSheet2, QStringLiteral("工程模式"));

  auto *RzPanel1 = new QWidget(spSkinTabSheet1);
  RzPanel1->setObjectName(QStringLiteral("RzPanel1"));
  RzPanel1->setGeometry(0, 0, 768, 405);
  const QFont labelFont = SongFont(20);

  MakeLabel(RzPanel1, "spSkinStdLabel1", QStringLiteral("配件ID："), 16, 16, labelFont);
  Edit8 = MakeResultEdit(RzPanel1, "Edit8", {128, 8, 425, 39});
  MakeLabel(RzPanel1, "Label18", QStringLiteral("VID："), 64, 72, labelFont);
  Edit1 = MakeResultEdit(RzPanel1, "Edit1", {128, 64, 49, 39});
  MakeLabel(RzPanel1, "Label19", QStringLiteral("PID:"), 184, 72, labelFont);
  Edit2 = MakeResultEdit(RzPanel1, "Edit2", {256, 64, 49, 39});
  MakeLabel(RzPanel1, "Label20", QStringLiteral("VER："), 312, 72, labelFont);
  Edit3 = MakeResultEdit(RzPanel1, "Edit3", {384, 64, 49, 39});
  MakeLabel(RzPanel1, "Label21", QStringLiteral("AV："), 448, 72, labelFont);
  Edit4 = MakeResultEdit(RzPanel1, "Edit4", {504, 64, 49, 39});
  MakeLabel(RzPanel1, "Label22", QStringLiteral("ID-SN:"), 24, 128, labelFont);
  Edit5 = MakeResultEdit(RzPanel1, "Edit5", {128, 120, 425, 39});
  MakeLabel(RzPanel1, "Label23", QStringLiteral("MSN:"), 56, 184, labelFont);
  Edit6 = MakeResultEdit(RzPanel1, "Edit6", {128, 176, 425, 39});
  MakeLabel(RzPanel1, "Label24", QStringLiteral("ASN："), 56, 240, labelFont);
  Edit7 = MakeResultEdit(RzPanel1, "Edit7", {128, 232, 425, 39});
  MakeLabel(RzPanel1, "Label26", QStringLiteral("IC方案："), 8, 320, labelFont);
  Edit9 = MakeResultEdit(RzPanel1, "Edit9", {128, 288, 425, 62}, 56);

  spSkinButton1 = MakeButton(RzPanel1, "spSkinButton1", QStringLiteral("读码"), {568, 8, 185, 49});
  spSkinButton3 = MakeButton(RzPanel1, "spSkinButton3", QStringLiteral("串口打印设置"), {567, 136, 185, 49});
  spSkinButton4 = MakeButton(RzPanel1, "spSkinButton4", QStringLiteral("PC打印设置"), {567, 208, 185, 49});
  cbCopyAsn = MakeCheckBox(RzPanel1, "cbCopyAsn", QStringLiteral("复制序列号到剪贴板"), {568, 280, 177, 25});
  cbPrintBarcode =
      MakeCheckBox(RzPanel1, "cbPrintBarcode", QStringLiteral("PC打印条码"), {568, 320, 177, 25});
  for (QCheckBox *box : {cbCopyAsn, cbPrintBarcode}) box->setFont(SongFont(14));
  connect(spSkinButton1, &QPushButton::clicked, this, &TfmMain::spSkinButton1Click);
  connect(spSkinButton3, &QPushButton::clicked, this, &TfmMain::spSkinButton3Click);
  connect(spSkinButton4, &QPushButton::clicked, this, &TfmMain::spSkinButton4Click);
  // ShowFields writes fields[i] into resultEdits_[i], so this order is the field order: accessory
  // ID first, then VID, PID, VER, AV, ID-SN, MSN, ASN and the IC scheme.
  resultEdits_ = {Edit8, Edit1, Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit9};

  // Firmware update progress and the serial printer test: in place, hidden until used.
  RzLabel1 = MakeLabel(RzPanel1, "RzLabel1", QStringLiteral("更新："), 40, 368, labelFont);
  RzLabel1->hide();
  spSkinGauge1 = new QProgressBar(RzPanel1);
  spSkinGauge1->setObjectName(QStringLiteral("spSkinGauge1"));
  spSkinGauge1->setGeometry(128, 368, 425, 33);
  spSkinGauge1->hide();
  // Button1 starts the serial label-printer test; it is hidden and has no menu item.
  auto *Button1 = MakeButton(RzPanel1, "Button1", QStringLiteral("Button1"), {312, 248, 107, 65});
  Button1->hide();
  connect(Button1, &QPushButton::clicked, this, &TfmMain::Button1Click);

  memoEngneer = new QPlainTextEdit(spSkinTabSheet2);
  memoEngneer->setObjectName(QStringLiteral("memoEngneer"));
  memoEngneer->setReadOnly(true);
  // A read-only log has nothing to undo; with the history on, every line appended and every line
  // dropped by the 500-line rule would stay in memory for the whole run.
  memoEngneer->setUndoRedoEnabled(false);
  // The log fills most of the engineering tab, whose tab FormCreate hides.
  memoEngneer->setGeometry(8, 8, 753, 329);
  memoEngneer->setFont(SongFont(19));
  spSkinButton2 =
      MakeButton(spSkinTabSheet2, "spSkinButton2", QStringLiteral("全部清除"), {256, 344, 145, 41});
  connect(spSkinButton2, &QPushButton::clicked, this, &TfmMain::spSkinButton2Click);

  auto *spSkinStatusBar1 = new QStatusBar(this);
  spSkinStatusBar1->setObjectName(QStringLiteral("spSkinStatusBar1"));
  spSkinStatusBar1->setGeometry(0, 457, 770, 21);
  spSkinStatusBar1->setSizeGripEnabled(false);
  // panel2, added first, holds the connection state at the left; panel1 takes the remaining width
  // (stretch 1) for notes and the build date.
  spSkinStatusPanel2 = new QLabel(spSkinStatusBar1);
  spSkinStatusPanel2->setObjectName(QStringLiteral("spSkinStatusPanel2"));
  // 137 wide as designed; wider for a longer state ("仪器处于固件更新模式").
  spSkinStatusPanel2->setMinimumWidth(137);
  spSkinStatusPanel2->setFont(SongFont(14, true));
  spSkinStatusPanel1 = new QLabel(spSkinStatusBar1);
  spSkinStatusPanel1->setObjectName(QStringLiteral("spSkinStatusPanel1"));
  spSkinStatusPanel1->setFont(SongFont(14));
  spSkinStatusBar1->addWidget(spSkinStatusPanel2);
  spSkinStatusBar1->addWidget(spSkinStatusPanel1, 1);

  // Single shot: a timed note ends once, and a new note or ClearStatusNote stops it.
  statusNoteTimer_ = new QTimer(this);
  statusNoteTimer_->setSingleShot(true);
  connect(statusNoteTimer_, &QTimer::timeout, this, &TfmMain::ClearStatusNote);
}

void TfmMain::BuildMenu() {
  MenuBar = new QMenuBar(this);
  MenuBar->setObjectName(QStringLiteral("MenuBar"));
  MenuBar->setGeometry(0, 0, 770, 25);
  MenuBar->setFont(SongFont(14));
  // A non-native bar stays inside the window at the given geometry, which the fixed layout relies
  // on.
  MenuBar->setNativeMenuBar(false);

  auto addItem = [this](QMenu *menu, const char *name, const QString &caption) {
    QAction *action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    return action;
  };
  // The menu and its action share one name, so findChild finds either; FormCreate hides "N6"
  // through its menuAction.
  auto addMenu = [this](const char *name, const QString &caption) {
    QMenu *menu = MenuBar->addMenu(caption);
    menu->setObjectName(QString::fromLatin1(name));
    menu->menuAction()->setObjectName(QString::fromLatin1(name));
    return menu;
  };

  QMenu *N12 = addMenu("N12", QStringLiteral("文件(&F)"));
  connect(addItem(N12, "N1", QStringLiteral("打开(&O)")), &QAction::triggered, this, &TfmMain::N1Click);
  connect(addItem(N12, "N2", QStringLiteral("另存为...")), &QAction::triggered, this, &TfmMain::N2Click);
  connect(addItem(N12, "menuTodayReads", QStringLiteral("今日记录...")), &QAction::triggered, this,
          &TfmMain::menuTodayReadsClick);
  // The opener is installed from outside; until it is, the item does nothing.
  connect(addItem(N12, "menuHistory", QStringLiteral("读码历史...")), &QAction::triggered, this, [this] {
    if (openHistory_) openHistory_();
  });
  N12->addSeparator()->setObjectName(QStringLiteral("N23"));
  connect(addItem(N12, "N32", QStringLiteral("退出(&X)")), &QAction::triggered, this, &TfmMain::N32Click);

  QMenu *Hints1 = addMenu("Hints1", QStringLiteral("设置(&S)"));
  QMenu *N6 = Hints1->addMenu(QStringLiteral("语言"));
  N6->setObjectName(QStringLiteral("N6"));
  N6->menuAction()->setObjectName(QStringLiteral("N6"));
  // Each item's data holds its tag 0..2, which N7Click reads back as the language index.
  const char *languageItems[] = {"N7", "N8", "N9"};
  const QString languageCaptions[] = {QStringLiteral("简体中文"), QStringLiteral("繁体中文"),
                                      QStringLiteral("英文")};
  for (int tag = 0; tag < 3; ++tag) {
    QAction *item = addItem(N6, languageItems[tag], languageCaptions[tag]);
    item->setData(tag);
    connect(item, &QAction::triggered, this, [this, item] { N7Click(item); });
  }
  connect(addItem(Hints1, "menuSkin", QStringLiteral("打开皮肤文件")), &QAction::triggered, this,
          &TfmMain::menuSkinClick);
  connect(addItem(Hints1, "N3", QStringLiteral("选择皮肤")), &QAction::triggered, this, &TfmMain::N3Click);
  // "系统设置" has no handler connected.
  addItem(Hints1, "ShowObjectHInt1", QStringLiteral("系统设置"));
  // Like the history item, this does nothing until an opener has been installed.
  connect(addItem(Hints1, "menuDatabaseSettings", QStringLiteral("数据库设置...")), &QAction::triggered, this,
          [this] {
            if (openDatabaseSettings_) openDatabaseSettings_();
          });
  connect(addItem(Hints1, "N4", QStringLiteral("仪器信息")), &QAction::triggered, this, &TfmMain::N4Click);
  connect(addItem(Hints1, "menuUpdataFirmware", QStringLiteral("更新仪器固件程序")), &QAction::triggered,
          this, &TfmMain::menuUpdataFirmwareClick);

  QMenu *N22 = addMenu("N22", QStringLiteral("关于(&A)"));
  connect(addItem(N22, "N24", QStringLiteral("帮助(&H)")), &QAction::triggered, this, &TfmMain::N24Click);
  connect(addItem(N22, "menuAbout", QStringLiteral("关于(&A)")), &QAction::triggered, this,
          &TfmMain::menuAboutClick);
}

void TfmMain::FormCreate() {
  SelectLanguage(LanguageIndex());
  spSkinStatusPanel1->setText(QStringLiteral("更新日期: ") + BuildDateText());
  // From now on the reader's reports reach this window.
  link_.SetReportSink(this);
  // A frame that came during a request (a read while the instrument is being identified) is
  // dispatched once the request is over, as if it had come a moment later.
  link_.SetForeignFrameHandler([this](uint32_t command, std::span<const uint8_t> payload) {
    // The payload span is only valid during the call, so it is copied into a vector owned by the
    // queued call.
    QMetaObject::invokeMethod(
        this,
        [this, command, frame = std::vector<uint8_t>(payload.begin(), payload.end())] {
          HandleFrame(command, frame);
        },
        Qt::QueuedConnection);
  });
  spSkinPageControl1->setCurrentIndex(0);
  // Only the about item stays visible; firmware update, skin file, the language menu and the
  // engineering tab are hidden.
  findChild<QAction *>(QStringLiteral("menuAbout"))->setVisible(true);
  findChild<QAction *>(QStringLiteral("menuUpdataFirmware"))->setVisible(false);
  spSkinPageControl1->setTabVisible(1, false);
  findChild<QAction *>(QStringLiteral("menuSkin"))->setVisible(false);
  findChild<QMenu *>(QStringLiteral("N6"))->menuAction()->setVisible(false);

  // The day's record list, loaded with the lines of earlier runs today.
  records_ = std::make_unique<RecordStore>(options_.dataDir, RecordStore::Today());
  // The dispatcher holds *records_, so records_ has to be created first.
  dispatcher_ =
      std::make_unique<FrameDispatcher>(static_cast<ReadingView &>(*this), *records_, options_.dataDir);
}

void TfmMain::SelectLanguage(int index) {
  const std::span<const uint8_t> stored = StoredCaption(index);
  // An empty stored caption keeps the caption from the previous choice; the title and tool tip are
  // set from it either way.
  if (!stored.empty()) captionText_ = FromGbk(DescrambleText(stored));
  setToolTip(captionText_);
  setWindowTitle(captionText_);
}

void TfmMain::N7Click(QAction *sender) {
  SetLanguageIndex(sender->data().toInt());
  SelectLanguage(LanguageIndex());
  // The connection state is one of the texts that exist in three languages.
  ShowConnectionState(link_.State());
}

bool TfmMain::InstrumentInUpdateMode() const {
  // Identified, with the firmware checksum 0: the boot loader runs, which only takes an update.
  return link_.HasReader() && link_.instrumentInfo.serialNumber() != 0 &&
         link_.instrumentInfo.firmwareChecksum() == 0;
}

// Returns true after telling the user, so the caller only has to return.
bool TfmMain::RefuseInUpdateMode(const QString &what) {
  if (!InstrumentInUpdateMode()) return false;
  MessageService::Instance().Info(
      this,
      QStringLiteral("仪器处于固件更新模式，不能%1。\n\n请重新连接仪器，软件会重新开始更新固件。").arg(what));
  return true;
}

void TfmMain::ShowConnectionState(ConnectionState state) {
  ConnectionStatus status = StatusFor(state, LanguageIndex());
  // Every read stored in the database carries the serial of the instrument that made it.
  const uint32_t serial = link_.HasReader() ? link_.instrumentInfo.serialNumber() : 0;
  // The dispatcher gets an empty serial when there is no reader or the instrument is not
  // identified yet (serial 0).
  if (dispatcher_) dispatcher_->SetInstrumentSerial(serial != 0 ? std::to_string(serial) : std::string());
  if (state == ConnectionState::Connected && InstrumentInUpdateMode())
    status = {PickByLanguage("仪器处于固件更新模式", "儀器處於韌體更新模式", "Firmware update mode"),
              kStatusRed};
  spSkinStatusPanel2->setText(QString::fromStdString(status.text));
  // The state's colour is adjusted against the window background so it stays readable under any
  // skin.
  const QColor colour =
      ReadableTextColour(QColor(static_cast<QRgb>(status.rgb)), palette().color(QPalette::Window));
  spSkinStatusPanel2->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
  // Repainted at once, because callers such as the constructor can run before the event loop
  // paints.
  spSkinStatusPanel2->repaint();
}

void TfmMain::HidCtlDeviceChange() {
  const ConnectionState state = link_.HidCtlDeviceChange();
  // A request in flight belongs to the device it was sent to.
  if (state != ConnectionState::Connected || link_.ClaimCount() != identifiedClaim_) {
    identification_.Reset();
    identifiedClaim_ = link_.ClaimCount();
  }
  // Any state other than Connected tells the updater its instrument is gone.
  if (state != ConnectionState::Connected && updater_) updater_->InstrumentLost();
  ShowConnectionState(state);
}

void TfmMain::PostReport(const HidReportData &report) {
  // Reader thread: the report is copied into the queue, so no buffer can be refilled before it is
  // handled; the window is woken once for a batch.
  if (reports_.Push(report)) QMetaObject::invokeMethod(this, &TfmMain::DrainReports, Qt::QueuedConnection);
}

void TfmMain::DrainReports() {
  // A slice at a time: a flood of reports never keeps the window from its input and painting.
  constexpr size_t kReportsPerSlice = 512;
  std::vector<HidReportData> slice;
  slice.reserve(kReportsPerSlice);
  // Take moves at most kReportsPerSlice reports and reports whether more remain.
  const bool more = reports_.Take(slice, kReportsPerSlice);
  for (const HidReportData &report : slice) WMCommNotify(report);
  // Dropped is a running total, so a line is logged only when it has grown since the last line.
  // For example, after 3 is logged, a total of 7 logs "7", not 4.
  if (const size_t dropped = reports_.Dropped(); dropped != droppedReportsLogged_) {
    AddLogLine(QStringLiteral("仪器发送过快，已丢弃 %1 个报告").arg(dropped));
    droppedReportsLogged_ = dropped;
  }
  // Posting again instead of looping lets queued input and paint events run between slices.
  if (more) QMetaObject::invokeMethod(this, &TfmMain::DrainReports, Qt::QueuedConnection);
}

void TfmMain::WMCommNotify(const HidReportData &report) {
  link_.WMCommNotify(
      report, [this](uint32_t command, std::span<const uint8_t> payload) { HandleFrame(command, payload); });
}

void TfmMain::HandleFrame(uint32_t command, std::span<const uint8_t> payload) {
  // An identification reply is consumed here and never reaches the dispatcher.
  if (identification_.TakeReply(link_, command, payload)) {
    InstrumentIdentifiedNow();
    return;
  }
  if (command == cmd::kReadResult) {
    // A new read: the notes about the one before (its file, a repeat, a printing problem) go at
    // once; this read sets its own.
    showingFile_ = false;
    ClearStatusNote();
  }
  dispatcher_->DispatchFrame(command, payload);
}

void TfmMain::Timer2Timer() {
  // While the firmware is being sent the link belongs to the update.
  if (updater_->HoldsInstrument()) return;
  // Once the instrument has a serial, identification is not polled again.
  if (link_.instrumentInfo.serialNumber() != 0) return;
  // The request goes out and its reply comes back as a frame: the window never waits for it.
  identification_.Poll(link_, TickCount());
}

void TfmMain::InstrumentIdentifiedNow() {
  // A reply that left the serial at 0 identifies nothing.
  if (link_.instrumentInfo.serialNumber() == 0) return;
  ShowConnectionState(link_.State());  // the update mode shows now
  // The firmware check may ask a question: not before the window itself is on the screen (the
  // splash screen runs the timers while it waits).
  if (isVisible())
    emit instrumentIdentified();
  else
    identifiedWhileHidden_ = true;
}

void TfmMain::N4Click() {
  if (!link_.HasReader()) {
    MessageService::Instance().Info(this, QString::fromUtf8(kNotConnectedMessage));
    return;
  }
  // The state is shown again afterwards because the answer can put the instrument in update mode.
  RequestInstrumentInfo(link_, options_.infoMaskConstant);
  ShowConnectionState(link_.State());
  MessageService::Instance().Info(
      this, QString::fromStdString(InstrumentInfoText(link_.instrumentInfo, LanguageIndex())));
}

void TfmMain::menuUpdataFirmwareClick() {
  updater_->menuUpdataFirmwareClick(true);
}

void TfmMain::N3Click() {
  // A negative result means the dialog was cancelled, so the current skin stays.
  const int chosen = SelectSkinDialog(this, options_.skinIndex);
  if (chosen >= 0) options_.skinIndex = chosen;
}

void TfmMain::menuSkinClick() {
  OpenSkinFile(this);
}

void TfmMain::menuAboutClick() {
  if (openAbout_) openAbout_();
}

void TfmMain::menuTodayReadsClick() {
  // One window for the whole run; it follows the reads while it shows today.
  if (!todayReads_) todayReads_ = new TfmTodayReads(records_->Reads(), reprint_, this);
  todayReads_->show();
  todayReads_->raise();
  todayReads_->activateWindow();
}

void TfmMain::N24Click() {
  OpenUserManual(this);
}

void TfmMain::N32Click() {
  close();
}

void TfmMain::spSkinButton1Click() {
  // The boot loader ignores a read request: say why nothing comes.
  if (RefuseInUpdateMode(QStringLiteral("读码"))) return;
  static const uint8_t request[] = {0x20, 0x20};
  // SendFrame fails when no instrument is connected. The result comes back later as a kReadResult
  // frame through HandleFrame.
  if (!link_.SendFrame(cmd::kReadAccessory, request))
    MessageService::Instance().Info(this, QString::fromUtf8(kNotConnectedMessage));
}

void TfmMain::spSkinButton2Click() {
  memoEngneer->clear();
  // The count restarts with the empty log so the line limit in AddLogLine counts only lines really
  // shown.
  logLines_ = 0;
}

void TfmMain::spSkinButton3Click() {
  // The boot loader keeps no layouts: no 5-second wait for an answer that cannot come.
  if (RefuseInUpdateMode(QStringLiteral("读取打印版式"))) return;
  ShowInstrumentLayouts(link_, this, openLayoutsWindow_);
}

void TfmMain::Button1Click() {
  RunLabelPrinterTest(*Comm1);
}

void TfmMain::spSkinButton4Click() {
  if (openPrintDialog_) openPrintDialog_();
}

void TfmMain::N1Click() {
  const QString path = FileDialogs::Instance().OpenFileName(
      this, {QString(), QString::fromUtf8(kResultFileFilter), QStringLiteral("TRF738"), false});
  // An empty path means the dialog was cancelled.
  if (path.isEmpty()) return;
  std::string error;
  if (!dispatcher_->OpenResultFile(path.toStdString(), error)) {
    MessageService::Instance().Info(this, FromGbk(error));
    return;
  }
  // Until the next live read the status bar tells that the result comes from a file.
  showingFile_ = true;
  // The note stays until replaced; the next live read clears it in HandleFrame.
  ShowStatusNote(QStringLiteral("文件：") + QFileInfo(path).fileName(), true);
}

void TfmMain::N2Click() {
  const QString path = FileDialogs::Instance().SaveFileName(
      this, {QString(), QString::fromUtf8(kResultFileFilter), QStringLiteral("TRF738"), true});
  if (path.isEmpty()) return;
  std::string error;
  if (!dispatcher_->SaveResultFile(path.toStdString(), error))
    MessageService::Instance().Info(this, FromGbk(error));
}

void TfmMain::ShowFields(const ResultFields &fields) {
  // fields must hold no more entries than the nine result edits.
  for (size_t i = 0; i < fields.size(); ++i) resultEdits_[i]->setText(FromGbk(fields[i]));
}

void TfmMain::ClearFields() {
  for (QLineEdit *edit : resultEdits_) edit->clear();
}

void TfmMain::AppendEngineeringLines(std::span<const std::string> lines) {
  QStringList converted;
  converted.reserve(static_cast<qsizetype>(lines.size()));
  for (const std::string &line : lines) converted << FromGbk(line);
  AppendEngineeringLines(converted);
}

void TfmMain::AddLogLine(const std::string &line) {
  AddLogLine(FromGbk(line));
}

bool TfmMain::CopyAsnChecked() const {
  return cbCopyAsn->isChecked();
}

void TfmMain::SetClipboardText(const std::string &text) {
  QGuiApplication::clipboard()->setText(FromGbk(text));
}

void TfmMain::ShowInfoMessage(const std::string &text) {
  MessageService::Instance().Info(this, FromGbk(text));
}

void TfmMain::ShowRecordWriteStatus(bool ok, const std::string &detail) {
  // A failure note stays until replaced. "记录已保存" is shown only on the first success after a
  // failure, not after every read.
  if (!ok) {
    ShowStatusNote(QStringLiteral("记录未能保存，下次读码时重试：") + FromGbk(detail), true);
  } else if (recordWriteFailed_) {
    ShowStatusNote(QStringLiteral("记录已保存"));
  }
  recordWriteFailed_ = !ok;
}

void TfmMain::PrintAfterRead(const std::string &asn, const std::string &shortSerial) {
  if (!printAfterRead_) return;
  const PrintAfterReadOutcome outcome = printAfterRead_(asn, shortSerial, cbPrintBarcode->isChecked());
  // Only a label actually printed marks the last read as printed in the dispatcher's records.
  if (outcome.printed) dispatcher_->MarkLastReadPrinted();
  if (outcome.problem.isEmpty()) return;
  ShowStatusNote(outcome.problem);
  AddLogLine(outcome.problem);
}

void TfmMain::ShowDuplicateRead(const std::string &asn, const std::string &firstTimeText) {
  const QString text =
      QStringLiteral("重复读码：%1（今日 %2 已读过）").arg(FromGbk(asn), FromGbk(firstTimeText));
  ShowStatusNote(text);
  AddLogLine(text);
}

void TfmMain::UseReadsDatabase(std::unique_ptr<db::ReadsDatabase> database, const std::string &bench,
                               const std::string &openError) {
  // The dispatcher is detached first, so it never holds the old database while readsDb_ replaces
  // and destroys it.
  dispatcher_->SetReadArchive(nullptr, {});
  readsDb_ = std::move(database);
  dispatcher_->SetReadArchive(readsDb_.get(), bench);
  // A null database makes the next successful write report "数据库已恢复写入" through ShowDatabaseStatus.
  databaseFailed_ = !readsDb_;
  if (!readsDb_)
    ShowStatusNote(
        QStringLiteral("数据库无法打开，读码只记入当天的文件：") + QString::fromStdString(openError), true);
}

void TfmMain::SetReadArchive(db::ReadArchive *archive, const std::string &bench) {
  // nullptr falls back to the window's own database, so removing an installed archive restores
  // local writing.
  dispatcher_->SetReadArchive(archive ? archive : readsDb_.get(), bench);
}

void TfmMain::ShowDatabaseStatus(bool stored, const std::string &detail) {
  if (!stored) {
    // As with record writes, the recovery note appears only on the first success after a failure.
    ShowStatusNote(QStringLiteral("数据库未能写入（当天的文件已保存）：") + FromGbk(detail), true);
  } else if (databaseFailed_) {
    ShowStatusNote(QStringLiteral("数据库已恢复写入"));
  }
  databaseFailed_ = !stored;
}

void TfmMain::ShowSeenBefore(const db::SeenBefore &seen) {
  for (const std::string &text : {db::SeenBeforeText(seen), db::SuspectedCopyText(seen)}) {
    if (text.empty()) continue;
    const QString line = QString::fromStdString(text);
    // Notes about a different chip stay until replaced; the others end after kStatusNoteMs.
    ShowStatusNote(line, seen.differentChip);
    AddLogLine(line);
  }
}

void TfmMain::AddLogLine(const QString &text) {
  // LinesToDropBeforeAppend says how many of the oldest lines must go before one more is appended.
  const int excess = static_cast<int>(LinesToDropBeforeAppend(static_cast<size_t>(logLines_)));
  if (excess > 0) {
    QTextCursor cursor(memoEngneer->document());
    cursor.movePosition(QTextCursor::Start);
    // The selection runs from the start over `excess` block boundaries. With excess 1 it ends at
    // the start of the second line, so exactly the oldest line is removed.
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, excess);
    cursor.removeSelectedText();
    logLines_ -= excess;
  }
  memoEngneer->appendPlainText(text);
  ++logLines_;
}

void TfmMain::AppendEngineeringLines(const QStringList &lines) {
  // These lines are appended without trimming; the next AddLogLine trims the excess, since
  // logLines_ counts them.
  for (const QString &line : lines) memoEngneer->appendPlainText(line);
  logLines_ += static_cast<int>(lines.size());
}

void TfmMain::ClearStatusNote() {
  statusNoteTimer_->stop();
  spSkinStatusPanel1->setText(QStringLiteral("更新日期: ") + BuildDateText());
}

void TfmMain::ShowStatusNote(const QString &text, bool untilReplaced) {
  spSkinStatusPanel1->setText(text);
  // An untilReplaced note stops the timer so an earlier timed note cannot clear it; any other note
  // restarts the 15 s.
  if (untilReplaced)
    statusNoteTimer_->stop();
  else
    statusNoteTimer_->start(kStatusNoteMs);
}

void TfmMain::changeEvent(QEvent *event) {
  QWidget::changeEvent(event);
  // A new skin: the connection state's colour follows the new background.
  if (event->type() == QEvent::PaletteChange && spSkinStatusPanel2) ShowConnectionState(link_.State());
}

void TfmMain::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  if (identifiedWhileHidden_) {
    identifiedWhileHidden_ = false;
    // The signal is sent from the event loop once the window is on screen. The serial is checked
    // again because the instrument may have gone meanwhile.
    QTimer::singleShot(0, this, [this] {
      if (link_.instrumentInfo.serialNumber() != 0) emit instrumentIdentified();
    });
  }
}

void TfmMain::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // Any resize from outside is undone, so the window keeps its design size.
  if (width() != kMainClientWidth || height() != kMainClientHeight)
    resize(kMainClientWidth, kMainClientHeight);
}

void TfmMain::closeEvent(QCloseEvent *event) {
  // The close is refused while the updater holds the instrument; the user has to wait and close
  // again.
  if (updater_->HoldsInstrument()) {
    // Cut off now, the instrument would be left half written.
    ShowStatusNote(QStringLiteral("正在更新仪器固件，请等待更新完成"));
    event->ignore();
    return;
  }
  // The list is on disk after every read already; this write catches one that failed.
  if (records_) {
    records_->Save();
    records_->Reads().Save();
  }
  event->accept();
}

}  // namespace qm

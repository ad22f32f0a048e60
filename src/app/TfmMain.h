#pragma once
// The main window: the reading page with its nine result fields, the engineering page, the menu,
// the status bar with the connection state, and the instrument link with its reader thread.
// Controls carry their design names as object names.
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "database/ReadsDatabase.h"
#include "firmware/ui/FirmwareProgressPanel.h"
#include "firmware/ui/FirmwareUpdater.h"
#include "layouts/ui/InstrumentLayouts.h"
#include "link/InstrumentIdentification.h"
#include "link/InstrumentLink.h"
#include "link/ReportQueue.h"
#include "reading/FrameDispatcher.h"
#include "reading/ReadingView.h"
#include "reading/RecordStore.h"
#include "serial/Comm.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTimer;

namespace qm {

class DeviceWatcher;
class LayoutsAroundUpdate;

struct MainWindowOptions {
  std::string occupancyMutexName = "QM738";  // held while this program uses the instrument
  uint32_t infoMaskConstant;                 // K of the information exchange
  int devicePollMs = 1000;                   // fallback enumeration interval of the device watcher
  int identifyIntervalMs = 1000;             // Timer2
  std::string dataDir;                       // SN.TXT and the records folder; empty: AppPaths::DataDir()
  FirmwareUpdaterOptions firmware;           // where the carried firmware comes from, waits
  bool autoFirmwareCheck = true;             // the firmware check after an instrument is identified
  int skinIndex = 20;                        // currentSkinIndex, as the options file gave it
};
MainWindowOptions DefaultMainWindowOptions();

class TfmMain : public QWidget, private ReportSink, private ReadingView {
  Q_OBJECT

 public:
  explicit TfmMain(HidBackend &backend, MainWindowOptions options = DefaultMainWindowOptions(),
                   QWidget *parent = nullptr);
  ~TfmMain() override;

  InstrumentLink &Link() { return link_; }
  FrameDispatcher &Dispatcher() { return *dispatcher_; }
  RecordStore &Records() { return *records_; }
  FirmwareUpdater &Updater() { return *updater_; }
  TComm &Comm() { return *Comm1; }

  // The label text and automatic printing after a live read (the print dialog's PrintAfterRead):
  // receives the ASN, its short serial (GBK) and whether "PC打印条码" is ticked; tells whether a
  // label was printed and, when one that should have printed did not, why.
  struct PrintAfterReadOutcome {
    bool printed = false;
    QString problem;
  };
  using PrintAfterReadHandler = std::function<PrintAfterReadOutcome(
      const std::string &asn, const std::string &shortSerial, bool autoPrint)>;
  void SetPrintAfterRead(PrintAfterReadHandler handler) { printAfterRead_ = std::move(handler); }
  // "PC打印设置": shows the print dialog (set by the start-up once the dialog exists).
  void SetPrintDialogOpener(std::function<void()> opener) { openPrintDialog_ = std::move(opener); }
  // "今日记录": reprints one label of an earlier read with the current settings (set by the
  // start-up once the print dialog exists); returns why it was not printed, empty when it was.
  using Reprinter = std::function<QString(const std::string &asn, const std::string &shortSerial)>;
  void SetReprinter(Reprinter reprinter) { reprint_ = std::move(reprinter); }
  // "关于(&A)": shows the about box (set by the start-up, which owns it).
  void SetAboutOpener(std::function<void()> opener) { openAbout_ = std::move(opener); }
  // "串口打印设置": shows the print layouts window with the layouts just read from the instrument
  // and the row to select (set by the start-up once the window exists).
  void SetLayoutsWindowOpener(LayoutsWindowOpener opener) { openLayoutsWindow_ = std::move(opener); }
  // "读码历史": shows the reads history window (set by the start-up, which makes it).
  void SetHistoryOpener(std::function<void()> opener) { openHistory_ = std::move(opener); }
  // "数据库设置": shows the database settings window (set by the start-up).
  void SetDatabaseSettingsOpener(std::function<void()> opener) { openDatabaseSettings_ = std::move(opener); }

  // Appends one line to the engineering log, keeping at most 500 older lines.
  void AddLogLine(const QString &text);
  // Appends lines directly, without the 500-line rule (the decoder's lines).
  void AppendEngineeringLines(const QStringList &lines);
  // A note in the status bar (record write failures, printing problems) in place of the build
  // date, which returns after a while unless the note stays until replaced.
  void ShowStatusNote(const QString &text, bool untilReplaced = false);
  // The build date back in place of a note.
  void ClearStatusNote();
  // The instrument is connected and identified, and runs its boot loader (firmware checksum 0).
  bool InstrumentInUpdateMode() const;
  // The bench's reads database (nullptr when it could not be opened: openError, UTF-8, goes to the
  // status bar). Every live read goes to it after the day's files; the window keeps it open.
  void UseReadsDatabase(std::unique_ptr<db::ReadsDatabase> database, const std::string &bench,
                        const std::string &openError);
  db::ReadsDatabase *ReadsDb() { return readsDb_.get(); }
  // The archive live reads go to instead of the bench's own database (line mode, which stores in it
  // first), with the bench's name; nullptr: the bench's own database. It must outlive its use.
  void SetReadArchive(db::ReadArchive *archive, const std::string &bench);

  // Handlers named after their controls and events.
  void HidCtlDeviceChange();
  void WMCommNotify(const HidReportData &report);
  void Timer2Timer();
  void N4Click();
  // "选择皮肤" and "打开皮肤文件".
  void N3Click();
  void menuSkinClick();
  // The built-in skin chosen in this run (written to the options file at the end).
  int CurrentSkinIndex() const { return options_.skinIndex; }
  // "语言" (hidden menu N6): the items N7, N8 and N9 carry the language index as their data.
  void N7Click(QAction *sender);
  // Caption and hint of the window for a language index (outside 0..2: unchanged).
  void SelectLanguage(int index);
  void menuUpdataFirmwareClick();
  void N32Click();
  void menuAboutClick();
  void menuTodayReadsClick();
  void N24Click();
  void spSkinButton1Click();
  void spSkinButton2Click();
  void spSkinButton3Click();
  void spSkinButton4Click();
  // The hidden label-printer test on the PC's serial port (Comm1).
  void Button1Click();
  void N1Click();
  void N2Click();

 signals:
  void instrumentIdentified();  // Timer2 obtained the information of a newly connected instrument

 protected:
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void changeEvent(QEvent *event) override;
  void closeEvent(QCloseEvent *event) override;

 private:
  void BuildDesign();
  void BuildMenu();
  void FormCreate();
  void ShowConnectionState(ConnectionState state);
  // In the update mode: says that `what` cannot be done now, and returns true.
  bool RefuseInUpdateMode(const QString &what);
  void PostReport(const HidReportData &report) override;  // reader thread
  // Every frame of the asynchronous path: the identification's reply, or what the reader shows.
  void HandleFrame(uint32_t command, std::span<const uint8_t> payload);
  // Handles a slice of the reports the reader queued, and comes back for the rest after the
  // window's other events.
  void DrainReports();
  void InstrumentIdentifiedNow();

  // What the reading core shows (texts arrive as GBK bytes).
  void ShowFields(const ResultFields &fields) override;
  void ClearFields() override;
  void AppendEngineeringLines(std::span<const std::string> lines) override;
  void AddLogLine(const std::string &line) override;
  bool CopyAsnChecked() const override;
  void SetClipboardText(const std::string &text) override;
  void ShowInfoMessage(const std::string &text) override;
  void ShowRecordWriteStatus(bool ok, const std::string &detail) override;
  void PrintAfterRead(const std::string &asn, const std::string &shortSerial) override;
  void ShowDuplicateRead(const std::string &asn, const std::string &firstTimeText) override;
  void ShowDatabaseStatus(bool stored, const std::string &detail) override;
  void ShowSeenBefore(const db::SeenBefore &seen) override;

  MainWindowOptions options_;
  InstrumentLink link_;
  InstrumentIdentification identification_;
  uint64_t identifiedClaim_ = 0;  // the link's claim the identification belongs to
  ReportQueue reports_;           // from the reader thread
  size_t droppedReportsLogged_ = 0;
  std::unique_ptr<db::ReadsDatabase> readsDb_;  // outlives dispatcher_, which writes to it
  bool databaseFailed_ = false;
  std::unique_ptr<RecordStore> records_;
  std::unique_ptr<FrameDispatcher> dispatcher_;
  PrintAfterReadHandler printAfterRead_;
  std::function<void()> openPrintDialog_;
  LayoutsWindowOpener openLayoutsWindow_;
  std::function<void()> openAbout_;
  std::function<void()> openHistory_;
  std::function<void()> openDatabaseSettings_;
  Reprinter reprint_;
  class TfmTodayReads *todayReads_ = nullptr;
  std::unique_ptr<DeviceWatcher> watcher_;
  std::unique_ptr<LayoutsAroundUpdate> layoutsAroundUpdate_;
  std::unique_ptr<FirmwareProgressPanel> updateView_;  // RzLabel1, spSkinGauge1 and the commands
  std::unique_ptr<FirmwareUpdater> updater_;           // before the link goes, its transfer thread is joined
  QTimer *Timer2 = nullptr;
  TComm *Comm1 = nullptr;

  QMenuBar *MenuBar = nullptr;
  QTabWidget *spSkinPageControl1 = nullptr;
  QLineEdit *Edit1 = nullptr, *Edit2 = nullptr, *Edit3 = nullptr, *Edit4 = nullptr, *Edit5 = nullptr,
            *Edit6 = nullptr, *Edit7 = nullptr, *Edit8 = nullptr, *Edit9 = nullptr;
  QPushButton *spSkinButton1 = nullptr, *spSkinButton2 = nullptr, *spSkinButton3 = nullptr,
              *spSkinButton4 = nullptr;
  QCheckBox *cbCopyAsn = nullptr, *cbPrintBarcode = nullptr;
  QPlainTextEdit *memoEngneer = nullptr;
  QLabel *spSkinStatusPanel1 = nullptr, *spSkinStatusPanel2 = nullptr;
  QLabel *RzLabel1 = nullptr;
  QProgressBar *spSkinGauge1 = nullptr;
  QTimer *statusNoteTimer_ = nullptr;
  std::array<QLineEdit *, kResultFieldCount> resultEdits_{};
  int logLines_ = 0;
  QString captionText_ = QStringLiteral("CordScope");  // the designed caption until a language is set
  bool showingFile_ = false;            // the fields show a result file opened with "打开(&O)"
  bool identifiedWhileHidden_ = false;  // the firmware check waits until the window is shown
  bool recordWriteFailed_ = false;
};

// Shown when a command needs the instrument and none is connected.
inline constexpr char kNotConnectedMessage[] = "仪器未连接!";

// The build date as YYYY.MM.DD from a compiler date text "Mmm dd yyyy".
QString BuildDateText(const char *compilerDate = __DATE__);

}  // namespace qm

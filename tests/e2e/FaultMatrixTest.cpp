// The fault matrix of the instrument side: the whole main window against a virtual instrument that
// is pulled out, answers late or never, sends broken frames or floods the link, shares the bus with
// other devices or is held by another program. Each case says what the user sees; after each, the
// same must hold: the window responds, no thread is left behind, the day's files are whole, and
// the next plug-in identifies the instrument and reads again.
#include <dirent.h>
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <atomic>
#include <functional>
#include <thread>

#include "E2eSupport.h"
#include "app/Application.h"
#include "layouts/ui/TfmSettings.h"
#include "link/ConnectionStatus.h"
#include "platform/Language.h"
#include "platform/NamedMutex.h"
#include "reading/FrameDispatcher.h"
#include "reading/ReadsStore.h"
#include "reading/RecordStore.h"
#include "support/ModalHelpers.h"

namespace qmtest {
namespace {

constexpr char kAsn0[] = "DQ57253HJ0QF1KPAT";
constexpr char kAsn1[] = "FCD83410PZ7G2HNAK";
constexpr char kAsn2[] = "F4Y92618R1MQ5CXAW";

int ThreadCount() {
  int count = 0;
  if (DIR *dir = ::opendir("/proc/self/task")) {
    while (const dirent *entry = ::readdir(dir))
      if (entry->d_name[0] != '.') ++count;
    ::closedir(dir);
  }
  return count;
}

// The 64 data bytes of a header report from the instrument.
qm::HidReportData Header(uint32_t length, uint32_t checksum, uint32_t command) {
  qm::HidReportData r{};
  const uint8_t markers[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0x55, 0x55, 0x55, 0x55};
  std::copy(std::begin(markers), std::end(markers), r.begin());
  for (int i = 0; i < 4; ++i) {
    r[8 + i] = static_cast<uint8_t>(length >> (8 * i));
    r[12 + i] = static_cast<uint8_t>(checksum >> (8 * i));
    r[16 + i] = static_cast<uint8_t>(command >> (8 * i));
  }
  return r;
}

// A log-text frame (command 3) of one payload report.
std::vector<qm::HidReportData> LogFrame(const std::string &text) {
  qm::HidReportData payload{};
  std::copy(text.begin(), text.end(), payload.begin());
  uint32_t sum = 0;
  for (size_t i = 0; i <= text.size(); ++i) sum += payload[i];
  return {Header(static_cast<uint32_t>(text.size() + 1), sum, 3), payload};
}

// How long the window went without handling a 20 ms timer, from construction on.
class ResponseWatch {
 public:
  ResponseWatch() {
    QObject::connect(&ticker_, &QTimer::timeout, [this] {
      longestGap_ = std::max(longestGap_, clock_.elapsed() - last_);
      last_ = clock_.elapsed();
    });
    clock_.start();
    ticker_.start(20);
  }
  qint64 LongestGapMs() const { return std::max(longestGap_, clock_.elapsed() - last_); }

 private:
  QElapsedTimer clock_;
  QTimer ticker_;
  qint64 last_ = 0, longestGap_ = 0;
};

class FaultMatrix : public MainWindowFixture {
 public:
  void SetUp() override {
    MainWindowFixture::SetUp();
    settings = std::make_unique<qm::TfmSettings>(window.get());
    qm::ConnectLayoutsWindow(*window, *settings);
    ASSERT_TRUE(WaitIdentified());
    ASSERT_TRUE(ReadAndWaitFor(kAsn0));  // the day's files exist before the fault
    baselineThreads = ThreadCount();
  }
  void TearDown() override {
    settings.reset();
    MainWindowFixture::TearDown();
  }

  bool Connected() { return window->Link().HasReader(); }
  bool WaitIdentified(int ms = 5000) {
    return QTest::qWaitFor([&] { return window->Link().instrumentInfo.serialNumber() != 0; }, ms);
  }
  // Until the window shows that no instrument is connected (an occupied one has no reader either).
  bool WaitDisconnected() {
    return QTest::qWaitFor(
        [&] { return !Connected() && ConnectionText() == StateText(qm::ConnectionState::NotConnected); },
        3000);
  }
  QString ConnectionText() { return window->findChild<QLabel *>("spSkinStatusPanel2")->text(); }
  static QString StateText(qm::ConnectionState state) {
    return QString::fromStdString(qm::StatusFor(state, qm::LanguageIndex()).text);
  }
  QString Note() { return window->findChild<QLabel *>("spSkinStatusPanel1")->text(); }
  void PressLayouts() { window->findChild<QPushButton *>("spSkinButton3")->click(); }
  void Inject(const std::vector<qm::HidReportData> &reports) {
    for (const qm::HidReportData &r : reports) device.Device()->SendInputReport(r);
  }
  // Lets whatever a press or an injection started arrive and be handled.
  void Settle(int ms = 300) { QTest::qWait(ms); }

  // The instrument as it was before the fault.
  void Heal() {
    device.SetCorruptChecksum(false);
    device.SetReplyDelayMs(0);
    device.SetReadDelayMs(0);
    device.SetLayoutAnswer(qm::instrument::LayoutAnswer::kBlock);
    device.SetUnplugAfterReports(0);
    device.SetAnswersInfoRequests(true);
  }

  // What must hold after every case.
  void ExpectRecovered() {
    // The window responds: a call posted now runs at once.
    bool ran = false;
    QTimer::singleShot(0, window.get(), [&] { ran = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran; }, 2000));

    // The next plug-in is identified and reads.
    Heal();
    if (device.Plugged()) device.Unplug();
    ASSERT_TRUE(WaitDisconnected());
    EXPECT_EQ(ConnectionText(), StateText(qm::ConnectionState::NotConnected));
    device.Plug();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Connected(); }, 3000));
    ASSERT_TRUE(WaitIdentified(10000));
    EXPECT_EQ(ConnectionText(), StateText(qm::ConnectionState::Connected));
    device.SelectAccessory(1);
    EXPECT_TRUE(ReadAndWaitFor(kAsn1));

    // No thread is left behind: the reader of the old claim has ended.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ThreadCount() <= baselineThreads; }, 3000))
        << ThreadCount() << " threads, " << baselineThreads << " before";

    // The day's files are whole: they load again and hold every read that was shown.
    ExpectDayFilesHold({kAsn0, kAsn1});
  }

  void ExpectDayFilesHold(const std::vector<std::string> &asns) {
    const qm::RecordStore again(dataDir.path().toStdString(), qm::RecordStore::Today());
    const std::vector<std::string> &lines = again.RecordList();
    for (const std::string &line : lines)
      EXPECT_TRUE(line == kAsn0 || line == kAsn1 || line == kAsn2) << "a broken record line '" << line << "'";
    for (const std::string &asn : asns)
      EXPECT_NE(std::find(lines.begin(), lines.end(), asn), lines.end()) << asn;
    EXPECT_TRUE(again.Reads().EarlierRowsLoaded());
    EXPECT_EQ(again.Reads().Rows().size(), again.RecordList().size());
    const std::string sn = ReadFile(dataDir.filePath("SN.TXT").toStdString());
    EXPECT_EQ(sn.size(), 14u) << sn;  // one short serial and CR LF
  }

  std::unique_ptr<qm::TfmSettings> settings;
  int baselineThreads = 0;
};

// One row of the matrix: causes the fault, waits for its outcome and checks what the user sees.
struct DeviceFault {
  const char *name;
  std::function<void(FaultMatrix &)> run;
};

void PrintTo(const DeviceFault &fault, std::ostream *os) {
  *os << fault.name;
}

class DeviceFaults : public FaultMatrix, public ::testing::WithParamInterface<DeviceFault> {};

TEST_P(DeviceFaults, UserSeesItAndTheBenchGoesOn) {
  GetParam().run(*this);
  ExpectRecovered();
}

std::vector<DeviceFault> DeviceFaultTable() {
  using qm::ConnectionState;
  using qm::instrument::LayoutAnswer;
  return {
      // Pulled out in the middle of each exchange.
      {"UnplugDuringARead",
       [](FaultMatrix &t) {
         t.device.SetReadDelayMs(400);
         t.window->findChild<QLineEdit *>("Edit7")->clear();
         t.PressRead();
         QTimer::singleShot(100, [&t] { t.device.Unplug(); });
         ASSERT_TRUE(t.WaitDisconnected());
         t.Settle(600);
         EXPECT_TRUE(t.Field("Edit7").isEmpty());  // nothing half-read is shown
         EXPECT_EQ(t.ConnectionText(), FaultMatrix::StateText(ConnectionState::NotConnected));
         EXPECT_TRUE(t.messages.shown.isEmpty());
       }},
      {"UnplugDuringTheIdentification",
       [](FaultMatrix &t) {
         t.device.Unplug();
         ASSERT_TRUE(t.WaitDisconnected());
         t.device.SetReplyDelayMs(2000);
         const size_t before = t.device.InfoRequestsReceived();
         t.device.Plug();
         ASSERT_TRUE(QTest::qWaitFor([&] { return t.device.InfoRequestsReceived() > before; }, 3000));
         t.device.Unplug();
         ASSERT_TRUE(t.WaitDisconnected());
         EXPECT_EQ(t.window->Link().instrumentInfo.serialNumber(), 0u);
         EXPECT_EQ(t.ConnectionText(), FaultMatrix::StateText(ConnectionState::NotConnected));
         EXPECT_TRUE(t.messages.shown.isEmpty());
       }},
      {"UnplugDuringTheLayoutsRead",
       [](FaultMatrix &t) {
         t.device.SetLayoutAnswer(LayoutAnswer::kNone);
         std::thread unplug([&t] {
           std::this_thread::sleep_for(std::chrono::milliseconds(100));
           t.device.Unplug();
         });
         t.PressLayouts();  // the read waits on the user-interface thread; the removal ends it
         unplug.join();
         EXPECT_EQ(t.messages.shown, QStringList({QStringLiteral("读取仪器设置失败!")}));
         EXPECT_FALSE(t.settings->isVisible());
       }},
      {"UnplugDuringTheLayoutsDownload",
       [](FaultMatrix &t) {
         const std::vector<uint8_t> before = t.device.StoredLayoutBlock();
         bool shown = false;
         WhenModalAppears([&](QWidget *w) {
           shown = true;
           t.device.SetUnplugAfterReports(40);  // of the 134 reports of the block
           w->findChild<QPushButton *>("btnOk")->click();
           w->findChild<QPushButton *>("btnCancel")->click();
         });
         t.PressLayouts();
         ASSERT_TRUE(shown);
         EXPECT_EQ(t.messages.shown, QStringList({QStringLiteral("下载到设备失败")}));
         EXPECT_EQ(t.device.StoredLayoutBlock(), before);  // a cut-off block is never stored
         ASSERT_TRUE(t.WaitDisconnected());
       }},
      // Broken frames from the instrument.
      {"WrongChecksum",
       [](FaultMatrix &t) {
         t.device.SetCorruptChecksum(true);
         const size_t reads = t.device.ReadCount();
         t.window->findChild<QLineEdit *>("Edit7")->clear();
         t.PressRead();
         ASSERT_TRUE(QTest::qWaitFor([&] { return t.device.ReadCount() > reads; }, 2000));
         t.Settle();
         EXPECT_TRUE(t.Field("Edit7").isEmpty());  // dropped without notice, nothing recorded
         EXPECT_TRUE(t.messages.shown.isEmpty());
       }},
      {"OverlongLengthField",
       [](FaultMatrix &t) {
         // A header that announces more than any frame can hold is noise: the read right after
         // it is not swallowed.
         t.Inject({Header(0xFFFFFF00u, 0, 4)});
         t.device.SelectAccessory(2);
         EXPECT_TRUE(t.ReadAndWaitFor(kAsn2));
         EXPECT_TRUE(t.messages.shown.isEmpty());
       }},
      {"ZeroLength",
       [](FaultMatrix &t) {
         // An empty result frame is a record of the wrong size: the firmware message, nothing else.
         t.Inject({Header(0, 0, 4), qm::HidReportData{}});
         t.Inject(LogFrame("after the empty frame"));
         ASSERT_TRUE(QTest::qWaitFor([&] { return t.Log().contains("after the empty frame"); }, 2000));
         EXPECT_EQ(
             t.messages.shown,
             QStringList({QString::fromUtf8("无法显示结果,请更新固件,更新方法：重启软件,选择更新固件！")}));
         EXPECT_EQ(t.Field("Edit7"), kAsn0);
       }},
      {"HeaderInTheMiddleOfAFrame",
       [](FaultMatrix &t) {
         // A result frame cut off after three reports, then a whole log frame: markers inside a
         // frame being collected are payload, so the log frame completes the cut one, whose
         // checksum fails; both are dropped without notice. A frame after them arrives.
         t.Inject({Header(1280, 12345, 4), qm::HidReportData{}, qm::HidReportData{}, qm::HidReportData{}});
         t.Inject(LogFrame("inside the cut frame"));
         std::vector<qm::HidReportData> rest(16, qm::HidReportData{});  // completes the 1280 bytes
         t.Inject(rest);
         t.Inject(LogFrame("after the cut frame"));
         ASSERT_TRUE(QTest::qWaitFor([&] { return t.Log().contains("after the cut frame"); }, 2000));
         EXPECT_FALSE(t.Log().contains("inside the cut frame"));
         EXPECT_TRUE(t.messages.shown.isEmpty());
         EXPECT_EQ(t.Field("Edit7"), kAsn0);
       }},
      {"FloodOfReports",
       [](FaultMatrix &t) {
         // 100,000 reports at once: 50,000 log frames. The window keeps answering while it works
         // through them, none is lost, and the log keeps its last lines only.
         std::vector<qm::HidReportData> flood;
         flood.reserve(100000);
         for (int i = 0; i < 50000; ++i) {
           const std::vector<qm::HidReportData> frame = LogFrame("flood " + std::to_string(i));
           flood.insert(flood.end(), frame.begin(), frame.end());
         }
         const ResponseWatch watch;
         t.Inject(flood);
         ASSERT_TRUE(QTest::qWaitFor([&] { return t.Log().contains("flood 49999"); }, 120000));
         EXPECT_LE(t.Log().count('\n') + 1, 501);  // 500 kept, then the newest line
         EXPECT_LT(watch.LongestGapMs(), 1000)
             << "the window did not answer for " << watch.LongestGapMs() << " ms";
         EXPECT_TRUE(t.messages.shown.isEmpty());
       }},
      {"LayoutsReplyAfterItsTimeOut",
       [](FaultMatrix &t) {
         t.device.SetReplyDelayMs(5600);
         t.PressLayouts();
         EXPECT_EQ(t.messages.shown, QStringList({QStringLiteral("读取仪器设置失败!")}));
         EXPECT_FALSE(t.settings->isVisible());
         t.Settle(1000);  // the late block arrives and is ignored
         EXPECT_FALSE(t.settings->isVisible());
         EXPECT_EQ(t.messages.shown.size(), 1);
       }},
      {"IdentificationReplyAfterItsTimeOut",
       [](FaultMatrix &t) {
         // Every reply 5.6 s late: none is taken (it may answer an older challenge), and the
         // window goes on reading meanwhile.
         t.device.Unplug();
         ASSERT_TRUE(t.WaitDisconnected());
         t.device.SetReplyDelayMs(5600);
         t.device.Plug();
         ASSERT_TRUE(QTest::qWaitFor([&] { return t.Connected(); }, 3000));
         t.Settle(6500);
         EXPECT_EQ(t.window->Link().instrumentInfo.serialNumber(), 0u);
         EXPECT_TRUE(t.messages.shown.isEmpty());
       }},
      {"NeverAnswersTheInformationRequest",
       [](FaultMatrix &t) {
         t.device.Unplug();
         ASSERT_TRUE(t.WaitDisconnected());
         t.device.SetAnswersInfoRequests(false);
         const size_t before = t.device.InfoRequestsReceived();
         t.device.Plug();
         ASSERT_TRUE(QTest::qWaitFor([&] { return t.device.InfoRequestsReceived() > before; }, 3000));
         // The window answers while the request is outstanding, and reads.
         const ResponseWatch watch;
         t.device.SelectAccessory(2);
         EXPECT_TRUE(t.ReadAndWaitFor(kAsn2));
         t.Settle(7000);  // past the 5 s time-out and the first back-off
         EXPECT_LT(watch.LongestGapMs(), 1000)
             << "the window did not answer for " << watch.LongestGapMs() << " ms";
         // Tried again after the back-off, not every second.
         EXPECT_EQ(t.device.InfoRequestsReceived() - before, 2u);
         EXPECT_EQ(t.window->Link().instrumentInfo.serialNumber(), 0u);
         EXPECT_TRUE(t.messages.shown.isEmpty());
       }},
      // Other devices on the bus, and another program.
      {"SecondInstrumentAndUnrelatedDevices",
       [](FaultMatrix &t) {
         qm::instrument::InstrumentIdentity other;
         other.serialNumber = 20269999;
         qm::instrument::VirtualInstrument second(t.backend, other, t.device.InfoMaskConstant());
         second.Plug();
         t.backend.Plug(qm::instrument::VirtualInstrument::MakeUnrelatedDevice());
         t.backend.Plug(qm::instrument::VirtualInstrument::MakeWrongReportLengthDevice());
         t.Settle();
         // The instrument in use stays in use and reads.
         EXPECT_EQ(t.window->Link().instrumentInfo.serialNumber(), t.device.Identity().serialNumber);
         t.device.SelectAccessory(1);
         EXPECT_TRUE(t.ReadAndWaitFor(kAsn1));
         EXPECT_EQ(second.ReadCount(), 0u);
         // Pulled out, the other instrument is taken, not the unrelated devices.
         t.device.Unplug();
         ASSERT_TRUE(QTest::qWaitFor(
             [&] { return t.window->Link().instrumentInfo.serialNumber() == other.serialNumber; }, 5000));
         second.SelectAccessory(0);
         EXPECT_TRUE(t.ReadAndWaitFor(kAsn0));
         EXPECT_EQ(second.ReadCount(), 1u);
         second.Unplug();
         ASSERT_TRUE(t.WaitDisconnected());
         EXPECT_EQ(t.ConnectionText(), FaultMatrix::StateText(ConnectionState::NotConnected));
       }},
      {"InstrumentOccupiedByAnotherProgram",
       [](FaultMatrix &t) {
         t.device.Unplug();
         ASSERT_TRUE(t.WaitDisconnected());
         auto other = qm::NamedMutex::TryAcquire("QM738-e2e-" + std::to_string(::getpid()));
         ASSERT_TRUE(other);
         t.device.Plug();
         ASSERT_TRUE(QTest::qWaitFor(
             [&] { return t.ConnectionText() == FaultMatrix::StateText(ConnectionState::Occupied); }, 3000));
         t.PressRead();
         EXPECT_EQ(t.messages.shown, QStringList({QStringLiteral("仪器未连接!")}));
         EXPECT_EQ(t.window->Link().instrumentInfo.serialNumber(), 0u);
         // Released by the other program, the next plug-in (in ExpectRecovered) takes it.
       }},
  };
}

INSTANTIATE_TEST_SUITE_P(Matrix, DeviceFaults, ::testing::ValuesIn(DeviceFaultTable()),
                         [](const ::testing::TestParamInfo<DeviceFault> &info) { return info.param.name; });

}  // namespace
}  // namespace qmtest

#pragma once
// One instrument driven from the command line, through the same cores as the main window: the
// link claims the instrument under the same occupancy lock, the information exchange identifies
// it, and the reading core (FrameDispatcher with the day's RecordStore and ReadsStore, and the
// bench's reads database as its read archive) turns the frames it sends into fields, engineering
// lines and records. The process's main thread plays
// the window's part: the reader thread hands reports over through a ReportQueue, and the session
// feeds them to the link's asynchronous path while it waits.
//
// No Qt: the commands built on it start without loading any.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "database/ReadArchive.h"
#include "link/InstrumentLink.h"
#include "link/ReportQueue.h"
#include "reading/FrameDispatcher.h"
#include "reading/ReadingView.h"
#include "reading/RecordStore.h"

namespace qm {
class VirtualHidBackend;
namespace instrument {
class VirtualInstrument;
}
}  // namespace qm

namespace qmtool {

// The lock the main window holds while it uses the instrument.
inline constexpr char kInstrumentLockName[] = "QM738";

struct SessionOptions {
  std::string devicePath;          // only this device (empty: the first instrument present)
  bool virtualInstrument = false;  // a virtual instrument instead of the USB devices
  std::string accessory;           // what the virtual instrument reads: a name, part of one, or an index
  uint32_t readDelayMs = 0;        // the virtual instrument sends a read's result this late
  std::string dataDir;             // SN.TXT and "QM-738 Records"; empty: the program's data folder
  bool record = true;              // reads go to the day's record file, reads file and reads database
  std::string lockName = kInstrumentLockName;
};

// A HID backend that shows only the device at one path (all of them for an empty path).
class DeviceFilterBackend : public qm::HidBackend {
 public:
  DeviceFilterBackend(qm::HidBackend &inner, std::string path) : inner_(inner), path_(std::move(path)) {}
  std::vector<qm::HidDeviceInfo> Enumerate() override;
  std::unique_ptr<qm::HidDevice> Open(const qm::HidDeviceInfo &info) override { return inner_.Open(info); }

 private:
  qm::HidBackend &inner_;
  std::string path_;
};

// Everything one read gave, texts in UTF-8.
struct ReadReport {
  std::string time;  // "HH:MM:SS"
  std::string date;  // "YYYY-MM-DD" (the day whose files received the read)
  qm::ResultFields fields;
  std::vector<std::string> engineeringLines;
  std::vector<std::string> logLines;  // traces and log texts of the instrument since the last read
  uint8_t verdict = 0;
  uint8_t icScheme = 0;
  uint8_t schemeCode = 0;
  std::string verdictText;  // the "IC方案：" field
  std::string shortSerial;  // empty without an ASN
  bool hasAsn = false;
  std::string message;  // set when the instrument sent a record this program cannot show
  // Recording (only for a read with an ASN while recording is on).
  bool recorded = false;
  std::string recordProblem;
  bool duplicate = false;
  std::string firstTime;
  // The reads database (while recording, in a build with it): the row's id when it was stored,
  // otherwise why not; what it knows of the ASN from earlier reads when that is worth telling.
  std::string readId;
  std::string databaseProblem;
  std::string seenBefore;     // "该序列号曾于 … 在 … 读过，共 N 次"
  std::string suspectedCopy;  // "序列号相同但芯片不同，疑似仿冒"
  int64_t seenCount = 0;
  // Printing (when a printer was given).
  bool printed = false;
  std::string printProblem;
};

class InstrumentSession : private qm::ReportSink, private qm::ReadingView {
 public:
  explicit InstrumentSession(SessionOptions options);
  ~InstrumentSession() override;
  InstrumentSession(const InstrumentSession &) = delete;
  InstrumentSession &operator=(const InstrumentSession &) = delete;

  // False when the accessory named for the virtual instrument does not exist (the usage is wrong).
  bool AccessoryKnown() const { return accessoryKnown_; }
  // The accessory names of the virtual instrument, in index order (UTF-8).
  static std::vector<std::string> VirtualAccessoryNames();

  qm::HidBackend &Backend() { return filter_; }
  // Every instrument present (or the one at the path given), whether busy or not.
  std::vector<qm::HidDeviceInfo> InstrumentsPresent();
  // Claims the instrument, as the main window does when a device arrives.
  qm::ConnectionState Claim();
  qm::InstrumentLink &Link() { return *link_; }
  uint32_t InfoMaskConstant() const { return infoMaskConstant_; }
  // The exchange behind "仪器信息": true when the instrument answered.
  bool Identify(uint32_t timeoutMs = qm::kReplyTimeoutMs);
  const qm::InstrumentInfo &Info() const { return link_->instrumentInfo; }
  // The path of the claimed instrument (empty before a claim).
  const std::string &ClaimedPath() const { return claimedPath_; }
  const std::string &DataDir() const { return options_.dataDir; }
  qm::instrument::VirtualInstrument *Virtual() { return instrument_.get(); }

  // Label printing after each read with an ASN (the print dialog's PrintAfterRead): returns an
  // empty text when a label was printed, otherwise why not (UTF-8).
  using Printer = std::function<std::string(const std::string &asnGbk, const std::string &shortSerialGbk)>;
  void SetPrinter(Printer printer) { printer_ = std::move(printer); }

  // The virtual instrument's read button is pressed every `interval` while Wait runs (0: never),
  // so that a watch of it sees reads the instrument starts on its own.
  void PressButtonEvery(std::chrono::milliseconds interval) { pressEvery_ = interval; }

  // Starts a read (command 5), as "读码" does. False when it could not be sent.
  bool StartRead();

  enum class Event {
    kRead,     // a read result arrived (report filled)
    kCleared,  // the instrument emptied its result (the accessory was taken out)
    kLost,     // the instrument went away
    kBack,     // an instrument is claimed again after kLost
    kTimeout,  // nothing before the deadline
    kStopped,  // the stop flag was set
  };
  // Handles what the instrument sends until one of the events. While the instrument is lost it
  // looks for it again every pollMs.
  Event Wait(std::chrono::steady_clock::time_point deadline, const std::atomic<bool> *stop,
             ReadReport &report, std::chrono::milliseconds pollMs = std::chrono::milliseconds(250));

  // Stops the reader and releases the instrument and its lock; the records are on disk already.
  void Release();

 private:
  // Reader thread.
  void PostReport(const qm::HidReportData &report) override;
  // What the reading core shows.
  void ShowFields(const qm::ResultFields &fields) override;
  void ClearFields() override;
  void AppendEngineeringLines(std::span<const std::string> lines) override;
  void AddLogLine(const std::string &line) override;
  bool CopyAsnChecked() const override { return false; }
  void SetClipboardText(const std::string &) override {}
  void ShowInfoMessage(const std::string &text) override;
  void ShowRecordWriteStatus(bool ok, const std::string &detail) override;
  void ShowDuplicateRead(const std::string &asn, const std::string &firstTimeText) override;
  void PrintAfterRead(const std::string &asn, const std::string &shortSerial) override;
  void ShowDatabaseStatus(bool stored, const std::string &detail) override;
  void ShowSeenBefore(const qm::db::SeenBefore &seen) override;

  void StartReading();
  // The bench's reads database as the window opens it, as the dispatcher's read archive.
  void OpenReadsDatabase();
  // Every read archived carries the serial of the instrument identified last.
  void PassInstrumentSerial();
  void HandleFrame(uint32_t command, std::span<const uint8_t> payload);

  SessionOptions options_;
  std::unique_ptr<qm::HidBackend> hidapi_;
  std::unique_ptr<qm::VirtualHidBackend> virtualBackend_;
  std::unique_ptr<qm::instrument::VirtualInstrument> instrument_;
  bool accessoryKnown_ = true;
  DeviceFilterBackend filter_;
  uint32_t infoMaskConstant_ = 0;
  std::unique_ptr<qm::InstrumentLink> link_;
  std::string claimedPath_;
  std::unique_ptr<qm::RecordStore> records_;
  std::unique_ptr<qm::db::ReadArchive> readsDb_;
  std::string readsDbProblem_;  // why the reads database could not be opened (UTF-8)
  std::unique_ptr<qm::FrameDispatcher> dispatcher_;
  Printer printer_;
  std::chrono::milliseconds pressEvery_{0};
  std::chrono::steady_clock::time_point nextPress_{};

  qm::ReportQueue reports_;
  std::mutex wakeMutex_;
  std::condition_variable wake_;
  bool woken_ = false;
  struct KeptFrame {
    uint32_t command;
    std::vector<uint8_t> payload;
  };
  std::vector<KeptFrame> foreignFrames_;  // came during an exchange; handled by the next Wait

  ReadReport pending_;     // filled by the reading core while a read comes in
  bool readDone_ = false;  // a result (or the firmware message) arrived
  bool cleared_ = false;
};

// Texts of the core (GBK) for a terminal or JSON (UTF-8).
std::string Utf8(const std::string &gbk);

}  // namespace qmtool

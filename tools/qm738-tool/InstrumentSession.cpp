/*
 * Connects the tool to one instrument: a real HID backend or a virtual backend with a simulated
 * instrument, narrowed by a device-path filter and driven through an InstrumentLink. Callers claim
 * the instrument, identify it, then start reading. The link's reader pushes raw reports in through
 * PostReport, and Wait decodes them one at a time on the caller's thread. Decoding goes through a
 * FrameDispatcher whose view callbacks, implemented here, fill pending_, which Wait hands out when
 * a read result arrives. Frames that arrive during an exchange are kept and handled at the start
 * of the next Wait, and the destructor releases the link.
 */
#include "InstrumentSession.h"

#include <charconv>

#ifdef QM_TOOL_READS_DATABASE
#include "database/BenchDatabase.h"
#include "database/ReadsImport.h"
#endif
#include "instrument/VirtualInstrument.h"
#include "link/Commands.h"
#include "link/InstrumentInfoExchange.h"
#include "platform/AppPaths.h"
#include "platform/Gbk.h"
#include "platform/HidapiBackend.h"
#include "platform/IniFile.h"
#include "platform/LocalTime.h"
#include "platform/VirtualHidBackend.h"

namespace qmtool {

namespace {

// Formats a zero-padded year-month-day string. The 16-byte buffer holds it with room to spare.
std::string DateText(std::chrono::year_month_day date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

// The index of the accessory a name stands for: its index in decimal, its whole name, or a part
// of exactly one name.
std::optional<size_t> FindAccessory(const std::vector<qm::instrument::Accessory> &accessories,
                                    const std::string &name) {
  size_t index = 0;
  // A name that is entirely digits is taken as an index. An out-of-range index gives nullopt and
  // does not fall back to name matching. "12abc" parses only partly, so it is treated as a name.
  const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), index);
  if (ec == std::errc() && end == name.data() + name.size())
    return index < accessories.size() ? std::optional(index) : std::nullopt;
  std::optional<size_t> found;
  // An exact name returns at once. A second partial match returns nullopt straight away, so an
  // exact name listed after two partial matches is never reached.
  for (size_t i = 0; i < accessories.size(); ++i) {
    if (accessories[i].name == name) return i;
    if (accessories[i].name.find(name) != std::string::npos) {
      if (found) return std::nullopt;  // ambiguous
      found = i;
    }
  }
  return found;
}

}  // namespace

// Converts GBK text coming from the instrument and dispatcher into UTF-8 for terminal and JSON
// output.
std::string Utf8(const std::string &gbk) {
  return qm::Utf8FromGbk(gbk);
}

std::vector<qm::HidDeviceInfo> DeviceFilterBackend::Enumerate() {
  std::vector<qm::HidDeviceInfo> devices = inner_.Enumerate();
  // An empty path means no filtering; otherwise only the device with exactly that path remains.
  if (!path_.empty())
    std::erase_if(devices, [this](const qm::HidDeviceInfo &info) { return info.path != path_; });
  return devices;
}

std::vector<std::string> InstrumentSession::VirtualAccessoryNames() {
  std::vector<std::string> names;
  for (const qm::instrument::Accessory &accessory : qm::instrument::SampleAccessories())
    names.push_back(accessory.name);
  return names;
}

// Exactly one backend is created, hidapi or virtual, depending on the options. filter_ is bound to
// whichever one exists, so all enumeration passes through the path filter.
InstrumentSession::InstrumentSession(SessionOptions options)
    : options_(std::move(options)),
      hidapi_(options_.virtualInstrument ? nullptr : std::make_unique<qm::HidapiBackend>()),
      virtualBackend_(options_.virtualInstrument ? std::make_unique<qm::VirtualHidBackend>() : nullptr),
      filter_(hidapi_ ? static_cast<qm::HidBackend &>(*hidapi_) : *virtualBackend_, options_.devicePath) {
  if (options_.dataDir.empty()) options_.dataDir = qm::AppPaths::DataDir();
  if (virtualBackend_) {
    instrument_ = std::make_unique<qm::instrument::VirtualInstrument>(*virtualBackend_);
    if (!options_.accessory.empty()) {
      const std::optional<size_t> index = FindAccessory(instrument_->Accessories(), options_.accessory);
      // accessoryKnown_ records whether the name resolved. When it did not, the virtual instrument
      // keeps its default accessory.
      accessoryKnown_ = index.has_value();
      if (index) instrument_->SelectAccessory(*index);
    }
    instrument_->SetReadDelayMs(options_.readDelayMs);
    instrument_->Plug();
    // The virtual instrument supplies its own mask constant; a real instrument takes it from
    // Options.ini in the data directory.
    infoMaskConstant_ = instrument_->InfoMaskConstant();
  } else {
    // K as the program's options file sets it for the instrument's firmware.
    infoMaskConstant_ = qm::InfoMaskConstantSetting(qm::IniFile(options_.dataDir + "/Options.ini"));
  }
  link_ = std::make_unique<qm::InstrumentLink>(filter_, options_.lockName);
  // Frames that came during an exchange (a button read while identifying) are handled afterwards.
  link_->SetForeignFrameHandler([this](uint32_t command, std::span<const uint8_t> payload) {
    // The payload is copied, because the span is only valid during the callback.
    foreignFrames_.push_back({command, std::vector<uint8_t>(payload.begin(), payload.end())});
  });
}

InstrumentSession::~InstrumentSession() {
  Release();
}

// The report sink is cleared first, so the reader cannot push reports into this session while the
// link closes.
void InstrumentSession::Release() {
  if (!link_) return;
  link_->SetReportSink(nullptr);
  // A virtual instrument leaves at once, so the reader ends without waiting out its read slice.
  if (instrument_) instrument_->Unplug();
  link_->Close();
  claimedPath_.clear();
}

// Devices pass both the path filter and the link's instrument test.
std::vector<qm::HidDeviceInfo> InstrumentSession::InstrumentsPresent() {
  std::vector<qm::HidDeviceInfo> devices = filter_.Enumerate();
  std::erase_if(devices,
                [](const qm::HidDeviceInfo &info) { return !qm::InstrumentLink::IsInstrumentDevice(info); });
  return devices;
}

// The session becomes the report sink before the link looks for devices, so reports that arrive
// right after the connection reach the queue.
qm::ConnectionState InstrumentSession::Claim() {
  link_->SetReportSink(this);
  const qm::ConnectionState state = link_->HidCtlDeviceChange();
  claimedPath_.clear();
  if (state == qm::ConnectionState::Connected) {
    // The link claims the first instrument it can open: the first one listed.
    const std::vector<qm::HidDeviceInfo> present = InstrumentsPresent();
    if (!present.empty()) claimedPath_ = present.front().path;
  }
  return state;
}

// The serial number is passed on even when there was no answer, so the dispatcher gets an empty
// serial rather than keeping a stale one.
bool InstrumentSession::Identify(uint32_t timeoutMs) {
  const bool answered = qm::RequestInstrumentInfo(*link_, infoMaskConstant_, timeoutMs);
  PassInstrumentSerial();
  return answered;
}

void InstrumentSession::PassInstrumentSerial() {
  if (!dispatcher_) return;
  const uint32_t serial = link_->instrumentInfo.serialNumber();
  // A serial of 0 is passed as an empty string.
  dispatcher_->SetInstrumentSerial(serial != 0 ? std::to_string(serial) : std::string());
}

// Runs once: a second call returns early because the dispatcher exists. The record store is opened
// for today and the dispatcher reports through this session's view callbacks. The reads database
// is opened only when recording.
void InstrumentSession::StartReading() {
  if (dispatcher_) return;
  records_ = std::make_unique<qm::RecordStore>(options_.dataDir, qm::RecordStore::Today());
  dispatcher_ = std::make_unique<qm::FrameDispatcher>(static_cast<qm::ReadingView &>(*this), *records_,
                                                      options_.dataDir);
  dispatcher_->SetRecording(options_.record);
  PassInstrumentSerial();
  if (options_.record) OpenReadsDatabase();
}

void InstrumentSession::OpenReadsDatabase() {
#ifdef QM_TOOL_READS_DATABASE
  const std::string bench = qm::db::BenchName(options_.dataDir + "/Options.ini");
  qm::db::OpenedReadsDatabase opened = qm::db::OpenBenchReadsDatabase(options_.dataDir);
  // When the database fails to open, reading goes on; the problem text is attached to every later
  // recorded read by ShowFields.
  if (!opened.database) {
    readsDbProblem_ = "数据库无法打开，读码只记入当天的文件：" + opened.error;
    return;
  }
  if (opened.created) {
    // As the window's first start with a database: the day files written before it are imported
    // first, so that today's file, imported later, never doubles the reads archived from now on.
    qm::db::ImportOptions import;
    import.bench = bench;
    qm::db::ImportRecordsFolder(*opened.database, options_.dataDir + "/QM-738 Records", import);
  }
  readsDb_ = std::move(opened.database);
  dispatcher_->SetReadArchive(readsDb_.get(), bench);
#endif
}

bool InstrumentSession::StartRead() {
  // Reading starts before the request is sent, so the dispatcher already exists when the answer
  // arrives.
  StartReading();
  static const uint8_t request[] = {0x20, 0x20};
  return link_->SendFrame(qm::cmd::kReadAccessory, request);
}

// Called from the link's reader. A report the queue refuses wakes nobody. woken_ is set under the
// mutex so that Wait cannot miss the notification between its checks and its sleep.
void InstrumentSession::PostReport(const qm::HidReportData &report) {
  if (!reports_.Push(report)) return;
  {
    std::lock_guard lock(wakeMutex_);
    woken_ = true;
  }
  wake_.notify_one();
}

void InstrumentSession::HandleFrame(uint32_t command, std::span<const uint8_t> payload) {
  dispatcher_->DispatchFrame(command, payload);
  // A read-result frame marks the read as complete, which makes Wait hand out pending_.
  if (command == qm::cmd::kReadResult) readDone_ = true;
}

// Events are checked in this order: read, cleared, stopped, then lost or back (checked every
// pollMs), then timeout. Each sleep lasts at most 50 ms and also ends at the deadline, the next
// device check or the next simulated button press.
InstrumentSession::Event InstrumentSession::Wait(std::chrono::steady_clock::time_point deadline,
                                                 const std::atomic<bool> *stop, ReadReport &report,
                                                 std::chrono::milliseconds pollMs) {
  using Clock = std::chrono::steady_clock;
  StartReading();
  // Only a read moves pending_ out and resets it. Every event clears the read-done and cleared
  // flags for the next call.
  const auto take = [&](Event event) {
    if (event == Event::kRead) {
      report = std::move(pending_);
      pending_ = {};
    }
    readDone_ = false;
    cleared_ = false;
    return event;
  };
  bool lost = link_->State() != qm::ConnectionState::Connected;
  Clock::time_point nextCheck = Clock::now() + pollMs;
  std::vector<qm::HidReportData> slice;
  for (;;) {
    // Kept frames are handled before new reports, but this stops as soon as one of them completes
    // a read; the rest wait for the next call.
    while (!foreignFrames_.empty() && !readDone_) {
      const KeptFrame frame = std::move(foreignFrames_.front());
      foreignFrames_.erase(foreignFrames_.begin());
      HandleFrame(frame.command, frame.payload);
    }
    // One report at a time, so that a read is handed out before the frames that follow it.
    while (!readDone_ && !cleared_) {
      slice.clear();
      reports_.Take(slice, 1);
      if (slice.empty()) break;
      link_->WMCommNotify(slice.front(), [this](uint32_t command, std::span<const uint8_t> payload) {
        HandleFrame(command, payload);
      });
    }
    if (readDone_) return take(Event::kRead);
    if (cleared_) return take(Event::kCleared);
    if (stop && stop->load()) return take(Event::kStopped);

    const Clock::time_point now = Clock::now();
    if (instrument_ && pressEvery_.count() > 0 && now >= nextPress_) {
      // On the first pass nextPress_ is still zero, so the press is only scheduled. The first
      // simulated press comes pressEvery_ later.
      if (nextPress_ != Clock::time_point{}) instrument_->PressReadButton();
      nextPress_ = now + pressEvery_;
    }
    if (now >= nextCheck) {
      nextCheck = now + pollMs;
      // As the window's device watcher does: a removed instrument is released, a new one claimed.
      const qm::ConnectionState state = link_->HidCtlDeviceChange();
      // Only a change is reported: losing a link that was connected when Wait began, or regaining
      // one that was not.
      if (state != qm::ConnectionState::Connected && !lost) return take(Event::kLost);
      if (state == qm::ConnectionState::Connected && lost) {
        const std::vector<qm::HidDeviceInfo> present = InstrumentsPresent();
        claimedPath_ = present.empty() ? std::string() : present.front().path;
        return take(Event::kBack);
      }
    }
    if (now >= deadline) return take(Event::kTimeout);
    std::unique_lock lock(wakeMutex_);
    Clock::time_point until = std::min({deadline, nextCheck, now + std::chrono::milliseconds(50)});
    if (instrument_ && pressEvery_.count() > 0) until = std::min(until, nextPress_);
    // The predicate covers spurious wake-ups. woken_ is reset afterwards, so each notification
    // wakes one pass.
    wake_.wait_until(lock, until, [this] { return woken_; });
    woken_ = false;
  }
}

void InstrumentSession::ShowFields(const qm::ResultFields &fields) {
  pending_.fields = fields;
  // The database problem is attached only to recorded reads.
  if (options_.record && !readsDbProblem_.empty()) pending_.databaseProblem = readsDbProblem_;
  // Fields are converted to UTF-8 before verdictText is copied from them, so the copy is UTF-8
  // too.
  for (std::string &field : pending_.fields) field = Utf8(field);
  const qm::ReadResult &record = dispatcher_->currentResult();
  pending_.verdict = record.verdict();
  pending_.icScheme = record.icScheme();
  pending_.schemeCode = record.schemeCode();
  pending_.verdictText = pending_.fields[qm::kFieldIcScheme];
  pending_.hasAsn = record.hasAsn();
  pending_.shortSerial = record.hasAsn() ? Utf8(qm::ShortSerial(record.asn())) : std::string();
  pending_.time = qm::TimeOfDayText(qm::LocalNow());
  pending_.date = DateText(records_->Date());
}

void InstrumentSession::ClearFields() {
  cleared_ = true;
}

void InstrumentSession::AppendEngineeringLines(std::span<const std::string> lines) {
  for (const std::string &line : lines) pending_.engineeringLines.push_back(Utf8(line));
}

void InstrumentSession::AddLogLine(const std::string &line) {
  pending_.logLines.push_back(Utf8(line));
}

void InstrumentSession::ShowInfoMessage(const std::string &text) {
  pending_.message = Utf8(text);
}

void InstrumentSession::ShowRecordWriteStatus(bool ok, const std::string &detail) {
  pending_.recorded = ok;
  pending_.recordProblem = Utf8(detail);
  // The time of the read as its row holds it.
  if (const qm::ReadRow *row = records_->Reads().LastAdded()) pending_.time = row->time;
}

void InstrumentSession::ShowDuplicateRead(const std::string &, const std::string &firstTimeText) {
  pending_.duplicate = true;
  pending_.firstTime = Utf8(firstTimeText);
}

void InstrumentSession::ShowDatabaseStatus(bool stored, const std::string &detail) {
  // An empty id means the row was never written. A non-empty id with stored false means the row
  // was written but the look-up of earlier reads failed.
  pending_.readId = dispatcher_->LastArchivedId();
  // Stored with an error: the row is on disk, the look-up of earlier reads failed.
  if (!stored)
    pending_.databaseProblem =
        (pending_.readId.empty() ? "数据库未能写入（当天的文件已保存）：" : "数据库查不到以前的读码：") +
        Utf8(detail);
}

void InstrumentSession::ShowSeenBefore(const qm::db::SeenBefore &seen) {
  pending_.seenBefore = qm::db::SeenBeforeText(seen);
  pending_.suspectedCopy = qm::db::SuspectedCopyText(seen);
  pending_.seenCount = seen.count;
}

void InstrumentSession::PrintAfterRead(const std::string &asn, const std::string &shortSerial) {
  if (!printer_) return;
  // The printer returns problem text, and an empty text counts as printed. Only then is the read
  // marked as printed.
  pending_.printProblem = printer_(asn, shortSerial);
  pending_.printed = pending_.printProblem.empty();
  if (pending_.printed) dispatcher_->MarkLastReadPrinted();
}

}  // namespace qmtool

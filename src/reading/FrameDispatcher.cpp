#include "reading/FrameDispatcher.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <system_error>

#include "link/Commands.h"
#include "platform/AtomicFile.h"
#include "platform/Files.h"
#include "platform/Gbk.h"
#include "platform/LocalTime.h"
#include "reading/ReadArchiving.h"
#include "reading/ResultFile.h"

namespace qm {

const std::string &UpdateFirmwareMessage() {
  static const std::string text = GbkFromUtf8("无法显示结果,请更新固件,更新方法：重启软件,选择更新固件！");
  return text;
}

namespace {

std::string LocalTimeOfDay() {
  return TimeOfDayText(LocalNow());
}

FrameDispatcher::UtcTime UtcNow() {
  const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  return {ms, db::UtcOffsetMinutesAt(ms)};
}

// Runs `work` on a thread of its own; on this one when no thread can be started.
std::future<bool> Concurrently(const std::function<bool()> &work) {
  try {
    return std::async(std::launch::async, work);
  } catch (const std::system_error &) {
    std::promise<bool> done;
    done.set_value(work());
    return done.get_future();
  }
}

// The note on a read's row in the day's reads (GBK): read before, and a suspected copy.
std::string SeenNote(const db::SeenBefore &seen) {
  std::string note = db::SeenBeforeText(seen);
  if (const std::string copy = db::SuspectedCopyText(seen); !copy.empty())
    note += (note.empty() ? "" : "；") + copy;
  return GbkFromUtf8(note);
}

}  // namespace

FrameDispatcher::FrameDispatcher(ReadingView &view, RecordStore &records, std::string dataDir)
    : view_(view),
      records_(records),
      snFilePath_(std::move(dataDir) + "/SN.TXT"),
      timeOfDay_(LocalTimeOfDay),
      utcClock_(UtcNow) {}

void FrameDispatcher::SetReadArchive(db::ReadArchive *archive, std::string bench) {
  archive_ = archive;
  bench_ = std::move(bench);
}

void FrameDispatcher::SetUtcClock(UtcClock clock) {
  utcClock_ = clock ? std::move(clock) : UtcNow;
}

void FrameDispatcher::SetTimeOfDaySource(TimeOfDaySource source) {
  timeOfDay_ = source ? std::move(source) : LocalTimeOfDay;
}

bool FrameDispatcher::MarkLastReadPrinted() {
  if (!recording_) return false;
  if (archive_ && !lastArchivedId_.empty() && !archive_->MarkPrinted(lastArchivedId_, utcClock_().utcMs))
    view_.ShowDatabaseStatus(false, GbkFromUtf8("数据库未能记下已打印"));
  return records_.Reads().MarkLastAddedPrinted();
}

void FrameDispatcher::DispatchFrame(uint32_t command, std::span<const uint8_t> payload) {
  switch (command) {
    case cmd::kLogText: {
      const auto end = std::find(payload.begin(), payload.end(), uint8_t{0});
      view_.AddLogLine(std::string(payload.begin(), end));
      break;
    }
    case cmd::kReadResult:
      HandleReadResult(payload);
      break;
    case cmd::kClearResult:
      view_.ClearFields();
      break;
    case cmd::kTraceSent: {
      static const std::string prefix = GbkFromUtf8("发送:");
      LogTrace(prefix, payload);
      break;
    }
    case cmd::kTraceReceived: {
      static const std::string prefix = GbkFromUtf8("收到:");
      LogTrace(prefix, payload);
      break;
    }
    default:
      break;
  }
}

void FrameDispatcher::LogTrace(const std::string &prefix, std::span<const uint8_t> payload) {
  view_.AddLogLine(prefix + HexBytes(payload));
}

void FrameDispatcher::HandleReadResult(std::span<const uint8_t> payload) {
  // A payload shorter than a record counts its missing bytes as zero.
  const ReadResult record = ReadResult::FromBytes(payload);
  if (record.recordSize() != kReadResultRecordSize) {
    view_.ShowInfoMessage(UpdateFirmwareMessage());
    return;
  }
  ShowResult(record);
  if (!record.hasAsn()) {
    if (recording_) ArchiveRead(record);
    return;
  }

  const std::string asn = record.asn();
  const std::string shortSerial = ShortSerial(asn);
  if (!recording_) {
    view_.PrintAfterRead(asn, shortSerial);
    return;
  }

  // Every file is written whole through a temporary file, so a crash never leaves half of one,
  // and is on disk before its write status is shown. The three files are independent: the record
  // list and "SN.TXT" are written on threads of their own while this one writes the day's reads
  // (whose listener is the view), so that the file system takes their flushes to the disk together
  // instead of one after the other. Each makes its folder again if it was removed meanwhile.
  std::future<bool> recordsWritten = Concurrently([this, &asn] { return records_.Add(asn); });
  std::future<bool> snWritten = Concurrently([this, &shortSerial] {
    MakeFolders(snFilePath_.substr(0, snFilePath_.find_last_of('/')));
    return WriteFileAtomically(snFilePath_, shortSerial + "\r\n");
  });
  ReadsStore &reads = records_.Reads();
  ReadRow row;
  row.time = timeOfDay_();
  row.asn = asn;
  row.shortSerial = shortSerial;
  row.verdict = ChipVerdictText(record.verdict(), record.icScheme(), record.schemeCode());
  const bool readsOk = reads.Add(std::move(row));
  const bool recordsOk = recordsWritten.get();
  const bool snOk = snWritten.get();
  std::string detail;  // UTF-8
  const auto addProblem = [&detail](const std::string &problem) {
    if (!detail.empty()) detail += "；";
    detail += problem;
  };
  if (!recordsOk) {
    addProblem("记录文件“" + records_.RecordFilePath() + "”写入失败，" +
               std::to_string(records_.unsavedRecords()) + " 条记录尚未保存，下次读码时重试");
  }
  if (!snOk) addProblem("“" + snFilePath_ + "”写入失败");
  if (!readsOk) {
    // A day's file that cannot be read is left alone rather than replaced by today's rows only.
    addProblem(reads.EarlierRowsLoaded() ? "今日记录“" + reads.FilePath() + "”写入失败，下次读码时重试"
                                         : "今日记录“" + reads.FilePath() + "”无法读取，暂不写入");
  }
  view_.ShowRecordWriteStatus(snOk && recordsOk && readsOk, GbkFromUtf8(detail));

  if (const ReadRow *added = reads.LastAdded(); added && added->duplicate)
    view_.ShowDuplicateRead(asn, added->firstTime);

  // The database after the day's files, which stay the record of the day whatever it does.
  const std::optional<db::SeenBefore> seen = ArchiveRead(record);
  if (!lastArchivedId_.empty()) reads.SetLastAddedReadId(lastArchivedId_);
  if (seen) reads.NoteLastAdded(SeenNote(*seen));

  view_.PrintAfterRead(asn, shortSerial);
}

bool FrameDispatcher::NoteSeenBefore(const std::string &readId, const db::SeenBefore &seen) {
  return seen.Notable() && records_.Reads().NoteRead(readId, SeenNote(seen));
}

std::optional<db::SeenBefore> FrameDispatcher::ArchiveRead(const ReadResult &record) {
  lastArchivedId_.clear();
  if (!archive_) return std::nullopt;
  const UtcTime now = utcClock_();
  const db::StoredRead row = StoredReadOf(record, now.utcMs, now.utcOffsetMinutes, bench_, instrumentSerial_);
  const db::ArchiveOutcome outcome = archive_->Archive(row);
  if (outcome.stored) lastArchivedId_ = row.id;
  view_.ShowDatabaseStatus(outcome.stored && outcome.error.empty(), GbkFromUtf8(outcome.error));
  if (!outcome.seen || !outcome.seen->Notable()) return std::nullopt;
  view_.ShowSeenBefore(*outcome.seen);
  return outcome.seen;
}

void FrameDispatcher::ShowResult(const ReadResult &record) {
  currentResult_ = record;
  const DecodedReadResult decoded = DecodeReadResult(record);
  view_.ShowFields(decoded.fields);
  view_.AppendEngineeringLines(decoded.engineeringLines);
  if (view_.CopyAsnChecked()) view_.SetClipboardText(CopyAsnClipboardText(record));
}

bool FrameDispatcher::OpenResultFile(const std::string &pathUtf8, std::string &errorText) {
  ReadResult record;
  if (!qm::OpenReadResultFile(pathUtf8, record, errorText)) return false;
  ShowResult(record);
  return true;
}

bool FrameDispatcher::SaveResultFile(const std::string &pathUtf8, std::string &errorText) const {
  return qm::SaveResultFile(pathUtf8, currentResult_, errorText);
}

}  // namespace qm

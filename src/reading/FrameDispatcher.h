#pragma once
// Routes the frames that the instrument sends on its own (read results, log texts, traces) and
// holds the last decoded record. Runs on the user-interface thread, one frame at a time.
//
//   3   log text: the payload up to its first NUL (or its end) goes to AddLogLine
//   4   read result: size check, display, then for a read with a serial number "SN.TXT", the
//       day's record list, a row in the day's reads (ShowDuplicateRead when its ASN was read
//       earlier that day), the row in the reads database when one is set (ShowDatabaseStatus,
//       ShowSeenBefore) and PrintAfterRead
//   9   clear result: the nine fields become empty; currentResult and the log are untouched
//   10  sent-bytes trace: "发送:" and the payload in hexadecimal, to AddLogLine
//   11  received-bytes trace: the same with "收到:"
// Every other command is ignored.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "database/ReadArchive.h"
#include "reading/ReadResult.h"
#include "reading/ReadingView.h"
#include "reading/RecordStore.h"

namespace qm {

// The message shown instead of a read result whose size field is not 0x0500 (GBK).
const std::string &UpdateFirmwareMessage();

class FrameDispatcher {
 public:
  // dataDir: the folder that receives "SN.TXT" (qm::AppPaths::DataDir() in the program).
  FrameDispatcher(ReadingView &view, RecordStore &records, std::string dataDir);

  void DispatchFrame(uint32_t command, std::span<const uint8_t> payload);

  // Marks the last live read as printed in the day's reads. The window calls it from its
  // PrintAfterRead when a label went to the printer. False when there was no read or the reads
  // file could not be written (the mark is kept and written with the next change).
  bool MarkLastReadPrinted();

  // Off: a live read is shown and handed to PrintAfterRead, but nothing is written (no record
  // line, no "SN.TXT", no row in the day's reads). On by default.
  void SetRecording(bool on) { recording_ = on; }
  bool Recording() const { return recording_; }
  // Every live read (with or without a serial number) also goes to `archive` after the read is
  // shown and the day's files are written, with the bench's name and the instrument's serial
  // (UTF-8). nullptr: no database (the default). The archive must outlive the dispatcher or be
  // unset first.
  void SetReadArchive(db::ReadArchive *archive, std::string bench);
  void SetInstrumentSerial(std::string serial) { instrumentSerial_ = std::move(serial); }
  // The id of the last read given to the archive; empty when none.
  const std::string &LastArchivedId() const { return lastArchivedId_; }
  // A later answer about the read `readId` (the shared server's look-up, which arrives after the
  // read was shown): a notable one marks that read's row in the day's reads as the archive's own
  // answer does. False when it is not notable or no row of the day's reads is that read.
  bool NoteSeenBefore(const std::string &readId, const db::SeenBefore &seen);

  // The UTC time of a read (milliseconds since 1970) and the local offset then (minutes).
  struct UtcTime {
    int64_t utcMs = 0;
    int32_t utcOffsetMinutes = 0;
  };
  using UtcClock = std::function<UtcTime()>;
  void SetUtcClock(UtcClock clock);

  // The local time of day as "HH:MM:SS", stored with every read; tests set a fixed clock.
  using TimeOfDaySource = std::function<std::string()>;
  void SetTimeOfDaySource(TimeOfDaySource source);

  // Makes the record currentResult and shows it: fields, engineering lines and, when cbCopyAsn is
  // checked, the clipboard. Nothing is recorded, written to "SN.TXT" or printed.
  void ShowResult(const ReadResult &record);

  // "打开(&O)": reads a result file and shows it; a file whose record size field is not 1280 is no
  // read result and is refused. "另存为...": writes currentResult. On failure both return false
  // with a message for the user (GBK) and change nothing on screen.
  bool OpenResultFile(const std::string &pathUtf8, std::string &errorText);
  bool SaveResultFile(const std::string &pathUtf8, std::string &errorText) const;

  // The last record shown; all zero until the first one.
  const ReadResult &currentResult() const { return currentResult_; }
  const std::string &SnFilePath() const { return snFilePath_; }

 private:
  void HandleReadResult(std::span<const uint8_t> payload);
  void LogTrace(const std::string &prefix, std::span<const uint8_t> payload);
  // Stores a live read in the archive and tells the view; returns the look-up when notable.
  std::optional<db::SeenBefore> ArchiveRead(const ReadResult &record);

  ReadingView &view_;
  RecordStore &records_;
  std::string snFilePath_;
  ReadResult currentResult_;
  TimeOfDaySource timeOfDay_;
  bool recording_ = true;
  db::ReadArchive *archive_ = nullptr;
  std::string bench_;
  std::string instrumentSerial_;
  std::string lastArchivedId_;
  UtcClock utcClock_;
};

}  // namespace qm

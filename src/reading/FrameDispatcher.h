#pragma once
// Routes the frames that the instrument sends on its own (read results, log texts, traces) and
// holds the last decoded record. Runs on the user-interface thread, one frame at a time.
//
//   3   log text: the payload up to its first NUL (or its end) goes to AddLogLine
//   4   read result: size check, display, then for a read with a serial number "SN.TXT", the
//       day's record list, a row in the day's reads (ShowDuplicateRead when its ASN was read
//       earlier that day) and PrintAfterRead
//   9   clear result: the nine fields become empty; currentResult and the log are untouched
//   10  sent-bytes trace: "发送:" and the payload in hexadecimal, to AddLogLine
//   11  received-bytes trace: the same with "收到:"
// Every other command is ignored.
#include <cstdint>
#include <functional>
#include <span>
#include <string>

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

  ReadingView &view_;
  RecordStore &records_;
  std::string snFilePath_;
  ReadResult currentResult_;
  TimeOfDaySource timeOfDay_;
  bool recording_ = true;
};

}  // namespace qm

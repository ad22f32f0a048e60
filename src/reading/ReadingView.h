#pragma once
// What the reading core needs from the screen. The main window implements it; tests use a
// recording fake. All texts are GBK bytes.
#include <span>
#include <string>

#include "database/StoredRead.h"
#include "reading/ReadResult.h"

namespace qm {

class ReadingView {
 public:
  virtual ~ReadingView() = default;

  // Sets the nine read-only result fields, in ResultField order (Edit8, Edit1 to Edit7, Edit9).
  virtual void ShowFields(const ResultFields &fields) = 0;
  // Sets the nine result fields to empty text, in the same order.
  virtual void ClearFields() = 0;
  // Appends lines to memoEngneer as they are, without the length rule of AddLogLine.
  virtual void AppendEngineeringLines(std::span<const std::string> lines) = 0;
  // Appends one line to memoEngneer after deleting the oldest lines as LinesToDropBeforeAppend says.
  virtual void AddLogLine(const std::string &line) = 0;
  // State of the check box cbCopyAsn ("复制序列号到剪贴板").
  virtual bool CopyAsnChecked() const = 0;
  virtual void SetClipboardText(const std::string &text) = 0;
  // The information message box with one OK button (ShowInfoMessage of the main window).
  virtual void ShowInfoMessage(const std::string &text) = 0;
  // After every read that carries a serial number: whether the record list and "SN.TXT" are on
  // disk. On success `detail` is empty; on failure it says which file failed (the lines stay in
  // memory and the next read tries again). Meant for the status bar, not for a modal box.
  virtual void ShowRecordWriteStatus(bool ok, const std::string &detail) = 0;
  // A live read whose ASN was already read earlier the same day (in this run or an earlier one);
  // firstTimeText is the time of that first read ("HH:MM:SS"). Called after ShowRecordWriteStatus
  // and before PrintAfterRead. Meant for the status bar and the engineering log; the default
  // shows nothing.
  virtual void ShowDuplicateRead(const std::string & /*asn*/, const std::string & /*firstTimeText*/) {}
  // After a read went to the reads database (when one is set): `stored` false with `detail` (GBK)
  // when the row could not be written (the day's files are written regardless). Meant for the
  // status bar, never a modal box; the default shows nothing.
  virtual void ShowDatabaseStatus(bool /*stored*/, const std::string & /*detail*/) {}
  // The reads database knows the read's ASN from an earlier read on another day or bench, or with
  // another chip serial (seen.Notable()). Its texts are UTF-8 (db::SeenBeforeText and
  // db::SuspectedCopyText make the messages). Called after ShowDuplicateRead and before
  // PrintAfterRead; the default shows nothing.
  virtual void ShowSeenBefore(const db::SeenBefore & /*seen*/) {}
  // Label text and automatic printing for a live read (the print dialog's PrintAfterRead). When
  // a label went to the printer, the window marks the read with FrameDispatcher::MarkLastReadPrinted.
  virtual void PrintAfterRead(const std::string &asn, const std::string &shortSerial) = 0;
};

}  // namespace qm

#pragma once
// Imports the day files already in a records folder ("QM-738 Records") into a reads database:
//
//   YYYY-MM-DD.reads.csv   one row per read with its time, ASN, short serial, verdict, printed
//   YYYY-MM-DD.TXT         one ASN per line; lines beyond what the day's reads file holds for that
//                          ASN (reads of a day before the reads file existed) become rows whose
//                          time is unknown (00:00 local, ReadSource::kRecordList)
//
// Each day is imported once. Days go in by batches of about 20,000 rows, each batch in one
// transaction that also records its days as imported, so a cancelled or crashed import resumes
// after the last batch written and never leaves a day half imported or duplicated. A second thread
// reads and parses the next days while a batch is written (the database is used by the calling
// thread only, which also calls `progress`). Rows take name-based ids
// from the file and line they came from, so importing the same files again (even copied to
// another folder) adds nothing. Lines that are not a read (wrong number of fields, no ASN, a bad
// time) are skipped and counted. The files are only read, never changed.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "database/ReadsDatabase.h"

namespace qm::db {

struct ImportProgress {
  size_t daysDone = 0;
  size_t daysTotal = 0;
  std::string day;  // "2024-05-01", the day being imported
};

struct ImportOptions {
  std::string bench;  // the bench name for the imported rows (the files do not say)
  // Called before each day and once at the end; may be empty.
  std::function<void(const ImportProgress &)> progress;
  // Set (from any thread) to stop after the day being imported (the days read so far are written
  // before the call returns); may be null.
  const std::atomic<bool> *cancel = nullptr;
};

struct ImportReport {
  bool ok = true;  // false: the database failed (error says why); days done so far stay
  bool cancelled = false;
  std::string error;        // UTF-8
  size_t daysImported = 0;  // days imported by this run
  size_t daysAlreadyImported = 0;
  size_t rowsAdded = 0;
  size_t linesSkipped = 0;  // broken lines
  size_t filesUnreadable = 0;
};

ImportReport ImportRecordsFolder(ReadsDatabase &database, const std::string &recordsFolderUtf8,
                                 const ImportOptions &options);

}  // namespace qm::db

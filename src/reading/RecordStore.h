#pragma once
// The day's record list: one ASN per line, in the order read, in
// "<data folder>/QM-738 Records/YYYY-MM-DD.TXT" (GBK, CR LF after every line). The date is fixed
// when the store is made, so a run that goes on past midnight keeps writing the file of the day on
// which it started. Lines of earlier runs on the same day are loaded first.
//
// The whole list is written after every read, through a temporary file renamed over the old one,
// so that a read is on disk as soon as it is shown and a crash mid-write never leaves a truncated
// file. A failed write keeps the lines in memory; the next save writes them all.
//
// Beside the list the store keeps the day's reads with their details (ReadsStore, the file
// "YYYY-MM-DD.reads.csv" in the same folder); the dispatcher adds a row there for every read.
#include <chrono>
#include <string>
#include <vector>

#include "reading/ReadsStore.h"

namespace qm {

class RecordStore {
 public:
  // dataDir: the folder that holds "QM-738 Records" (qm::AppPaths::DataDir() in the program).
  // Creates the records folder when it is missing and loads the day's earlier lines.
  RecordStore(const std::string &dataDir, std::chrono::year_month_day date);

  // Today's local date, for the program's store.
  static std::chrono::year_month_day Today();

  const std::string &RecordFilePath() const { return path_; }
  const std::string &RecordsFolder() const { return folder_; }
  std::chrono::year_month_day Date() const { return reads_.Date(); }
  const std::vector<std::string> &RecordList() const { return lines_; }
  // Lines added since the list was last written successfully (not yet on disk).
  size_t unsavedRecords() const { return unsaved_; }

  // Appends one ASN and writes the whole list. False when the write failed; the line stays in
  // the list and in unsavedRecords, and goes to disk with the next successful save.
  bool Add(const std::string &asn);
  // Writes all lines, replacing the file. On success unsavedRecords becomes 0. The window calls it
  // once more when it closes.
  bool Save();

  // The day's reads with time, verdict and printed mark (the list "今日记录").
  ReadsStore &Reads() { return reads_; }
  const ReadsStore &Reads() const { return reads_; }

 private:
  // Puts the lines of the day's file in front of the list; false when the file exists but
  // cannot be read (a save then waits until it can, so earlier reads are never overwritten).
  bool LoadEarlierLines();

  bool earlierLinesPending_ = false;
  std::string folder_;
  std::string path_;
  std::vector<std::string> lines_;
  size_t unsaved_ = 0;
  ReadsStore reads_;
};

}  // namespace qm

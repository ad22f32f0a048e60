#pragma once
// The day's reads: one row per live read that carried a serial number, with its time, ASN, short
// serial, chip verdict and whether a label was printed for it. Kept beside the day's record list,
// in "<records folder>/YYYY-MM-DD.reads.csv":
//
//   时间,ASN,短序列号,IC方案,已打印          header row
//   09:15:02,ABCDEFGHIJKLMNOPQ,ABCDEFGHIJKP,原装C48,是
//
// GBK text, CSV as RFC 4180 writes it (fields quoted only when needed, CR LF after every record),
// "是" or "否" in the last column, rows in the order read. A file that starts with a UTF-8
// byte-order mark (saved again by a spreadsheet program) is read as UTF-8.
//
// Whether a read repeats an earlier one of the same day is not stored: it follows from the rows.
//
// Like the record list, the whole file is written after every change, through a temporary file
// renamed over the old one, so a read is on disk as soon as it is shown and a crash never leaves
// half a file. A day's file that exists but cannot be read (or is not such a file) is never
// overwritten: the new rows wait in memory and the file is tried again at every save; once it
// can be read, its rows come first.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qm {

struct ReadRow {
  std::string time;         // "HH:MM:SS", local time of the read
  std::string asn;          // GBK, as the "ASN：" field shows it
  std::string shortSerial;  // GBK, ShortSerial of the ASN
  std::string verdict;      // GBK, as the "IC方案：" field shows it
  bool printed = false;     // a label was printed for this read (automatically or again later)

  // Set by the store: an earlier row of the same day has the same ASN; firstTime is that row's.
  bool duplicate = false;
  std::string firstTime;

  // Set after the reads database's look-up, kept in memory only (not in the file): the ASN was
  // read before on another day or bench ("曾于…读过"), or with another chip ("疑似仿冒"). GBK.
  std::string seenNote;
  // The reads database's id of this read (memory only), so that a later answer about the read
  // (the shared server's look-up) finds its row.
  std::string readId;

  bool operator==(const ReadRow &) const = default;
};

class ReadsStore {
 public:
  // recordsFolder: the folder of the day's record files ("QM-738 Records"). Loads the day's
  // earlier rows; creates nothing.
  ReadsStore(std::string recordsFolder, std::chrono::year_month_day date);

  // "2020-03-07.reads.csv" for 7 March 2020.
  static std::string FileName(std::chrono::year_month_day date);
  // The days that have a reads file in the folder, newest first.
  static std::vector<std::chrono::year_month_day> DaysWithFiles(const std::string &recordsFolder);

  const std::string &Folder() const { return folder_; }
  const std::string &FilePath() const { return path_; }
  std::chrono::year_month_day Date() const { return date_; }
  const std::vector<ReadRow> &Rows() const { return rows_; }
  // False while the day's file exists but could not be read: its rows are missing from Rows()
  // and nothing is written until it can be read.
  bool EarlierRowsLoaded() const { return !earlierRowsPending_; }

  // Appends a read (time, asn, shortSerial and verdict as given; printed as given), marks it as
  // a repeat when its ASN was read earlier that day, and writes the file. False when the write
  // failed; the row stays and goes to disk with the next successful save.
  bool Add(ReadRow row);
  // The row of the last Add, or nullptr before the first.
  const ReadRow *LastAdded() const;
  // Marks the row of the last Add as printed and writes the file; false when there is none or
  // the write failed.
  bool MarkLastAddedPrinted();
  // Puts a note on the row of the last Add (ReadRow::seenNote); nothing is written.
  void NoteLastAdded(std::string note);
  // Gives the row of the last Add its reads-database id (ReadRow::readId); nothing is written.
  void SetLastAddedReadId(std::string readId);
  // Puts a note on the row of the read `readId`, wherever it is now; false when no row is that
  // read (another day's, or a read without an id). Nothing is written.
  bool NoteRead(std::string_view readId, std::string note);
  // Marks row `index` as printed when it still holds `asn`, and writes the file.
  bool MarkPrinted(size_t index, std::string_view asn);
  // Writes all rows, replacing the file (after loading it, if that has still to be done).
  bool Save();

  // Called after every change of Rows() (an added row, a printed mark, earlier rows loaded late).
  void SetChangeListener(std::function<void()> listener) { listener_ = std::move(listener); }

  // The file's content for these rows, and the rows of a file's content with their repeats marked;
  // nullopt when the content is not a reads file (no header row). An empty content has no rows.
  static std::string Serialize(const std::vector<ReadRow> &rows);
  static std::optional<std::vector<ReadRow>> Parse(std::string_view content);

 private:
  bool LoadEarlierRows();
  void Changed();

  std::string folder_;
  std::string path_;
  std::chrono::year_month_day date_;
  std::vector<ReadRow> rows_;
  std::unordered_map<std::string, size_t> firstRowOf_;  // ASN -> index of its first row
  std::optional<size_t> lastAdded_;
  bool earlierRowsPending_ = false;
  std::function<void()> listener_;
};

// The rows of a day as a CSV file for spreadsheet programs: UTF-8 with a byte-order mark, a header
// row (日期,时间,ASN,短序列号,IC方案,重复,已打印), one record per row, RFC 4180 quoting, CR LF.
std::string ExportReadsCsv(std::chrono::year_month_day date, const std::vector<ReadRow> &rows);

// "2020-03-07".
std::string DateText(std::chrono::year_month_day date);

}  // namespace qm

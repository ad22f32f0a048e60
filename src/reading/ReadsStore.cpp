/*
 * Keeps one day's reads in memory and mirrors them to the day's CSV file. The constructor loads
 * any existing file. Add, MarkLastAddedPrinted and MarkPrinted change rows_ and then call Save,
 * which retries a file not yet loaded and rewrites the whole content atomically; the note and id
 * setters change memory only. firstRowOf_ and lastAdded_ are indexes into rows_, so both follow
 * whenever a late load puts the file's rows in front.
 */
#include "reading/ReadsStore.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "platform/AtomicFile.h"
#include "platform/Files.h"
#include "platform/Gbk.h"
#include "reading/Csv.h"

namespace qm {

namespace {

constexpr std::string_view kSuffix = ".reads.csv";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

constexpr size_t kColumnCount = 5;  // time, ASN, short serial, verdict, printed

// The stored file's texts in GBK, converted once.
struct FileTexts {
  // The ASN heading is plain ASCII and so already the same in GBK.
  std::array<std::string, kColumnCount> header{GbkFromUtf8("时间"), "ASN", GbkFromUtf8("短序列号"),
                                               GbkFromUtf8("IC方案"), GbkFromUtf8("已打印")};
  std::string yes = GbkFromUtf8("是");
  std::string no = GbkFromUtf8("否");
};

const FileTexts &Texts() {
  static const FileTexts texts;
  return texts;
}

// The date of a file named "YYYY-MM-DD.reads.csv", when it is one.
std::optional<std::chrono::year_month_day> DateOfFileName(std::string_view name) {
  // The name must be exactly ten date characters plus the suffix, as in "2020-03-07.reads.csv".
  if (name.size() != 10 + kSuffix.size() || !name.ends_with(kSuffix)) return std::nullopt;
  int values[3] = {};
  const size_t starts[3] = {0, 5, 8};
  const size_t lengths[3] = {4, 2, 2};
  if (name[4] != '-' || name[7] != '-') return std::nullopt;
  for (int k = 0; k < 3; ++k) {
    for (size_t i = starts[k]; i < starts[k] + lengths[k]; ++i) {
      if (name[i] < '0' || name[i] > '9') return std::nullopt;
      values[k] = values[k] * 10 + (name[i] - '0');
    }
  }
  const std::chrono::year_month_day date{std::chrono::year(values[0]),
                                         std::chrono::month(static_cast<unsigned>(values[1])),
                                         std::chrono::day(static_cast<unsigned>(values[2]))};
  // Rejects dates that cannot exist, such as month 13 or 2021-02-30, so such a name is not listed.
  if (!date.ok()) return std::nullopt;
  return date;
}

// Marks every row whose ASN an earlier row has; firstRowOf receives each ASN's first row.
void MarkRepeats(std::vector<ReadRow> &rows, std::unordered_map<std::string, size_t> &firstRowOf) {
  firstRowOf.clear();
  for (size_t i = 0; i < rows.size(); ++i) {
    ReadRow &row = rows[i];
    // Old marks are cleared first, because rows renumbered by a late load still carry those of
    // their former order.
    row.duplicate = false;
    row.firstTime.clear();
    if (row.asn.empty()) continue;
    // emplace keeps the first index: with ASN X at rows 0 and 3, row 3 becomes a repeat carrying
    // row 0's time. Rows without an ASN never count.
    const auto [first, inserted] = firstRowOf.emplace(row.asn, i);
    if (!inserted) {
      row.duplicate = true;
      row.firstTime = rows[first->second].time;
    }
  }
}

}  // namespace

std::string DateText(std::chrono::year_month_day date) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

ReadsStore::ReadsStore(std::string recordsFolder, std::chrono::year_month_day date)
    : folder_(std::move(recordsFolder)), path_(folder_ + "/" + FileName(date)), date_(date) {
  // rows_ is still empty here, so a loaded file shifts nothing and Changed is not called.
  LoadEarlierRows();
}

std::string ReadsStore::FileName(std::chrono::year_month_day date) {
  return DateText(date) + std::string(kSuffix);
}

std::vector<std::chrono::year_month_day> ReadsStore::DaysWithFiles(const std::string &recordsFolder) {
  std::vector<std::chrono::year_month_day> days;
  for (const std::string &name : FileNamesIn(recordsFolder))
    if (const auto date = DateOfFileName(name)) days.push_back(*date);
  std::sort(days.begin(), days.end(), std::greater<>());
  return days;
}

std::string ReadsStore::Serialize(const std::vector<ReadRow> &rows) {
  const FileTexts &t = Texts();
  // The header is written even with no rows, so Parse still recognizes the file.
  std::string content = CsvLine(t.header);
  for (const ReadRow &row : rows) {
    const std::array<std::string, kColumnCount> fields{row.time, row.asn, row.shortSerial, row.verdict,
                                                       row.printed ? t.yes : t.no};
    content += CsvLine(fields);
  }
  return content;
}

std::optional<std::vector<ReadRow>> ReadsStore::Parse(std::string_view content) {
  std::string converted;
  if (content.starts_with(kUtf8Bom)) {
    content.remove_prefix(kUtf8Bom.size());
    // Converted to GBK so the header and fields compare with the GBK texts; converted must outlive
    // content, which now points into it.
    converted = GbkFromUtf8(content);
    content = converted;
  }
  const std::vector<CsvRecord> records = ParseCsv(content);
  std::vector<ReadRow> rows;
  // Empty content counts as a reads file with no rows, not as a foreign file.
  if (records.empty()) return rows;
  // The header row tells a reads file from any other file that happens to have its name.
  const FileTexts &t = Texts();
  const CsvRecord &header = records.front();
  // Only the first five headings are compared; extra columns are accepted and ignored.
  if (header.size() < kColumnCount || !std::equal(t.header.begin(), t.header.end(), header.begin()))
    return std::nullopt;
  rows.reserve(records.size() - 1);
  for (size_t r = 1; r < records.size(); ++r) {
    const CsvRecord &record = records[r];
    // Short records give empty fields, and printed is true only for exactly the GBK yes text.
    const auto field = [&record](size_t i) { return i < record.size() ? record[i] : std::string(); };
    ReadRow row;
    row.time = field(0);
    row.asn = field(1);
    row.shortSerial = field(2);
    row.verdict = field(3);
    row.printed = field(4) == t.yes;
    rows.push_back(std::move(row));
  }
  std::unordered_map<std::string, size_t> firstRowOf;
  MarkRepeats(rows, firstRowOf);
  return rows;
}

bool ReadsStore::LoadEarlierRows() {
  std::string bytes;
  const ReadFileOutcome outcome = ReadWholeFile(path_, bytes);
  if (outcome == ReadFileOutcome::kMissing) {
    earlierRowsPending_ = false;
    return true;
  }
  std::optional<std::vector<ReadRow>> earlier;
  // Any outcome other than kRead or kMissing leaves earlier empty, just like content that is not a
  // reads file.
  if (outcome == ReadFileOutcome::kRead) earlier = Parse(bytes);
  if (!earlier) {
    // There but not readable now, or not a reads file: never replace it with the rows in memory.
    earlierRowsPending_ = true;
    return false;
  }
  // The file's rows go first and those added since follow. With 4 rows on disk and 2 in memory,
  // lastAdded_ moves from 1 to 5, and repeats are marked again over the new order.
  const size_t shift = earlier->size();
  earlier->insert(earlier->end(), std::make_move_iterator(rows_.begin()),
                  std::make_move_iterator(rows_.end()));
  rows_ = std::move(*earlier);
  if (lastAdded_) *lastAdded_ += shift;
  earlierRowsPending_ = false;
  MarkRepeats(rows_, firstRowOf_);
  if (shift > 0) Changed();
  return true;
}

bool ReadsStore::Add(ReadRow row) {
  row.duplicate = false;
  row.firstTime.clear();
  if (!row.asn.empty()) {
    // rows_.size() is the index the row is about to take.
    const auto [first, inserted] = firstRowOf_.emplace(row.asn, rows_.size());
    if (!inserted) {
      row.duplicate = true;
      row.firstTime = rows_[first->second].time;
    }
  }
  rows_.push_back(std::move(row));
  lastAdded_ = rows_.size() - 1;
  const bool saved = Save();  // may load earlier rows first, which renumbers the rows
  // The listener is told even when the write failed, since the row is in memory either way.
  Changed();
  return saved;
}

const ReadRow *ReadsStore::LastAdded() const {
  // The pointer stays valid only until rows_ next grows or is replaced.
  return lastAdded_ ? &rows_[*lastAdded_] : nullptr;
}

bool ReadsStore::MarkLastAddedPrinted() {
  if (!lastAdded_) return false;
  rows_[*lastAdded_].printed = true;
  const bool saved = Save();
  Changed();
  return saved;
}

void ReadsStore::NoteLastAdded(std::string note) {
  if (!lastAdded_) return;
  rows_[*lastAdded_].seenNote = std::move(note);
  Changed();
}

void ReadsStore::SetLastAddedReadId(std::string readId) {
  if (lastAdded_) rows_[*lastAdded_].readId = std::move(readId);
}

bool ReadsStore::NoteRead(std::string_view readId, std::string note) {
  // Rows without a database id hold an empty readId, so an empty id would otherwise match them.
  if (readId.empty()) return false;
  // Newest first: the read in question is nearly always one of the last few.
  const auto row =
      std::find_if(rows_.rbegin(), rows_.rend(), [&](const ReadRow &r) { return r.readId == readId; });
  if (row == rows_.rend()) return false;
  row->seenNote = std::move(note);
  Changed();
  return true;
}

bool ReadsStore::MarkPrinted(size_t index, std::string_view asn) {
  // The ASN check turns an index made stale by a late load into false instead of marking another
  // read.
  if (index >= rows_.size() || rows_[index].asn != asn) return false;
  rows_[index].printed = true;
  const bool saved = Save();
  Changed();
  return saved;
}

bool ReadsStore::Save() {
  // Each save retries the pending load; while it still fails, nothing is written.
  if (earlierRowsPending_ && !LoadEarlierRows()) return false;
  MakeFolders(folder_);  // in case it was removed while the program ran
  return WriteFileAtomically(path_, Serialize(rows_));
}

void ReadsStore::Changed() {
  if (listener_) listener_();
}

std::string ExportReadsCsv(std::chrono::year_month_day date, const std::vector<ReadRow> &rows) {
  static constexpr std::array<std::string_view, 7> kHeader = {"日期",   "时间", "ASN",   "短序列号",
                                                              "IC方案", "重复", "已打印"};
  // Unlike Serialize, everything here is UTF-8: the headings and yes/no texts are UTF-8 literals
  // and the rows' GBK texts are converted; the repeat column comes from the in-memory duplicate
  // flag.
  std::string content(kUtf8Bom);
  content += CsvLine(std::vector<std::string>(kHeader.begin(), kHeader.end()));
  const std::string day = DateText(date);
  for (const ReadRow &row : rows) {
    const std::array<std::string, kHeader.size()> fields{day,
                                                         Utf8FromGbk(row.time),
                                                         Utf8FromGbk(row.asn),
                                                         Utf8FromGbk(row.shortSerial),
                                                         Utf8FromGbk(row.verdict),
                                                         row.duplicate ? "是" : "否",
                                                         row.printed ? "是" : "否"};
    content += CsvLine(fields);
  }
  return content;
}

}  // namespace qm

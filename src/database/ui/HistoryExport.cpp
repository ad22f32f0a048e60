/*
 * Writes a history filter's reads as a CSV file. HistoryCsvHeader and HistoryCsvLine turn the
 * header and each read into CsvLine records. ExportHistoryCsv writes the byte-order mark and
 * header to a ".part" file beside the target, appends each page from database.Query until the
 * cursor runs out, then renames the part file over the target. Every failure removes the part file
 * and returns an error text naming the path.
 */
#include "database/ui/HistoryExport.h"

#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/FileErrors.h"
#include "reading/Csv.h"

namespace qm {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The time is what follows "YYYY-MM-DD " in LocalDateTimeText; a text of 11 characters or fewer
// gives an empty field.
std::string TimeOfDay(const db::StoredRead &read) {
  const std::string text = read.LocalDateTimeText();  // "2024-05-01 09:15:02"
  return text.size() > 11 ? text.substr(11) : std::string();
}

std::string DateOf(const db::StoredRead &read) {
  return read.LocalDateTimeText().substr(0, 10);
}

// The path is built from the UTF-8 bytes as a u8string, because std::filesystem on Windows reads a
// plain std::string in the local code page and would garble Chinese names.
std::filesystem::path PathOf(const std::string &utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace

std::string HistoryCsvHeader() {
  static constexpr std::array<std::string_view, 9> kHeader = {"日期",  "时间", "ASN",    "短序列号", "IC方案",
                                                              "ID-SN", "工位", "已打印", "打印时间"};
  return CsvLine(std::vector<std::string>(kHeader.begin(), kHeader.end()));
}

std::string HistoryCsvLine(const db::StoredRead &read) {
  std::string printedAt;
  // An unprinted read, or one with no print time, leaves the field empty; the print time is shown
  // with the UTC offset that UtcOffsetMinutesAt gives for the print's own instant, not the read's
  // offset.
  if (read.printed && read.printedUtcMs != 0) {
    db::StoredRead at;
    at.utcMs = read.printedUtcMs;
    at.utcOffsetMinutes = db::UtcOffsetMinutesAt(read.printedUtcMs);
    printedAt = at.LocalDateTimeText();
  }
  // The ID-SN as the window shows it, without the trailing space.
  std::string idSn = read.idSn;
  while (!idSn.empty() && idSn.back() == ' ') idSn.pop_back();
  const std::array<std::string, 9> fields{DateOf(read),     TimeOfDay(read),
                                          read.asn,         read.shortSerial,
                                          read.verdictText, idSn,
                                          read.bench,       read.printed ? "是" : "否",
                                          printedAt};
  return CsvLine(fields);
}

HistoryExportResult ExportHistoryCsv(db::ReadsDatabase &database, const db::ReadFilter &filter,
                                     const std::string &pathUtf8, size_t pageSize) {
  HistoryExportResult result;
  const std::filesystem::path target = PathOf(pathUtf8);
  std::filesystem::path partial = target;
  partial += ".part";
  // Returns a copy of result with ok false; rows may already count the rows written before the
  // failure. A failed remove is ignored.
  auto fail = [&](std::string error) {
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    result.ok = false;
    result.error = std::move(error);
    return result;
  };
  // errno is read first, before the string work can change it; 0 means no reason is appended.
  auto fileError = [&](const char *what) {
    const int error = errno;
    std::string text = std::string(what) + "“" + pathUtf8 + "”";
    if (error != 0) text += "：" + FileErrorText(error);
    return text;
  };

  // Cleared so that a stale errno from an earlier call is not reported as the reason.
  errno = 0;
  std::ofstream out(partial, std::ios::binary | std::ios::trunc);
  if (!out) return fail(fileError("无法写入文件"));
  out << kUtf8Bom << HistoryCsvHeader();
  std::optional<db::ReadCursor> after;
  do {
    const std::optional<db::ReadPage> page = database.Query(filter, pageSize, after);
    if (!page) return fail("无法读取数据库：" + database.LastError());
    for (const db::StoredRead &read : page->rows) out << HistoryCsvLine(read);
    result.rows += page->rows.size();
    // Checked after each page, so a full disk stops the export without querying the remaining
    // pages.
    if (!out) return fail(fileError("无法写入文件"));
    after = page->next;
  } while (after);
  // Errors raised only at flush or close still fail the export, before the rename can put a short
  // file in place.
  out.flush();
  out.close();
  if (!out) return fail(fileError("无法写入文件"));
  std::error_code ec;
  std::filesystem::rename(partial, target, ec);
  if (ec) return fail("无法写入文件“" + pathUtf8 + "”：" + ec.message());
  result.ok = true;
  return result;
}

}  // namespace qm

#pragma once
// The reads of a history filter as a CSV file for spreadsheet programs, written as today's reads
// are exported: UTF-8 with a byte-order mark, a header row, one record per read, RFC 4180 quoting,
// CR LF. The rows are fetched and written a page at a time, so a filter over millions of reads
// never holds more than one page in memory.
#include <cstddef>
#include <string>

#include "database/ReadsDatabase.h"
#include "database/StoredRead.h"

namespace qm {

// The header row and the record of one read (each ended by CR LF; the header without the mark).
std::string HistoryCsvHeader();
std::string HistoryCsvLine(const db::StoredRead &read);

struct HistoryExportResult {
  bool ok = false;
  size_t rows = 0;
  std::string error;  // UTF-8, why the file was not written
};

// Writes the reads matching `filter`, newest first, to `pathUtf8`: into a temporary file beside it
// that replaces the target only when complete, so a failed export leaves no half file behind.
HistoryExportResult ExportHistoryCsv(db::ReadsDatabase &database, const db::ReadFilter &filter,
                                     const std::string &pathUtf8, size_t pageSize = 2000);

}  // namespace qm

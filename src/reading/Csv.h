#pragma once
// Comma-separated values as RFC 4180 writes them: fields separated by commas, records ended by
// CR LF, a field in double quotes (inner quotes doubled) when it holds a comma, a double quote,
// CR or LF. The functions work on bytes, so GBK and UTF-8 texts pass unchanged: none of these
// four characters can be the second byte of a GBK character, nor any byte of a UTF-8 sequence.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

using CsvRecord = std::vector<std::string>;

// One field, quoted only when it has to be.
std::string CsvField(std::string_view text);

// The fields joined by commas and ended by CR LF.
std::string CsvLine(std::span<const std::string> fields);

// Splits CSV text into records. Records end at CR LF, LF or CR (outside quotes); empty lines give
// no record. Quoted fields may hold commas, doubled quotes and line ends. Lenient where the text
// is not strict CSV: a quote inside an unquoted field is kept as it is, text after a closing
// quote is appended to the field, and a quoted field that is never closed runs to the end.
std::vector<CsvRecord> ParseCsv(std::string_view text);

}  // namespace qm

#include "reading/Csv.h"

namespace qm {

std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '"';
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string CsvLine(std::span<const std::string> fields) {
  // A record of one empty field is written quoted: a bare empty line is no record at all.
  if (fields.size() == 1 && fields[0].empty()) return "\"\"\r\n";
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += ',';
    line += CsvField(fields[i]);
  }
  line += "\r\n";
  return line;
}

std::vector<CsvRecord> ParseCsv(std::string_view text) {
  std::vector<CsvRecord> records;
  const size_t n = text.size();
  size_t i = 0;
  const auto atLineEnd = [&](size_t at) { return at < n && (text[at] == '\r' || text[at] == '\n'); };
  // Steps over one line end (CR LF, LF or CR) at `at`.
  const auto skipLineEnd = [&](size_t at) {
    if (text[at] == '\r' && at + 1 < n && text[at + 1] == '\n') return at + 2;
    return at + 1;
  };

  while (i < n) {
    if (atLineEnd(i)) {  // an empty line
      i = skipLineEnd(i);
      continue;
    }
    CsvRecord record;
    while (true) {
      std::string field;
      if (i < n && text[i] == '"') {
        ++i;
        while (i < n) {
          if (text[i] == '"') {
            if (i + 1 < n && text[i + 1] == '"') {
              field += '"';
              i += 2;
              continue;
            }
            ++i;  // the closing quote
            break;
          }
          field += text[i++];
        }
      }
      // Unquoted text, or whatever follows a closing quote, up to the next comma or line end.
      while (i < n && text[i] != ',' && !atLineEnd(i)) field += text[i++];
      record.push_back(std::move(field));
      if (i < n && text[i] == ',') {
        ++i;  // a comma at the very end still starts one more, empty field
        continue;
      }
      break;
    }
    records.push_back(std::move(record));
    if (i < n) i = skipLineEnd(i);
  }
  return records;
}

}  // namespace qm

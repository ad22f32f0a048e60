/*
 * Tests the CSV writer and reader. In these cases CsvField quotes a field only when it holds a
 * comma, a quote or a line break, and CsvLine ends each record with CRLF. ParseCsv reads back
 * exactly what was written and accepts malformed text without failing. Fields are raw bytes, so
 * UTF-8 and GBK text pass through unchanged.
 */
#include <gtest/gtest.h>

#include "platform/Gbk.h"
#include "reading/Csv.h"

namespace {

using qm::CsvRecord;
using qm::GbkFromUtf8;

TEST(Csv, FieldsAreQuotedOnlyWhenNeededAndReadBackUnchanged) {
  struct Case {
    std::string text;
    std::string written;
  };
  // Inside a quoted field each quote is doubled. For example, say "hi" is written as "say ""hi""",
  // and a lone quote becomes four quote characters.
  const Case cases[] = {
      {"ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNOPQ"},
      {"", ""},
      {" lead and trail ", " lead and trail "},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"line\rbreak", "\"line\rbreak\""},
      {"line\nbreak", "\"line\nbreak\""},
      {"two\r\nlines,", "\"two\r\nlines,\""},
      {"原装C48", "原装C48"},                                    // UTF-8
      {GbkFromUtf8("山寨C10B-1F"), GbkFromUtf8("山寨C10B-1F")},  // GBK
      {GbkFromUtf8("台湾,\"脚\""), GbkFromUtf8("\"台湾,\"\"脚\"\"\"")},
  };
  CsvRecord all;
  for (const Case &c : cases) {
    EXPECT_EQ(qm::CsvField(c.text), c.written) << c.text;
    all.push_back(c.text);
  }
  // The whole row, written and parsed again, followed by a second row.
  const std::string text = qm::CsvLine(all) + qm::CsvLine(CsvRecord{"x", "y"});
  // The row ends with CRLF. Because some fields hold bare CR or LF, the parser has to respect
  // quotes to find where records split.
  EXPECT_TRUE(text.ends_with("\r\nx,y\r\n"));
  EXPECT_EQ(qm::ParseCsv(text), (std::vector<CsvRecord>{all, {"x", "y"}}));
  // A record of one empty field is not an empty line (which is no record at all).
  const std::string lone = qm::CsvLine(CsvRecord{""}) + qm::CsvLine(CsvRecord{"z"});
  EXPECT_EQ(qm::ParseCsv(lone), (std::vector<CsvRecord>{{""}, {"z"}}));
}

TEST(Csv, ParsingIsLenientWithTextThatIsNotStrictCsv) {
  struct Case {
    const char *what;
    std::string text;
    std::vector<CsvRecord> records;
  };
  // Any line end separates records and blank lines yield nothing. A quote opens a quoted field
  // only at a field's start, and an unclosed quote runs to the end of the text.
  const Case cases[] = {
      {"empty", "", {}},
      {"only line ends", "\r\n\n\r", {}},
      {"any line end, last one missing", "a,b\nc\rd\r\ne", {{"a", "b"}, {"c"}, {"d"}, {"e"}}},
      {"empty lines between records", "a\r\n\r\n\r\nb\r\n", {{"a"}, {"b"}}},
      {"empty fields", ",,\r\n", {{"", "", ""}}},
      {"comma at the very end", "a,", {{"a", ""}}},
      {"quote inside an unquoted field", "ab\"c,d", {{"ab\"c", "d"}}},
      {"text after the closing quote", "\"ab\"cd,e", {{"abcd", "e"}}},
      {"quoted field never closed", "a,\"b,c\r\nd", {{"a", "b,c\r\nd"}}},
      {"lone quote at the end", "a,\"", {{"a", ""}}},
      {"doubled quote at the end of an open field", "\"a\"\"", {{"a\""}}},
      {"NUL bytes are data", std::string("a\0b,c", 5), {{std::string("a\0b", 3), "c"}}},
  };
  // `what` names the failing case in the message.
  for (const Case &c : cases) EXPECT_EQ(qm::ParseCsv(c.text), c.records) << c.what;
}

}  // namespace

// qm738-tool result show FILE: a result file (".TRF738") as the main window shows it, the nine
// labelled fields and the seventeen engineering lines, in UTF-8.
#include <iostream>

#include "ToolCommand.h"
#include "platform/Gbk.h"
#include "reading/ReadResult.h"
#include "reading/ResultFile.h"

namespace {

std::string Utf8(const std::string &gbk) {
  return qm::Utf8FromGbk(gbk);
}

int Show(const std::vector<std::string> &args, std::istream &, std::ostream &out, std::ostream &err) {
  if (args.size() != 1) {
    err << "usage: qm738-tool result show FILE\n";
    return 2;
  }
  qm::ReadResult record;
  std::string error;
  if (!qm::OpenResultFile(args[0], record, error)) {
    err << "result show: " << Utf8(error) << '\n';
    return 1;
  }
  const qm::DecodedReadResult decoded = qm::DecodeReadResult(record);
  for (size_t i = 0; i < qm::kResultFieldCount; ++i)
    out << qm::kResultFieldLabels[i] << Utf8(decoded.fields[i]) << '\n';
  for (const std::string &line : decoded.engineeringLines) out << Utf8(line) << '\n';
  return 0;
}

const qmtool::ToolCommandRegistration show{{"result show", "FILE", Show}};

}  // namespace

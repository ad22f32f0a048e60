// qm738-tool result show FILE: a result file (".TRF738") as the main window shows it, the nine
// labelled fields and the seventeen engineering lines, in UTF-8. A file that is no read result is
// refused as the window refuses it.
#include <iostream>

#include "ToolCli.h"
#include "platform/Gbk.h"
#include "reading/ReadResult.h"
#include "reading/ResultFile.h"

namespace {

using qmtool::ToolIo;

int Show(ToolIo &io, const std::string &path) {
  qm::ReadResult record;
  std::string error;
  if (!qm::OpenReadResultFile(path, record, error)) {
    qmtool::ReportError(io, "result show", qm::Utf8FromGbk(error), path);
    return qmtool::kExitFailed;
  }
  const qm::DecodedReadResult decoded = qm::DecodeReadResult(record);
  for (size_t i = 0; i < qm::kResultFieldCount; ++i)
    io.out << qm::kResultFieldLabels[i] << qm::Utf8FromGbk(decoded.fields[i]) << '\n';
  for (const std::string &line : decoded.engineeringLines) io.out << qm::Utf8FromGbk(line) << '\n';
  return qmtool::kExitOk;
}

void Add(CLI::App &app, ToolIo &io, int &result) {
  CLI::App &group = qmtool::CommandGroup(app, "result", "result files (.TRF738)");
  CLI::App *show = group.add_subcommand("show", "a result file as the main window shows it");
  static std::string path;
  show->add_option("FILE", path, "the result file")->required();
  qmtool::OnRun(*show, result, [&io] { return Show(io, path); });
}

const qmtool::CommandGroupRegistration registration{{"result"}, Add};

}  // namespace

// qm738-tool serial test-label PORT: sends the three lines of the label-printer test to a label
// printer on PORT, as the main window's hidden test button does on COM4. PORT is COM1 to COM16
// (the port of that number: /dev/ttyS0 to /dev/ttyS15 outside Windows) or any device name or path.
#include <QCoreApplication>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "ToolCli.h"
#include "serial/LabelPrinterTest.h"

namespace {

// The port number that "COMn" names, for n from 1 to 16.
std::optional<qm::TComPortNumber> ComPortNumber(const std::string &name) {
  if (name.size() < 4 || name.size() > 5 || name.compare(0, 3, "COM") != 0) return std::nullopt;
  int n = 0;
  for (size_t i = 3; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return std::nullopt;
    n = n * 10 + (name[i] - '0');
  }
  if (name[3] == '0' || n < 1 || n > qm::kComPortCount) return std::nullopt;
  return static_cast<qm::TComPortNumber>(n - 1);
}

int TestLabel(qmtool::ToolIo &io, const std::string &port) {
  // Qt Serial Port wants an application object for its notifiers.
  std::unique_ptr<QCoreApplication> app;
  if (!QCoreApplication::instance()) {
    static int argc = 1;
    static char name[] = "qm738-tool";
    static char *argv[] = {name, nullptr};
    app = std::make_unique<QCoreApplication>(argc, argv);
  }

  qm::TComm comm;
  comm.SetMessageHandler(
      [&io, &port](const std::string &text) { qmtool::ReportError(io, "serial test-label", text, port); });
  qm::SetUpComm1(comm);
  if (const auto number = ComPortNumber(port))
    comm.SetCommPort(*number);
  else
    comm.SetDeviceName(port);

  switch (qm::RunLabelPrinterTest(comm)) {
    case qm::LabelPrinterTestResult::Sent:
      return qmtool::kExitOk;
    case qm::LabelPrinterTestResult::PortNotOpened:
      return qmtool::kExitFailed;  // the component has said why
    case qm::LabelPrinterTestResult::WriteFailed:
      qmtool::ReportError(io, "serial test-label", "writing failed", port);
      return qmtool::kExitFailed;
  }
  return qmtool::kExitFailed;
}

void Add(CLI::App &app, qmtool::ToolIo &io, int &result) {
  CLI::App &group = qmtool::CommandGroup(app, "serial", "serial label printers");
  static std::string port;
  CLI::App *testLabel = group.add_subcommand(
      "test-label", "sends the three lines of the label-printer test to a label printer on PORT");
  testLabel
      ->add_option("PORT", port, "COM1 to COM16 (/dev/ttyS0 to /dev/ttyS15 outside Windows) or a device path")
      ->required();
  qmtool::OnRun(*testLabel, result, [&io] { return TestLabel(io, port); });
}

const qmtool::CommandGroupRegistration registration{Add};

}  // namespace

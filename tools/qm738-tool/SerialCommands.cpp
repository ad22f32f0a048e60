// qm738-tool serial test-label PORT: sends the three lines of the label-printer test to a label
// printer on PORT, as the main window's hidden test button does on COM4. PORT is COM1 to COM16
// (the port of that number: /dev/ttyS0 to /dev/ttyS15 outside Windows) or any device name or path.
// The port is driven by the label module (Qt Serial Port).
#include "LabelModule.h"
#include "ToolCli.h"

namespace {

void Add(CLI::App &app, qmtool::ToolIo &io, int &result) {
  CLI::App &group = qmtool::CommandGroup(app, "serial", "serial label printers");
  static std::string port;
  CLI::App *testLabel = group.add_subcommand(
      "test-label", "sends the three lines of the label-printer test to a label printer on PORT");
  testLabel
      ->add_option("PORT", port, "COM1 to COM16 (/dev/ttyS0 to /dev/ttyS15 outside Windows) or a device path")
      ->required();
  qmtool::OnRun(*testLabel, result, [&io] { return qmtool::SerialTestLabel(io, "serial test-label", port); });
}

const qmtool::CommandGroupRegistration registration{{"serial"}, Add};

}  // namespace

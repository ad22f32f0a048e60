#pragma once
// The command table of qm738-tool. A source file registers its commands with a static
// ToolCommandRegistration; main() picks the command by its first one or two words.
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace qmtool {

struct ToolCommand {
  std::string name;   // e.g. "frame encode" or "barcode"
  std::string usage;  // the arguments, for the help text
  // Receives the arguments after the name; returns the process exit code.
  std::function<int(const std::vector<std::string> &args, std::istream &in, std::ostream &out,
                    std::ostream &err)>
      run;
};

std::vector<ToolCommand> &ToolCommands();

struct ToolCommandRegistration {
  explicit ToolCommandRegistration(ToolCommand command) { ToolCommands().push_back(std::move(command)); }
};

}  // namespace qmtool

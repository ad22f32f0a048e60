// The registry of command groups and the one form of error messages.
#include "ToolCli.h"

#include <nlohmann/json.hpp>
#include <ostream>
#include <vector>

namespace qmtool {

namespace {

std::vector<CommandGroupAdder> &Adders() {
  static std::vector<CommandGroupAdder> adders;
  return adders;
}

}  // namespace

CommandGroupRegistration::CommandGroupRegistration(CommandGroupAdder adder) {
  Adders().push_back(adder);
}

void AddCommandGroups(CLI::App &app, ToolIo &io, int &result) {
  for (const CommandGroupAdder adder : Adders()) adder(app, io, result);
}

void ReportError(ToolIo &io, std::string_view command, std::string_view message, std::string_view file) {
  if (io.json) {
    nlohmann::ordered_json line;
    // Messages of the program's cores are UTF-8 already; anything else is replaced, never thrown at.
    line["error"] = std::string(message);
    line["command"] = std::string(command);
    if (!file.empty()) line["file"] = std::string(file);
    io.err << line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    return;
  }
  io.err << "qm738-tool";
  if (!command.empty()) io.err << ' ' << command;
  io.err << ": ";
  if (!file.empty()) io.err << file << ": ";
  io.err << message << '\n';
}

CLI::App &CommandGroup(CLI::App &app, const std::string &name, const std::string &description) {
  for (CLI::App *sub : app.get_subcommands([&name](CLI::App *s) { return s->get_name() == name; }))
    return *sub;
  CLI::App *group = app.add_subcommand(name, description);
  group->require_subcommand(1);
  return *group;
}

std::string CommandPath(const CLI::App &command) {
  std::string path;
  for (const CLI::App *a = &command; a && a->get_parent(); a = a->get_parent())
    path = path.empty() ? a->get_name() : a->get_name() + ' ' + path;
  return path;
}

}  // namespace qmtool

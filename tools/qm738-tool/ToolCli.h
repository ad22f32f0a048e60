#pragma once
// The command tree of qm738-tool. Each *Commands.cpp file adds its group of commands to the
// command-line parser (CLI11) with a static CommandGroupRegistration; main() builds the parser,
// adds the global --json flag, calls every group's adder, parses the words and returns the exit
// code the chosen command's callback stored.
//
// Conventions every command follows:
//   - results go to `io.out`: aligned text for people, or with --json (io.json) one JSON object a line;
//   - errors go to `io.err` as one line through ReportError (a JSON object with --json);
//   - the exit code is one of ExitCode.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <initializer_list>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qmtool {

enum ExitCode : int { kExitOk = 0, kExitFailed = 1, kExitUsage = 2, kExitNoInstrument = 3, kExitTimeout = 4 };

struct ToolIo {
  std::istream &in;
  std::ostream &out;
  std::ostream &err;
  bool json = false;
};

// One line on err: "qm738-tool COMMAND: message" (with a FILE: when a file is concerned), or with --json
// one JSON object {"error": message, "command": COMMAND[, "file": FILE]}.
void ReportError(ToolIo &io, std::string_view command, std::string_view message, std::string_view file = {});

// A group of commands adds its subcommands to the app; each subcommand's callback stores its exit code in
// result.
using CommandGroupAdder = void (*)(CLI::App &app, ToolIo &io, int &result);
struct CommandGroupRegistration {
  // An adder that may add any command: called for every command but those of an adder that
  // names them alone.
  explicit CommandGroupRegistration(CommandGroupAdder adder);
  // An adder that adds only the top-level commands `names` (string literals): main() leaves it out
  // when another command runs, as building the parser's tree is most of a short command's time.
  // Alone: no adder without names adds to these commands either ("firmware" is not alone: the
  // instrument's firmware update joins it), so those are left out too when one of them runs.
  enum class Names { kAlone, kShared };
  CommandGroupRegistration(std::initializer_list<const char *> names, CommandGroupAdder adder,
                           Names kind = Names::kAlone);
};

// Calls the registered adders (main() does this once): every one when `command` is empty (the
// whole tool's help), else those that name `command` and, unless an adder names it alone, those
// registered without names.
void AddCommandGroups(CLI::App &app, ToolIo &io, int &result, std::string_view command = {});

// The subcommand `name` of app, made (as a group that needs one of its own subcommands) when no
// other file has made it yet: "firmware" holds commands from more than one file.
CLI::App &CommandGroup(CLI::App &app, const std::string &name, const std::string &description);

// "frame encode" for the subcommand encode of frame: the words that chose it.
std::string CommandPath(const CLI::App &command);

// One command's callback: runs `body` after the command's words are parsed and stores what it
// returns as the exit code.
template <typename Body>
void OnRun(CLI::App &command, int &result, Body body) {
  command.callback([&result, body]() { result = body(); });
}

// Columns of a terminal that a UTF-8 text takes: two for CJK and full-width forms, one otherwise.
size_t DisplayWidth(std::string_view text);
// "label  value" lines with the values in one column, for people (the commands' text output).
void PrintAligned(std::ostream &out, const std::vector<std::pair<std::string, std::string>> &lines);

// The folder of the running tool (empty when the system cannot tell).
std::filesystem::path ToolFolder();

// Companion programs: what would make every start of the tool slow (the PostgreSQL client library
// and everything it loads) lives in a program of its own beside the tool (or in ../lib/qm738, the
// Linux package's folder), to which the command is handed over with the same arguments.
// main() keeps its arguments for this.
void KeepProgramArguments(int argc, char **argv);
// Replaces this process by the companion `name` with the arguments the tool was started with.
// Returns only when that cannot be done, with the reason.
std::string HandOverTo(const char *name);

}  // namespace qmtool

// qm738-tool: builds the command tree from the registered groups, parses the words and runs the
// chosen command. Unknown commands and wrong arguments end with exit code 2 and one error line;
// --help (after any command) prints that command's usage with exit code 0.
#include <algorithm>
#include <iostream>
#include <optional>
#include <string_view>

#include "ToolCli.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first
#include <shellapi.h>
#endif

namespace {

using qmtool::CommandPath;
using qmtool::ToolIo;

constexpr char kConventions[] =
    "output:\n"
    "  Results go to standard output: aligned text, or with --json one JSON object a line.\n"
    "  Errors go to standard error as one line, \"qm738-tool COMMAND: [FILE: ]message\", or with\n"
    "  --json one object {\"error\": ..., \"command\": ..., \"file\": ...}.\n"
    "exit codes:\n"
    "  0  done\n"
    "  1  failed (the error line says why)\n"
    "  2  usage: unknown command, wrong or missing arguments\n"
    "  3  no instrument, or the instrument is busy (held by the window or another tool)\n"
    "  4  time-out: the instrument did not answer in time\n";

// "COMMAND HEXPAYLOAD", "[OPTIONS] FILE": the arguments of a command, for the list of commands.
std::string ArgumentsOf(const CLI::App &command) {
  std::string words;
  const auto options = command.get_options(
      [&command](const CLI::Option *o) { return o->nonpositional() && o != command.get_help_ptr(); });
  if (!options.empty()) words += " [OPTIONS]";
  for (const CLI::Option *p : command.get_options([](const CLI::Option *o) { return o->get_positional(); })) {
    std::string name = p->get_name(true, false);
    if (p->get_items_expected_max() > 1) name += "...";
    words += ' ' + (p->get_required() ? name : '[' + name + ']');
  }
  return words;
}

void ListCommands(const CLI::App &group, std::string &text) {
  auto subs = group.get_subcommands([](const CLI::App *) { return true; });
  std::sort(subs.begin(), subs.end(),
            [](const CLI::App *a, const CLI::App *b) { return a->get_name() < b->get_name(); });
  for (const CLI::App *sub : subs) {
    if (!sub->get_subcommands([](const CLI::App *) { return true; }).empty()) {
      ListCommands(*sub, text);
      continue;
    }
    std::string line = "  " + CommandPath(*sub) + ArgumentsOf(*sub);
    if (line.size() < 44)
      line.resize(44, ' ');
    else
      line += "\n" + std::string(44, ' ');
    text += line + sub->get_description() + '\n';
  }
}

// The help of the whole tool lists every command with its arguments; a command's own help is
// CLI11's, with the usage line in the tool's lower case.
class ToolFormatter : public CLI::Formatter {
 public:
  ToolFormatter() { label("Usage", "usage"); }
  // A positional argument's name says what it is; CLI11 would add its type ("TEXT").
  std::string make_option_opts(const CLI::Option *o) const override {
    if (o->get_positional()) return o->get_required() ? " REQUIRED" : "";
    return CLI::Formatter::make_option_opts(o);
  }
  std::string make_help(const CLI::App *app, std::string name, CLI::AppFormatMode mode) const override {
    if (app->get_parent()) return CLI::Formatter::make_help(app, std::move(name), mode);
    std::string text =
        "usage: qm738-tool [--json] COMMAND [ARGS...]\n"
        "       qm738-tool COMMAND --help   (the arguments and options of one command)\n\n"
        "commands:\n";
    ListCommands(*app, text);
    text +=
        "\noptions:\n  --json                                    JSON lines instead of text\n"
        "  -h, --help                                this help\n\n";
    return text + kConventions;
  }
};

// The words after the program's name, as UTF-8. On Windows argv holds them in the system's ANSI
// code page, which cannot hold every Chinese name, so they are taken from the wide command line.
std::vector<std::string> Utf8Arguments(int argc, char **argv) {
#ifdef _WIN32
  (void)argc;
  (void)argv;
  int count = 0;
  LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> words;
  for (int i = 1; wide && i < count; ++i) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string word(bytes > 1 ? static_cast<size_t>(bytes - 1) : 0, '\0');
    if (bytes > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, word.data(), bytes, nullptr, nullptr);
    words.push_back(std::move(word));
  }
  if (wide) LocalFree(wide);
  return words;
#else
  return std::vector<std::string>(argv + 1, argv + argc);
#endif
}

const CLI::Option *FindOption(const CLI::App *app, const std::string &name) {
  for (; app; app = app->get_parent())
    if (const CLI::Option *o = app->get_option_no_throw(name)) return o;
  return nullptr;
}

bool HasSubcommands(const CLI::App *app) {
  return !app->get_subcommands([](const CLI::App *) { return true; }).empty();
}

struct CommandWords {
  const CLI::App *command = nullptr;  // the command the words name, as far as they go
  bool help = false;                  // -h or --help among them
  std::string usageError;             // a word that names no command, or a group without its subcommand
};

// Follows the command words before CLI11 sees them: a word that names no command is reported as
// such even beside --help, and --help prints the help of the command named (CLI11's own help flags
// are left out: one per command, they cost a third of a short run's time).
CommandWords FollowCommandWords(const CLI::App &app, const std::vector<std::string> &words) {
  CommandWords result;
  result.command = &app;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string &w = words[i];
    if (w == "--") break;
    if (w.size() > 1 && w[0] == '-') {
      if (w == "-h" || w == "--help") result.help = true;
      if (w.find('=') != std::string::npos) continue;
      const CLI::Option *o = FindOption(result.command, w);
      if (o && o->get_expected_min() > 0) ++i;  // its value
      continue;
    }
    if (!HasSubcommands(result.command)) break;  // the arguments of a command
    const auto named = result.command->get_subcommands([&w](const CLI::App *s) { return s->check_name(w); });
    if (named.empty()) {
      const std::string where = CommandPath(*result.command);
      result.usageError = "unknown command '" + w + "'; qm738-tool " + (where.empty() ? "" : where + ' ') +
                          "--help lists the commands";
      return result;
    }
    result.command = named.front();
  }
  if (!result.help && HasSubcommands(result.command)) {
    std::string names;
    for (const CLI::App *s : result.command->get_subcommands([](const CLI::App *) { return true; }))
      names += (names.empty() ? "" : ", ") + s->get_name();
    const std::string where = CommandPath(*result.command);
    result.usageError = (where.empty() ? "a command is needed" : "a subcommand is needed (" + names + ")") +
                        std::string("; qm738-tool ") + (where.empty() ? "" : where + ' ') +
                        "--help lists them";
  }
  return result;
}

// The deepest command the parser reached.
const CLI::App &ChosenCommand(const CLI::App &app) {
  const CLI::App *current = &app;
  while (!current->get_subcommands().empty()) current = current->get_subcommands().front();
  return *current;
}

}  // namespace

int main(int argc, char **argv) {
  qmtool::KeepProgramArguments(argc, argv);
  std::vector<std::string> words = Utf8Arguments(argc, argv);
  ToolIo io{std::cin, std::cout, std::cerr};
  int result = qmtool::kExitOk;

  // The command tree lives until the process ends: taking its hundreds of small objects apart at
  // the exit would only cost a short command time.
  static CLI::App *const tree = new CLI::App(
      "qm738-tool: the QM-738 instrument and the program's files from the command line", "qm738-tool");
  CLI::App &app = *tree;
  app.formatter(std::make_shared<ToolFormatter>());
  app.set_help_flag();  // --help is answered below, for every command
  app.fallthrough();    // --json after the command words too
  // Only "-" and "--" start options, on Windows too: a word such as "/data/x.lzh" is a file name.
  app.allow_windows_style_options(false);
  app.add_flag("--json", io.json, "JSON lines instead of text");
  // Only the groups of the command named (the first word that is no option; the tool's own options
  // take no values): the whole tree is built for the tool's help alone.
  std::string_view command;
  for (const std::string &w : words) {
    if (w == "--") break;
    if (!w.empty() && w[0] != '-') {
      command = w;
      break;
    }
  }
  qmtool::AddCommandGroups(app, io, result, command);

  const CommandWords chosen = FollowCommandWords(app, words);
  if (!chosen.usageError.empty()) {
    // --json may stand anywhere; the error takes its form already.
    io.json = std::find(words.begin(), words.end(), "--json") != words.end();
    qmtool::ReportError(io, CommandPath(*chosen.command), chosen.usageError);
    return qmtool::kExitUsage;
  }
  if (chosen.help) {
    const CLI::App *parent = chosen.command->get_parent();
    const std::string above = parent ? CommandPath(*parent) : std::string();
    io.out << (parent ? chosen.command->help("qm738-tool" + (above.empty() ? "" : ' ' + above)) : app.help());
    return qmtool::kExitOk;
  }

  std::reverse(words.begin(), words.end());  // CLI11 takes the words last first
  try {
    app.parse(std::move(words));
  } catch (const CLI::Success &) {  // --help
    io.out << app.help();
    return qmtool::kExitOk;
  } catch (const CLI::ParseError &e) {
    const std::string command = CommandPath(ChosenCommand(app));
    qmtool::ReportError(io, command,
                        std::string(e.what()) + "; qm738-tool " + command + " --help shows the usage");
    return qmtool::kExitUsage;
  } catch (const std::bad_alloc &) {
    qmtool::ReportError(io, CommandPath(ChosenCommand(app)), "out of memory");
    return qmtool::kExitFailed;
  } catch (const std::exception &e) {
    qmtool::ReportError(io, CommandPath(ChosenCommand(app)), std::string("internal error: ") + e.what());
    return qmtool::kExitFailed;
  }
  return result;
}

// The registry of command groups and the one form of error messages.
#include "ToolCli.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace qmtool {

namespace {

struct Registered {
  CommandGroupAdder adder;
  std::vector<const char *> names;  // the top-level commands it adds; empty: any
  bool alone = false;               // no adder without names adds to them
  bool Names(std::string_view command) const {
    return std::any_of(names.begin(), names.end(), [command](const char *n) { return command == n; });
  }
};

// Built on first use inside this function, so registrations made by static constructors in other
// files always find the list constructed, whatever order those files are initialised in.
std::vector<Registered> &Adders() {
  static std::vector<Registered> adders;
  return adders;
}

char **programArguments = nullptr;

}  // namespace

// With no names and alone false, this adder is called for every command except those that an alone
// adder names.
CommandGroupRegistration::CommandGroupRegistration(CommandGroupAdder adder) {
  Adders().push_back({adder, {}});
}

CommandGroupRegistration::CommandGroupRegistration(std::initializer_list<const char *> names,
                                                   CommandGroupAdder adder, Names kind) {
  Adders().push_back({adder, names, kind == Names::kAlone});
}

void AddCommandGroups(CLI::App &app, ToolIo &io, int &result, std::string_view command) {
  const std::vector<Registered> &adders = Adders();
  // For example, take adder A with names {"frame"} registered alone, and adder B with no names.
  // For "frame", alone is true, so A runs and B is skipped. For "barcode", A is skipped and B
  // runs. For an empty command, both run.
  const bool alone = std::any_of(adders.begin(), adders.end(),
                                 [command](const Registered &r) { return r.alone && r.Names(command); });
  for (const Registered &r : adders) {
    const bool wanted = command.empty() || (r.names.empty() ? !alone : r.Names(command));
    // Adders run in registration order. Across files, that order follows static initialisation.
    if (wanted) r.adder(app, io, result);
  }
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
  // With command "frame encode", file "a.lzh" and message "bad", this prints "qm738-tool frame
  // encode: a.lzh: bad".
  io.err << "qm738-tool";
  if (!command.empty()) io.err << ' ' << command;
  io.err << ": ";
  if (!file.empty()) io.err << file << ": ";
  io.err << message << '\n';
}

CLI::App &CommandGroup(CLI::App &app, const std::string &name, const std::string &description) {
  // An existing subcommand of that name is returned, so a second file's adder adds to the same
  // group instead of making a duplicate.
  for (CLI::App *sub : app.get_subcommands([&name](CLI::App *s) { return s->get_name() == name; }))
    return *sub;
  CLI::App *group = app.add_subcommand(name, description);
  // The group then needs exactly one of its subcommands, so the group word on its own fails to
  // parse.
  group->require_subcommand(1);
  return *group;
}

std::string CommandPath(const CLI::App &command) {
  std::string path;
  // The walk stops before the root, which has no parent, so the root gives an empty path.
  for (const CLI::App *a = &command; a && a->get_parent(); a = a->get_parent())
    path = path.empty() ? a->get_name() : a->get_name() + ' ' + path;
  return path;
}

// Columns of a terminal that a UTF-8 text takes: two for CJK and full-width forms, one otherwise.
size_t DisplayWidth(std::string_view text) {
  size_t width = 0;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte sets the sequence length. Every 3- or 4-byte character counts as two columns,
    // so "中a" takes 3 columns.
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    width += length >= 3 ? 2 : 1;
    i += length;
  }
  return width;
}

void PrintAligned(std::ostream &out, const std::vector<std::pair<std::string, std::string>> &lines) {
  size_t column = 0;
  for (const auto &line : lines) column = std::max(column, DisplayWidth(line.first));
  for (const auto &[label, value] : lines)
    out << label << std::string(column - DisplayWidth(label) + 2, ' ') << value << '\n';
}

std::filesystem::path ToolFolder() {
#ifdef _WIN32
  std::wstring buffer(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  // The buffer is cut to the length the call returned, which drops the unused wide zeros.
  buffer.resize(n);
  return std::filesystem::path(buffer).parent_path();
#else
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // On failure the path is empty, which is how callers learn the system cannot tell.
  return ec ? std::filesystem::path() : exe.parent_path();
#endif
}

void KeepProgramArguments(int, char **argv) {
  // Only argv is kept, since execv reads its arguments up to the null pointer that ends argv.
  programArguments = argv;
}

std::string HandOverTo(const char *name) {
#ifdef _WIN32
  (void)name;
  return "this build has no " + std::string(name) + " companion program";
#else
  const std::filesystem::path folder = ToolFolder();
  // The folder beside the tool is tried first, then the package folder ../lib/qm738.
  for (const std::filesystem::path &path : {folder / name, folder.parent_path() / "lib" / "qm738" / name}) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec) || !programArguments) continue;
    // Flushing is needed because execv replaces the process without writing out the buffered
    // output of the streams.
    std::cout.flush();
    std::cerr.flush();
    ::execv(path.c_str(), programArguments);
    // Reaching this line means execv failed, and errno holds the reason.
    return "cannot start " + path.string() + ": " + std::strerror(errno);
  }
  return "this build has no " + std::string(name) + " companion program beside qm738-tool";
#endif
}

}  // namespace qmtool

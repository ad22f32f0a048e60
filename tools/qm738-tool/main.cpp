#include <algorithm>
#include <iostream>

#include "ToolCommand.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first
#include <shellapi.h>
#endif

namespace qmtool {
std::vector<ToolCommand> &ToolCommands() {
  static std::vector<ToolCommand> commands;
  return commands;
}
}  // namespace qmtool

namespace {

void PrintUsage(std::ostream &out) {
  auto commands = qmtool::ToolCommands();
  std::sort(commands.begin(), commands.end(), [](const auto &a, const auto &b) { return a.name < b.name; });
  out << "usage: qm738-tool COMMAND [ARGS]\n";
  for (const auto &c : commands) out << "  qm738-tool " << c.name << " " << c.usage << "\n";
}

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

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> words = Utf8Arguments(argc, argv);
  // The longest registered name that the first words spell wins ("frame encode" before "frame").
  const qmtool::ToolCommand *best = nullptr;
  size_t bestWords = 0;
  for (const auto &c : qmtool::ToolCommands()) {
    std::vector<std::string> nameWords;
    size_t start = 0;
    while (start <= c.name.size()) {
      size_t end = c.name.find(' ', start);
      if (end == std::string::npos) end = c.name.size();
      nameWords.push_back(c.name.substr(start, end - start));
      start = end + 1;
    }
    if (nameWords.size() > words.size() || nameWords.size() <= bestWords) continue;
    if (std::equal(nameWords.begin(), nameWords.end(), words.begin())) {
      best = &c;
      bestWords = nameWords.size();
    }
  }
  const auto isHelp = [](const std::string &word) { return word == "--help" || word == "-h"; };
  if (!best) {
    const bool asked = std::any_of(words.begin(), words.end(), isHelp);
    PrintUsage(asked ? std::cout : std::cerr);
    return asked ? 0 : 2;
  }
  std::vector<std::string> args(words.begin() + static_cast<long>(bestWords), words.end());
  if (std::any_of(args.begin(), args.end(), isHelp)) {
    std::cout << "usage: qm738-tool " << best->name << " " << best->usage << "\n";
    return 0;
  }
  return best->run(args, std::cin, std::cout, std::cerr);
}

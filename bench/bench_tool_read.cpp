// Whole-process figure of `qm738-tool read --virtual --json`: from the moment the process is
// started to the moment its JSON line arrives on the pipe (what a script waits for), and to its
// exit. Each run reads into the same data folder on disk, so every read is recorded as on a bench
// (day's files, reads.db). Several tools given are run in turn, run by run, so that they share
// the machine's load. Prints the median, the quartiles and the extremes in milliseconds.
//
//   bench_tool_read [--runs N] [--dir FOLDER] [TOOL...] [-- EXTRA ARGS]
//
// Without TOOL it runs the qm738-tool of this build tree.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Times {
  std::vector<double> line, exit;
};

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// One run: false when the tool failed or printed no line.
bool Run(const std::string &tool, const std::vector<std::string> &args, Times &times) {
  int out[2];
  if (::pipe(out) != 0) return false;
  std::vector<char *> argv{const_cast<char *>(tool.c_str())};
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  const Clock::time_point start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    ::execv(tool.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  char c = 0;
  bool line = false;
  while (::read(out[0], &c, 1) == 1)
    if (c == '\n') {
      line = true;
      break;
    }
  const Clock::time_point lineAt = Clock::now();
  char rest[4096];
  while (::read(out[0], rest, sizeof rest) > 0) {
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  const Clock::time_point exitAt = Clock::now();
  if (!line || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  times.line.push_back(Ms(lineAt - start));
  times.exit.push_back(Ms(exitAt - start));
  return true;
}

double Quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  const double at = q * static_cast<double>(v.size() - 1);
  const size_t low = static_cast<size_t>(at);
  const size_t high = std::min(low + 1, v.size() - 1);
  return v[low] + (v[high] - v[low]) * (at - static_cast<double>(low));
}

void Print(const char *what, const std::vector<double> &v) {
  std::printf("  %-16s median %7.2f ms   quartiles %7.2f .. %7.2f   min %7.2f  max %7.2f\n", what,
              Quantile(v, 0.5), Quantile(v, 0.25), Quantile(v, 0.75), Quantile(v, 0), Quantile(v, 1));
}

}  // namespace

int main(int argc, char **argv) {
  int runs = 25;
  std::string dir;
  std::vector<std::string> tools, extra;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else if (arg == "--") {
      extra.assign(argv + i + 1, argv + argc);
      break;
    } else {
      tools.push_back(arg);
    }
  }
  if (tools.empty()) tools.push_back(QM_TOOL_PATH);
  const bool ownDir = dir.empty();
  if (ownDir) {
    // Beside the build, on the disk the records would be on (not a memory file system).
    dir = (std::filesystem::current_path() / ("bench-tool-read-" + std::to_string(::getpid()))).string();
  }

  std::vector<Times> times(tools.size());
  std::vector<std::vector<std::string>> args(tools.size());
  for (size_t t = 0; t < tools.size(); ++t) {
    const std::string folder = dir + "/" + std::to_string(t);
    std::filesystem::create_directories(folder);
    args[t] = {"read", "--virtual", "--json", "--data-dir", folder};
    args[t].insert(args[t].end(), extra.begin(), extra.end());
    Times warm;
    Run(tools[t], args[t], warm);  // creates the folders and files a bench has after its first read
  }
  for (int r = 0; r < runs; ++r)
    for (size_t t = 0; t < tools.size(); ++t)
      if (!Run(tools[t], args[t], times[t])) {
        std::fprintf(stderr, "%s failed\n", tools[t].c_str());
        return 1;
      }
  std::printf("qm738-tool read --virtual --json, %d runs each, data folder %s\n", runs, dir.c_str());
  for (size_t t = 0; t < tools.size(); ++t) {
    std::printf("%s\n", tools[t].c_str());
    Print("to the JSON line", times[t].line);
    Print("to the exit", times[t].exit);
  }
  if (ownDir) std::filesystem::remove_all(dir);
  return 0;
}

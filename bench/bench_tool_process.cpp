// Whole-process figures of qm738-tool against a comparison LZHUF decoder (a separate program that
// takes `IN OUT`, IN being the bit stream after a 4-byte little-endian size, without the 10 free
// bytes of the program's stored form):
//
//   bench_tool_process TOOL REFERENCE [RUNS] [WORKDIR]
//
// Decodes the shared vectors f and g and a 4 MiB poorly compressible stream (made here with the
// program's own encoder, which gives the same stream as the 1988 program) with `TOOL lzhuf decode`
// and with REFERENCE, RUNS times each (default 41), the two programs alternating so that both see
// the same load; checks that both outputs equal the original bytes; then runs `TOOL --help` and
// /bin/true RUNS times. Prints the median wall time and the median user + system time of each
// program (from wait4, the child's own figures) and the ratios REFERENCE / TOOL. Nothing is
// asserted: the figures are for reading.
#include <cstdio>

#ifdef _WIN32
int main() {
  std::puts("bench_tool_process: POSIX only");
  return 0;
}
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PoorlyCompressible.h"
#include "resources/Lzhuf.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;

struct Figures {
  std::vector<double> wall, cpu;  // milliseconds
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Ms(const timeval &t) {
  return t.tv_sec * 1e3 + t.tv_usec / 1e3;
}

// Runs the program with its output (standard output and error) to /dev/null; false when it could
// not start or did not exit with 0.
bool Run(const std::vector<std::string> &words, Figures &into) {
  std::vector<char *> argv;
  for (const std::string &w : words) argv.push_back(const_cast<char *>(w.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return false;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  const auto end = std::chrono::steady_clock::now();
  into.wall.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  into.cpu.push_back(Ms(usage.ru_utime) + Ms(usage.ru_stime));
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<uint8_t> ReadFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void PrintRow(const char *what, const Figures &f) {
  std::printf("  %-34s wall %8.3f ms   user+sys %8.3f ms\n", what, Median(f.wall), Median(f.cpu));
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s TOOL REFERENCE [RUNS] [WORKDIR]\n", argv[0]);
    return 2;
  }
  const std::string tool = fs::absolute(argv[1]).string(), reference = fs::absolute(argv[2]).string();
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 41;
  const fs::path work = argc > 4 ? fs::path(argv[4]) : fs::temp_directory_path() / "bench_tool_process";
  fs::create_directories(work);

  // The cases: stored form for the tool, the same stream without the 10 free bytes for the
  // reference, and the original bytes to check both outputs against.
  struct Case {
    std::string name;
    std::vector<uint8_t> stored, original;
  };
  const fs::path vectors = fs::path(QM_SOURCE_DIR) / ".." / "shared" / "testdata" / "lzhuf";
  std::vector<Case> cases;
  for (const char *name : {"f", "g"})
    cases.push_back({name, ReadFile(vectors / (std::string(name) + ".lzh")),
                     ReadFile(vectors / (std::string(name) + ".bin"))});
  {
    std::vector<uint8_t> data = PoorlyCompressible();
    std::vector<uint8_t> stored = qm::LzhufEncode(data).value_or(std::vector<uint8_t>{});
    cases.push_back({"4 MiB poorly compressible", std::move(stored), std::move(data)});
  }

  std::printf("median of %d runs each; user+sys from wait4\n", runs);
  int status = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case &c = cases[i];
    if (c.stored.size() < qm::kLzhufHeaderSize || c.original.empty()) {
      std::printf("%s: vector missing, skipped\n", c.name.c_str());
      status = 1;
      continue;
    }
    const fs::path stored = work / ("case" + std::to_string(i) + ".lzh");
    const fs::path bare = work / ("case" + std::to_string(i) + ".ref.lzh");
    const fs::path toolOut = work / ("case" + std::to_string(i) + ".tool.bin");
    const fs::path referenceOut = work / ("case" + std::to_string(i) + ".ref.bin");
    WriteFile(stored, c.stored);
    WriteFile(bare, std::vector<uint8_t>(c.stored.begin() + qm::kLzhufSkippedBytes, c.stored.end()));
    Figures t, r;
    bool ok = true;
    for (int k = 0; k < runs; ++k) {
      ok = Run({tool, "lzhuf", "decode", stored.string(), toolOut.string()}, t) && ok;
      ok = Run({reference, bare.string(), referenceOut.string()}, r) && ok;
    }
    ok = ok && ReadFile(toolOut) == c.original && ReadFile(referenceOut) == c.original;
    std::printf("%s (%zu -> %zu bytes)%s\n", c.name.c_str(), c.stored.size(), c.original.size(),
                ok ? "" : "  OUTPUT WRONG OR A RUN FAILED");
    PrintRow("qm738-tool lzhuf decode", t);
    PrintRow("reference", r);
    std::printf("  ratio reference / tool           wall %8.2fx   user+sys %8.2fx\n",
                Median(r.wall) / Median(t.wall), Median(r.cpu) / Median(t.cpu));
    if (!ok) status = 1;
  }

  Figures help, empty;
  bool ok = true;
  for (int k = 0; k < runs; ++k) {
    ok = Run({tool, "--help"}, help) && ok;
    ok = Run({"/bin/true"}, empty) && ok;
  }
  std::printf("start%s\n", ok ? "" : "  A RUN FAILED");
  PrintRow("qm738-tool --help", help);
  PrintRow("/bin/true", empty);
  return ok ? status : 1;
}
#endif

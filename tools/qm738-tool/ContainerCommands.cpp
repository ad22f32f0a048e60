// qm738-tool container append FILE ENTRY... / container list FILE / container extract FILE INDEX OUT:
// the resource container at the end of the program's file. The build appends the language tables
// and the compressed firmware images with `append`; `list` and `extract` read any file that
// carries a container.
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <optional>

#include "ToolCli.h"
#include "resources/ResourceContainer.h"

namespace {

using qmtool::ReportError;
using qmtool::ToolIo;

// Reads the file as raw bytes. It returns nullopt only when the file cannot be opened or the
// stream goes bad while reading, so an empty file gives an empty vector rather than a failure.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return std::nullopt;
  return bytes;
}

// Creates OUT or cuts it to zero, then writes the bytes. The result is judged after close(), so a
// failure while flushing also counts as a failure; an empty span leaves an empty file.
bool WriteWholeFile(const std::string &path, std::span<const uint8_t> bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  file.close();
  return !file.fail();
}

// Reads every ENTRY before touching FILE, so an unreadable entry stops the command with FILE
// unchanged.
int Append(ToolIo &io, const std::string &target, const std::vector<std::string> &paths) {
  std::vector<qm::ResourceInput> entries;
  for (const std::string &path : paths) {
    auto bytes = ReadWholeFile(path);
    if (!bytes) {
      ReportError(io, "container append", "cannot read", path);
      return qmtool::kExitFailed;
    }
    // An entry is named by its file name alone: "build/lang/zh.bin" is carried as "zh.bin".
    entries.push_back({std::filesystem::path(path).filename().string(), std::move(*bytes)});
  }
  std::error_code error;
  // The container is built against FILE's present length, since its offsets are counted from where
  // it will land; a missing FILE counts as 0, and the append below creates it.
  uint64_t currentSize = 0;
  if (std::filesystem::exists(target, error)) {
    currentSize = std::filesystem::file_size(target, error);
    if (error) {
      ReportError(io, "container append", "cannot read its size", target);
      return qmtool::kExitFailed;
    }
  }
  // Nullopt when an offset would not fit 32 bits, which can happen because a large FILE pushes
  // every entry's offset up.
  const auto tail = qm::BuildResourceContainer(currentSize, entries);
  if (!tail) {
    ReportError(io, "container append", "the entries do not fit in 32-bit offsets", target);
    return qmtool::kExitFailed;
  }
  // Opening in append mode keeps the existing bytes and puts the tail right after them, at the
  // currentSize the offsets were computed for.
  std::ofstream file(target, std::ios::binary | std::ios::app);
  file.write(reinterpret_cast<const char *>(tail->data()), static_cast<std::streamsize>(tail->size()));
  file.close();
  if (file.fail()) {
    ReportError(io, "container append", "cannot write", target);
    return qmtool::kExitFailed;
  }
  return qmtool::kExitOk;
}

// Reads the whole file and prints one line per entry: index, offset, size, and the name when it
// has one.
int List(ToolIo &io, const std::string &path) {
  const auto bytes = ReadWholeFile(path);
  if (!bytes) {
    ReportError(io, "container list", "cannot read", path);
    return qmtool::kExitFailed;
  }
  std::string reason;
  const auto entries = qm::ListResourceDirectory(*bytes, &reason);
  if (!entries) {
    ReportError(io, "container list", "no valid container (" + reason + ")", path);
    return qmtool::kExitFailed;
  }
  for (size_t i = 0; i < entries->size(); ++i) {
    const qm::ResourceEntry &entry = (*entries)[i];
    io.out << i << ' ' << entry.offset << ' ' << entry.size;
    if (const std::string name = entry.Name(); !name.empty()) io.out << ' ' << name;
    io.out << '\n';
  }
  return qmtool::kExitOk;
}

int Extract(ToolIo &io, const std::string &path, const std::string &text, const std::string &outPath) {
  long long index = 0;
  // from_chars accepts a leading minus, so "-1" parses; the end check rejects trailing text such
  // as "3x".
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), index);
  if (text.empty() || ec == std::errc::invalid_argument || end != text.data() + text.size()) {
    ReportError(io, "container extract", "INDEX must be a decimal number");
    return qmtool::kExitUsage;
  }
  // Stays kMissing when the index falls outside the 32-bit range, because the reader is then never
  // called.
  qm::ResourceStatus status = qm::ResourceStatus::kMissing;
  std::vector<uint8_t> bytes;
  // An index beyond the 32-bit range (from_chars reports it as out of range) names no entry.
  if (ec != std::errc::result_out_of_range && index >= std::numeric_limits<int32_t>::min() &&
      index <= std::numeric_limits<int32_t>::max())
    bytes = qm::ReadResourceEntryFromFile(path, static_cast<int32_t>(index), &status);
  // OUT is written before the status is examined, so it exists even when the entry is missing or
  // unreadable.
  if (!WriteWholeFile(outPath, bytes)) {
    ReportError(io, "container extract", "cannot write", outPath);
    return qmtool::kExitFailed;
  }
  // Only kFound exits 0; the other statuses report their reason and fall through to kExitFailed.
  switch (status) {
    case qm::ResourceStatus::kFound:
      return qmtool::kExitOk;
    case qm::ResourceStatus::kReadError:
      ReportError(io, "container extract", "cannot read", path);
      break;
    case qm::ResourceStatus::kMissing:
      ReportError(io, "container extract", "holds no entry " + text, path);
      break;
  }
  return qmtool::kExitFailed;
}

void Add(CLI::App &app, ToolIo &io, int &result) {
  CLI::App &group =
      qmtool::CommandGroup(app, "container", "the resource container at the end of the program's file");
  // Static because the OnRun callbacks run during parsing, after Add has returned; the three
  // subcommands share file.
  static std::string file, index, out;
  static std::vector<std::string> entries;
  CLI::App *append = group.add_subcommand("append", "appends a container of the ENTRY files to FILE");
  append->add_option("FILE", file, "the file to append to (made when missing)")->required();
  append->add_option("ENTRY", entries, "the files to carry, named by their file names")->required();
  qmtool::OnRun(*append, result, [&io] { return Append(io, file, entries); });

  CLI::App *list = group.add_subcommand("list", "the entries of FILE's container: INDEX OFFSET SIZE NAME");
  list->add_option("FILE", file, "a file that carries a container")->required();
  qmtool::OnRun(*list, result, [&io] { return List(io, file); });

  CLI::App *extract = group.add_subcommand("extract", "writes entry INDEX of FILE's container to OUT");
  extract->add_option("FILE", file, "a file that carries a container")->required();
  extract->add_option("INDEX", index, "the entry's index, as list prints it")->required();
  extract->add_option("OUT", out, "the file to write")->required();
  qmtool::OnRun(*extract, result, [&io] { return Extract(io, file, index, out); });
}

const qmtool::CommandGroupRegistration registration{{"container"}, Add};

}  // namespace

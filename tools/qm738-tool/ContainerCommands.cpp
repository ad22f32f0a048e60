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

#include "ToolCommand.h"
#include "resources/ResourceContainer.h"

namespace {

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return std::nullopt;
  return bytes;
}

bool WriteWholeFile(const std::string &path, std::span<const uint8_t> bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  file.close();
  return !file.fail();
}

int Append(const std::vector<std::string> &args, std::istream &, std::ostream &, std::ostream &err) {
  if (args.size() < 2) {
    err << "usage: qm738-tool container append FILE ENTRY...\n";
    return 2;
  }
  std::vector<qm::ResourceInput> entries;
  for (size_t i = 1; i < args.size(); ++i) {
    auto bytes = ReadWholeFile(args[i]);
    if (!bytes) {
      err << "container append: cannot read " << args[i] << '\n';
      return 1;
    }
    entries.push_back({std::filesystem::path(args[i]).filename().string(), std::move(*bytes)});
  }
  std::error_code error;
  uint64_t currentSize = 0;
  if (std::filesystem::exists(args[0], error)) {
    currentSize = std::filesystem::file_size(args[0], error);
    if (error) {
      err << "container append: cannot read the size of " << args[0] << '\n';
      return 1;
    }
  }
  const auto tail = qm::BuildResourceContainer(currentSize, entries);
  if (!tail) {
    err << "container append: the entries do not fit in 32-bit offsets\n";
    return 1;
  }
  std::ofstream file(args[0], std::ios::binary | std::ios::app);
  file.write(reinterpret_cast<const char *>(tail->data()), static_cast<std::streamsize>(tail->size()));
  file.close();
  if (file.fail()) {
    err << "container append: cannot write " << args[0] << '\n';
    return 1;
  }
  return 0;
}

int List(const std::vector<std::string> &args, std::istream &, std::ostream &out, std::ostream &err) {
  if (args.size() != 1) {
    err << "usage: qm738-tool container list FILE\n";
    return 2;
  }
  const auto bytes = ReadWholeFile(args[0]);
  if (!bytes) {
    err << "container list: cannot read " << args[0] << '\n';
    return 1;
  }
  std::string reason;
  const auto entries = qm::ListResourceDirectory(*bytes, &reason);
  if (!entries) {
    err << "container list: no valid container in " << args[0] << " (" << reason << ")\n";
    return 1;
  }
  for (size_t i = 0; i < entries->size(); ++i) {
    const qm::ResourceEntry &entry = (*entries)[i];
    out << i << ' ' << entry.offset << ' ' << entry.size;
    if (const std::string name = entry.Name(); !name.empty()) out << ' ' << name;
    out << '\n';
  }
  return 0;
}

int Extract(const std::vector<std::string> &args, std::istream &, std::ostream &, std::ostream &err) {
  if (args.size() != 3) {
    err << "usage: qm738-tool container extract FILE INDEX OUT\n";
    return 2;
  }
  const std::string &text = args[1];
  long long index = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), index);
  if (text.empty() || ec == std::errc::invalid_argument || end != text.data() + text.size()) {
    err << "container extract: INDEX must be a decimal number\n";
    return 2;
  }
  qm::ResourceStatus status = qm::ResourceStatus::kMissing;
  std::vector<uint8_t> bytes;
  // An index beyond the 32-bit range (from_chars reports it as out of range) names no entry.
  if (ec != std::errc::result_out_of_range && index >= std::numeric_limits<int32_t>::min() &&
      index <= std::numeric_limits<int32_t>::max())
    bytes = qm::ReadResourceEntryFromFile(args[0], static_cast<int32_t>(index), &status);
  if (!WriteWholeFile(args[2], bytes)) {
    err << "container extract: cannot write " << args[2] << '\n';
    return 1;
  }
  switch (status) {
    case qm::ResourceStatus::kFound:
      return 0;
    case qm::ResourceStatus::kReadError:
      err << "container extract: cannot read " << args[0] << '\n';
      break;
    case qm::ResourceStatus::kMissing:
      err << "container extract: " << args[0] << " holds no entry " << text << '\n';
      break;
  }
  return 1;
}

const qmtool::ToolCommandRegistration append{{"container append", "FILE ENTRY...", Append}};
const qmtool::ToolCommandRegistration list{{"container list", "FILE", List}};
const qmtool::ToolCommandRegistration extract{{"container extract", "FILE INDEX OUT", Extract}};

}  // namespace

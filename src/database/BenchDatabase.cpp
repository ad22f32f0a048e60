/*
 * Works out the bench's name, taken from the options file or else this computer's host name, and
 * opens the bench's reads database in the data directory, reporting whether the file is new.
 */
#include "database/BenchDatabase.h"

#include <filesystem>

#include "platform/Files.h"
#include "platform/Gbk.h"
#include "platform/IniFile.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace qm::db {

std::string HostName() {
#ifdef _WIN32
  wchar_t name[256];
  DWORD size = 256;
  if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size)) return {};
  // The first call only measures the UTF-8 length; `size` counts no terminator, so the string gets
  // none.
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, name, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string text(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, name, static_cast<int>(size), text.data(), bytes, nullptr, nullptr);
  return text;
#else
  char name[256] = {};
  // One byte is held back, so the name stays zero-terminated even when it is cut short.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
#endif
}

std::string BenchName(const std::string &optionsPath) {
  const IniFile ini(optionsPath);
  const std::string bench = Utf8FromGbk(ini.ReadString("Database", "Bench", ""));
  return bench.empty() ? HostName() : bench;
}

OpenedReadsDatabase OpenBenchReadsDatabase(const std::string &dataDir) {
  OpenedReadsDatabase opened;
  const std::string path = ReadsDatabase::DefaultPath(dataDir);
  std::error_code ec;
  // Checked before Open, because Open creates the file.
  opened.created = !std::filesystem::exists(PathFromUtf8(path), ec);
  opened.database = ReadsDatabase::Open(path, opened.error);
  // A file that failed to open is not reported as created.
  if (!opened.database) opened.created = false;
  return opened;
}

}  // namespace qm::db

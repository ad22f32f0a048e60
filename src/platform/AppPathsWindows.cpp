// The program's folders on Windows. Paths travel as UTF-8 in the program and become UTF-16 for
// every system call, so folders with Chinese names work whatever the system's code page is.
#include <windows.h>
// clang-format off
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on

#include <cstdlib>
#include <random>
#include <string>

#include "platform/AppPaths.h"
#include "platform/Files.h"

namespace qm {

std::string AppPaths::ExecutableDir() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 8; ++attempt) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::string();
    if (length < buffer.size()) {
      buffer.resize(length);
      return Utf8FromPath(std::filesystem::path(buffer).parent_path());
    }
    buffer.resize(buffer.size() * 2);
  }
  return std::string();
}

std::string AppPaths::UserDataDir() {
  PWSTR known = nullptr;
  std::wstring base;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &known)) && known) base = known;
  CoTaskMemFree(known);
  if (base.empty()) {
    const wchar_t *appData = _wgetenv(L"APPDATA");
    if (appData) base = appData;
  }
  if (base.empty()) return std::string();
  return Utf8FromPath(std::filesystem::path(base) / L"QM-738");
}

bool AppPaths::FolderWritable(const std::string &dir) {
  // Folder attributes say nothing about the access rights (Program Files is not read-only by
  // attribute): try to create a file that the system removes again on closing.
  std::random_device random;
  const std::filesystem::path probe =
      PathFromUtf8(dir) / (L"qm738-write-test-" + std::to_wstring(random()) + L".tmp");
  const HANDLE handle = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  CloseHandle(handle);
  return true;
}

bool AppPaths::SystemFolder(const std::string &) {
  // A Windows program is portable wherever it is unpacked; under Program Files the folder is not
  // writable for a user anyway.
  return false;
}

}  // namespace qm

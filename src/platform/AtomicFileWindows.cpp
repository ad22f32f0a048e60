// Replacing a file on Windows: the bytes go to a new file beside the target, are flushed, and the
// new file is moved over the target with MoveFileExW, which replaces an existing file (a rename
// onto an existing file fails on Windows).
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <random>

#include "platform/AtomicFile.h"
#include "platform/Files.h"

namespace qm {

namespace {

bool WriteAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

}  // namespace

bool WriteFileAtomically(const std::string &path, std::string_view bytes) {
  if (path.empty()) return false;
  const std::filesystem::path target = PathFromUtf8(path);
  if (!target.has_filename()) {
    errno = EISDIR;
    return false;
  }
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  std::filesystem::path temp;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temp = target;
    temp.replace_filename(L"." + target.filename().wstring() + L"." + std::to_wstring(GetCurrentProcessId()) +
                          L"." + std::to_wstring(counter++) + L"." + std::to_wstring(random() % 100000) +
                          L".tmp");
    file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) {
    errno = ErrnoFromWin32(GetLastError());
    return false;
  }
  bool ok = WriteAll(file, bytes) && FlushFileBuffers(file);
  DWORD error = ok ? 0 : GetLastError();
  if (!CloseHandle(file) && ok) {
    ok = false;
    error = GetLastError();
  }
  if (ok && !MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ok = false;
    error = GetLastError();
  }
  if (!ok) {
    DeleteFileW(temp.c_str());
    errno = ErrnoFromWin32(error);
    return false;
  }
  return true;
}

}  // namespace qm

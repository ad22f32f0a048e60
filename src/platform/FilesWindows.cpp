/*
 * Windows counterparts of the file helpers. Win32 error codes are folded into errno values, and
 * ReadWholeFile opens the UTF-16 path and reads in 64 KiB pieces up to maxBytes. It returns the
 * same outcomes as the POSIX version.
 */
#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "platform/Files.h"

namespace qm {

int ErrnoFromWin32(unsigned long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    // A malformed name counts as not found, so ReadWholeFile reports it as kMissing.
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EBUSY;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    default:
      return EIO;
  }
}

ReadFileOutcome ReadWholeFile(const std::string &utf8Path, std::string &bytes, int *error, size_t maxBytes) {
  bytes.clear();
  const auto fail = [&](int value) {
    if (error) *error = value;
    bytes.clear();
    return value == ENOENT ? ReadFileOutcome::kMissing : ReadFileOutcome::kFailed;
  };
  const std::filesystem::path path = PathFromUtf8(utf8Path);
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // Opening a folder is refused with "access denied"; say what it is.
    std::error_code ec;
    if (code == ERROR_ACCESS_DENIED && std::filesystem::is_directory(path, ec)) return fail(EISDIR);
    return fail(ErrnoFromWin32(code));
  }
  char buffer[65536];
  while (bytes.size() < maxBytes) {
    DWORD n = 0;
    // The cast cannot overflow, since want is never above the 64 KiB buffer.
    const DWORD want = static_cast<DWORD>(std::min(sizeof buffer, maxBytes - bytes.size()));
    if (!ReadFile(file, buffer, want, &n, nullptr)) {
      const int reason = ErrnoFromWin32(GetLastError());
      CloseHandle(file);
      // A read failure after a successful open is never reported as missing.
      return fail(reason == ENOENT ? EIO : reason);
    }
    if (n == 0) break;
    bytes.append(buffer, n);
  }
  CloseHandle(file);
  if (error) *error = 0;
  return ReadFileOutcome::kRead;
}

}  // namespace qm

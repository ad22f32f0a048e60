/*
 * Reads a file with open and read into the caller's string in 64 KiB pieces, stopping at end of
 * file or at maxBytes. ENOENT or ENOTDIR at open gives kMissing, and every other failure gives
 * kFailed with empty bytes.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/Files.h"

namespace qm {

ReadFileOutcome ReadWholeFile(const std::string &utf8Path, std::string &bytes, int *error, size_t maxBytes) {
  bytes.clear();
  const auto fail = [&](int value) {
    if (error) *error = value;
    bytes.clear();
    return (value == ENOENT || value == ENOTDIR) ? ReadFileOutcome::kMissing : ReadFileOutcome::kFailed;
  };
  const int fd = ::open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  char buffer[65536];
  while (bytes.size() < maxBytes) {
    // Each request shrinks near the limit: with maxBytes 100000, the second read asks for 34464
    // bytes.
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, maxBytes - bytes.size()));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int reason = errno == ENOENT ? EIO : errno;  // the file was there: not "missing"
      ::close(fd);
      return fail(reason);
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (error) *error = 0;
  return ReadFileOutcome::kRead;
}

}  // namespace qm

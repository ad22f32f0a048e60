#include "platform/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace qm {

std::string NamedMutex::LockFilePath(const std::string &name) {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) dir = "/tmp";
  return (dir / (name + ".lock")).string();
}

std::unique_ptr<NamedMutex> NamedMutex::TryAcquire(const std::string &name) {
  const std::string path = LockFilePath(name);
  int fd = -1;
  // Open an existing lock file without O_CREAT (refused on another user's file where
  // protected_regular is set); create it only when it is missing, readable and writable by all.
  for (int attempt = 0; attempt < 5 && fd < 0; ++attempt) {
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT) break;
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::fchmod(fd, 0666);
    } else if (errno != EEXIST) {
      break;
    }
  }
  if (fd < 0) return nullptr;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<NamedMutex>(new NamedMutex(fd));
}

NamedMutex::~NamedMutex() { ::close(fd_); }

}  // namespace qm

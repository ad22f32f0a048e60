#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/NamedMutex.h"

namespace qm {

namespace {

// The folder for the user's own lock files: $XDG_RUNTIME_DIR (the user's, mode 0700), else a
// folder of the user's own in the temporary folder, made private to the user.
std::filesystem::path SessionFolder(const std::filesystem::path &temp) {
  const char *runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st {};
  if (runtime && runtime[0] == '/' && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) &&
      st.st_uid == ::getuid())
    return runtime;
  const std::filesystem::path own = temp / ("qm738-" + std::to_string(::getuid()));
  if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return temp;
  // Use the folder only when it is really ours and nobody else may write in it.
  if (::lstat(own.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 022) != 0)
    return temp;
  return own;
}

}  // namespace

std::string NamedMutex::LockFilePath(const std::string &name, MutexScope scope) {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) dir = "/tmp";
  if (scope == MutexScope::kSession) dir = SessionFolder(dir);
  return (dir / (name + ".lock")).string();
}

std::unique_ptr<NamedMutex> NamedMutex::TryAcquire(const std::string &name, MutexScope scope) {
  const std::string path = LockFilePath(name, scope);
  int fd = -1;
  // Open an existing lock file without O_CREAT (refused on another user's file where
  // protected_regular is set); create it only when it is missing. A machine-wide lock file is
  // readable and writable by all; a session one by its user only.
  const mode_t mode = scope == MutexScope::kMachine ? 0666 : 0600;
  for (int attempt = 0; attempt < 5 && fd < 0; ++attempt) {
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT) break;
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      ::fchmod(fd, mode);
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

NamedMutex::~NamedMutex() {
  ::close(static_cast<int>(handle_));
}

}  // namespace qm

/*
 * Implements WriteFileAtomically on POSIX. A symbolic link is resolved first, and a uniquely named
 * temporary is created with O_EXCL in the target's folder. The temporary is filled, given the
 * target's permissions, synced, and renamed over the target, and then the folder is synced. Any
 * failure up to the rename unlinks the temporary.
 */
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>

namespace qm {

namespace {

// The file a path names after following symbolic links; the path itself when it is not a link
// or the link dangles.
std::string ResolveTarget(const std::string &path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return path;
  return resolved;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A short write only advances the view, and the loop writes the rest.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Creates a new, unique temporary file beside `target` (mode 0666 less the umask).
int CreateTemporary(const std::string &target, std::string &tempPath) {
  static std::atomic<unsigned> counter{0};
  const size_t slash = target.find_last_of('/');
  // dir keeps its trailing slash, so "/data/a.ini" gets "/data/.a.ini.<pid>.<n>.<r>.tmp"; a name
  // without a slash puts the temporary in the current folder.
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempPath = dir + "." + base + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + "." +
               std::to_string(random() % 100000) + ".tmp";
    const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Only a name clash retries; any other open error returns at once with errno set.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

bool WriteFileAtomically(const std::string &path, std::string_view bytes) {
  if (path.empty()) return false;
  const std::string target = ResolveTarget(path);
  std::string tempPath;
  const int fd = CreateTemporary(target, tempPath);
  if (fd < 0) return false;

  bool ok = WriteAll(fd, bytes);
  struct stat st {};
  // Only an existing regular target lends its mode; otherwise the temporary keeps 0666 less the
  // umask.
  if (ok && ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    ok = ::fchmod(fd, st.st_mode & 07777) == 0;  // keep the target's permissions
  if (ok) ok = ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  // Because the temporary lies in the same folder, rename swaps the target in one step, so readers
  // see either the old file or the new one.
  if (ok) ok = ::rename(tempPath.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(tempPath.c_str());
    return false;
  }
  // Make the rename itself durable.
  const size_t slash = target.find_last_of('/');
  // For "/a.ini" the folder is "/", and for "a.ini" it is ".".
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

}  // namespace qm

#pragma once
// A system-wide mutex known by name, held by at most one process at a time and released by the
// system when its holder ends, also by a crash. On POSIX it is an flock on a lock file in the
// temporary folder.
#include <memory>
#include <string>

namespace qm {

class NamedMutex {
 public:
  // Takes the mutex, or returns null when another holder (this process included) has it.
  static std::unique_ptr<NamedMutex> TryAcquire(const std::string &name);
  ~NamedMutex();
  NamedMutex(const NamedMutex &) = delete;
  NamedMutex &operator=(const NamedMutex &) = delete;

  // Where the lock file of a name lives (for tests and diagnostics).
  static std::string LockFilePath(const std::string &name);

 private:
  explicit NamedMutex(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace qm

#pragma once
// A mutex known by name, held by at most one process at a time and released by the system when
// its holder ends, also by a crash. On Windows it is a mutex object of the user's session
// (CreateMutexW with the plain name); on POSIX an flock on a lock file: in the user's runtime
// folder for a session mutex, so that another user cannot hold it, and in the temporary folder,
// shared by all users, for a machine-wide one.
#include <cstdint>
#include <memory>
#include <string>

namespace qm {

enum class MutexScope {
  kSession,  // one per user (the program's single instance)
  kMachine,  // one for everybody on the computer (the instrument in use)
};

class NamedMutex {
 public:
  // Takes the mutex, or returns null when another holder (this process included) has it.
  static std::unique_ptr<NamedMutex> TryAcquire(const std::string &name,
                                                MutexScope scope = MutexScope::kMachine);
  ~NamedMutex();
  NamedMutex(const NamedMutex &) = delete;
  NamedMutex &operator=(const NamedMutex &) = delete;

  // Where the lock file of a name lives on POSIX (for tests and diagnostics); empty on Windows.
  static std::string LockFilePath(const std::string &name, MutexScope scope = MutexScope::kMachine);

 private:
  explicit NamedMutex(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;  // the lock file's descriptor, or the mutex's HANDLE
};

}  // namespace qm

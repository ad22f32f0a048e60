// Named mutexes as Windows has them: a plain (unprefixed) name is local to the user's session.
#include <windows.h>

#include "platform/Files.h"
#include "platform/NamedMutex.h"

namespace qm {

std::string NamedMutex::LockFilePath(const std::string &, MutexScope) {
  return std::string();
}

std::unique_ptr<NamedMutex> NamedMutex::TryAcquire(const std::string &name, MutexScope) {
  const std::wstring wideName = PathFromUtf8(name).wstring();
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, wideName.c_str());
  if (!mutex) return nullptr;
  // The mutex existed already: another program (or this one) holds the name.
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return nullptr;
  }
  return std::unique_ptr<NamedMutex>(new NamedMutex(reinterpret_cast<std::intptr_t>(mutex)));
}

NamedMutex::~NamedMutex() {
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

}  // namespace qm

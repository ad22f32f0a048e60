#pragma once
// A shared library that the tool loads at the first call of one of its functions instead of at
// every start (HidapiOnDemand.cpp, SqliteOnDemand.cpp): definitions linked into the tool ahead of
// the library take the calls and forward them to the library's own functions.
#include <dlfcn.h>

namespace qmtool {

class OnDemandLibrary {
 public:
  explicit OnDemandLibrary(const char *file) : handle_(dlopen(file, RTLD_NOW | RTLD_LOCAL)) {}
  OnDemandLibrary(const OnDemandLibrary &) = delete;
  OnDemandLibrary &operator=(const OnDemandLibrary &) = delete;

  // The library's function `name`, or null when the library could not be loaded or lacks it.
  template <typename Function>
  Function Find(const char *name) const {
    return handle_ ? reinterpret_cast<Function>(dlsym(handle_, name)) : nullptr;
  }

 private:
  void *handle_;  // kept loaded until the process ends
};

}  // namespace qmtool

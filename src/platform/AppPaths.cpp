/*
 * Chooses the writable data folder: a test override first, then the executable's folder if it is
 * usable, then the per-user folder, which is created on demand.
 */
#include "platform/AppPaths.h"

#include <mutex>

#include "platform/Files.h"

namespace qm {
namespace {
std::mutex overrideMutex;
// Empty means no override is set.
std::string overrideDir;
}  // namespace

std::string AppPaths::DataDir() {
  {
    std::lock_guard lock(overrideMutex);
    if (!overrideDir.empty()) return overrideDir;
  }
  const std::string exeDir = ExecutableDir();
  if (!exeDir.empty() && !SystemFolder(exeDir) && FolderWritable(exeDir)) return exeDir;
  const std::string data = UserDataDir();
  if (data.empty()) return std::string(".");  // no home folder at all: the current folder
  // A failed creation is not reported here; the path is returned either way.
  MakeFolders(data);
  return data;
}

void AppPaths::OverrideDataDir(const std::string &dir) {
  std::lock_guard lock(overrideMutex);
  overrideDir = dir;
}

std::string AppPaths::DataFile(const std::string &name) {
  return DataDir() + "/" + name;
}

}  // namespace qm

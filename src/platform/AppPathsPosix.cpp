/*
 * Gives AppPaths its POSIX parts. The executable is found through the /proc/self/exe link, the
 * per-user folder comes from XDG_DATA_HOME or HOME, and folders are judged by access rights and
 * path prefix.
 */
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "platform/AppPaths.h"

namespace qm {

std::string AppPaths::ExecutableDir() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::string();
  return exe.parent_path().string();
}

std::string AppPaths::UserDataDir() {
  const char *xdg = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is skipped and HOME is used instead.
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/QM-738";
  const char *home = std::getenv("HOME");
  if (home && home[0] != '\0') return std::string(home) + "/.local/share/QM-738";
  return std::string();
}

bool AppPaths::FolderWritable(const std::string &dir) {
  // X_OK is asked for as well, because creating a file in a folder needs search permission besides
  // write permission.
  return ::access(dir.c_str(), W_OK | X_OK) == 0;
}

bool AppPaths::SystemFolder(const std::string &dir) {
  // Where packages install programs; a program the user unpacked somewhere else is portable.
  for (const std::string_view prefix : {"/usr/", "/bin/", "/sbin/", "/lib/", "/lib64/"})
    if (dir.starts_with(prefix)) return true;
  return dir == "/usr" || dir == "/bin" || dir == "/sbin";
}

}  // namespace qm

/*
 * Converts between UTF-8 strings and filesystem paths through char8_t strings, so the bytes are
 * read as UTF-8 on every system. The folder helpers built on this report failure by their result
 * rather than by exceptions.
 */
#include "platform/Files.h"

#include <system_error>

namespace qm {

std::filesystem::path PathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8FromPath(const std::filesystem::path &path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

bool MakeFolders(const std::string &utf8Path) {
  if (utf8Path.empty()) return false;
  std::error_code ec;
  const std::filesystem::path path = PathFromUtf8(utf8Path);
  std::filesystem::create_directories(path, ec);
  // create_directories returns false for a folder that already exists, so the result is decided by
  // checking the folder afterwards.
  return std::filesystem::is_directory(path, ec);
}

std::vector<std::string> FileNamesIn(const std::string &utf8Folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(PathFromUtf8(utf8Folder), ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code typeError;
    if (it->is_regular_file(typeError)) names.push_back(Utf8FromPath(it->path().filename()));
  }
  return names;
}

}  // namespace qm

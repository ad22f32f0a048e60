#pragma once
// Files named by UTF-8 paths. On Windows a path becomes UTF-16 before it reaches the system, so
// names in Chinese work there too; on POSIX the bytes are the name.
#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string Utf8FromPath(const std::filesystem::path &path);

enum class ReadFileOutcome { kRead, kMissing, kFailed };

// Reads a file into bytes, at most maxBytes of it (the rest is left unread). kMissing when the
// file or a folder on its path does not exist; kFailed for any other failure, with the reason as
// an errno value in *error (ENOENT, EACCES, EISDIR, EBUSY, EIO, ...) and bytes empty.
ReadFileOutcome ReadWholeFile(const std::string &utf8Path, std::string &bytes, int *error = nullptr,
                              size_t maxBytes = std::numeric_limits<size_t>::max());

// Creates a folder and the folders above it; true when it exists afterwards.
bool MakeFolders(const std::string &utf8Path);

#ifdef _WIN32
// The errno value (ENOENT, EACCES, EBUSY, ENOSPC, EROFS, ...; EIO otherwise) that stands for a
// Win32 error code, so that file errors read the same on every system.
int ErrnoFromWin32(unsigned long code);
#endif

// The names (UTF-8) of the regular files directly in a folder, in no particular order; empty
// when the folder cannot be read.
std::vector<std::string> FileNamesIn(const std::string &utf8Folder);

}  // namespace qm

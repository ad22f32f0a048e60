#pragma once
// Replacing a file so that a reader (or a crash) sees either the old or the new contents, never a
// mix: the bytes go to a temporary file in the same folder, which is flushed to the disk and then
// renamed over the target (on Windows moved over it with MoveFileExW, as a plain rename onto an
// existing file fails there). Paths are UTF-8.
#include <string>
#include <string_view>

namespace qm {

// Writes `bytes` to `path` atomically. An existing target keeps its permissions; a symbolic link
// is followed on POSIX, so the file it points to is replaced. Returns false on failure, in which case the
// temporary file is removed and the target is unchanged.
bool WriteFileAtomically(const std::string &path, std::string_view bytes);

}  // namespace qm

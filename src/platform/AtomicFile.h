#pragma once
// Replacing a file so that a reader (or a crash) sees either the old or the new contents, never a
// mix: the bytes go to a temporary file in the same folder, which is flushed to the disk and then
// renamed over the target (on Windows moved over it with MoveFileExW, as a plain rename onto an
// existing file fails there). Paths are UTF-8.
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// Writes `bytes` to `path` atomically. An existing target keeps its permissions; a symbolic link
// is followed on POSIX, so the file it points to is replaced. Returns false on failure, in which case the
// temporary file is removed and the target is unchanged.
bool WriteFileAtomically(const std::string &path, std::string_view bytes);

// Several files replaced together. A rename is durable once its folder is flushed to the disk;
// while a FolderFlushBatch lives on this thread, WriteFileAtomically leaves that flush to it, and
// Flush (or the end of the batch) flushes each folder once, however many files were replaced in
// it. Each file's bytes are still on disk before its rename, so a crash never leaves half a file.
// (On Windows the move itself is written through; there is nothing to defer.)
class FolderFlushBatch {
 public:
  FolderFlushBatch();
  ~FolderFlushBatch();
  FolderFlushBatch(const FolderFlushBatch &) = delete;
  FolderFlushBatch &operator=(const FolderFlushBatch &) = delete;

  // Flushes the folders replaced in so far; the batch stays active for later files.
  void Flush();
  // The batch WriteFileAtomically hands its folders to on this thread; nullptr when none.
  static FolderFlushBatch *Current();
  void Add(const std::string &folder);

 private:
  std::vector<std::string> folders_;
  FolderFlushBatch *outer_;
};

}  // namespace qm

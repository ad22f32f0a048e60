#include "reading/ResultFile.h"

#include <cerrno>

#include "platform/AtomicFile.h"
#include "platform/FileErrors.h"
#include "platform/Files.h"
#include "platform/Gbk.h"

namespace qm {

namespace {

// what is a UTF-8 text with one "%1" for the path.
std::string Message(std::string_view what, const std::string &pathUtf8, const std::string &reasonUtf8) {
  const size_t at = what.find("%1");
  std::string text(what.substr(0, at));
  if (at != std::string_view::npos) {
    text += pathUtf8;
    text += what.substr(at + 2);
  }
  if (!reasonUtf8.empty()) {
    text += "：";
    text += reasonUtf8;
  }
  return GbkFromUtf8(text);
}

}  // namespace

bool SaveResultFile(const std::string &pathUtf8, const ReadResult &record, std::string &errorText) {
  errno = 0;
  const std::string_view bytes(reinterpret_cast<const char *>(record.bytes.data()), record.bytes.size());
  if (WriteFileAtomically(pathUtf8, bytes)) return true;
  const int error = errno;
  errorText = Message("无法保存文件“%1”", pathUtf8, FileErrorText(error));
  return false;
}

bool OpenResultFile(const std::string &pathUtf8, ReadResult &record, std::string &errorText) {
  // Only the record's own bytes are read; a longer file is read as far as the record goes.
  std::string bytes;
  int error = 0;
  switch (ReadWholeFile(pathUtf8, bytes, &error, kReadResultSize)) {
    case ReadFileOutcome::kRead:
      break;
    case ReadFileOutcome::kMissing:
      errorText = Message("无法打开文件“%1”", pathUtf8, OpenFailureText(pathUtf8, error));
      return false;
    case ReadFileOutcome::kFailed:
      // A file that opened but could not be read says so; one that did not open, why not.
      errorText = error == EIO ? Message("无法读取文件“%1”", pathUtf8, FileErrorText(error))
                               : Message("无法打开文件“%1”", pathUtf8, OpenFailureText(pathUtf8, error));
      return false;
  }
  record = ReadResult::FromBytes(std::span(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()));
  return true;
}

bool OpenReadResultFile(const std::string &pathUtf8, ReadResult &record, std::string &errorText) {
  ReadResult opened;
  if (!OpenResultFile(pathUtf8, opened, errorText)) return false;
  if (opened.recordSize() != kReadResultRecordSize) {
    errorText = Message("无法打开文件“%1”", pathUtf8, "不是 QM-738 读码结果文件");
    return false;
  }
  record = opened;
  return true;
}

}  // namespace qm

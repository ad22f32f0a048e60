#include "reading/ResultFile.h"

#include <QFile>
#include <cerrno>

#include "platform/AtomicFile.h"
#include "platform/FileErrors.h"
#include "platform/Gbk.h"

namespace qm {

namespace {

std::string Message(const char *what, const std::string &pathUtf8, const std::string &reasonUtf8) {
  QString text = QString::fromUtf8(what).arg(QString::fromUtf8(pathUtf8));
  if (!reasonUtf8.empty()) text += QString::fromUtf8("：") + QString::fromUtf8(reasonUtf8);
  return ToGbk(text);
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
  QFile file(QString::fromUtf8(pathUtf8));
  errno = 0;
  if (!file.open(QIODevice::ReadOnly)) {
    errorText = Message("无法打开文件“%1”", pathUtf8, OpenFailureText(pathUtf8, errno));
    return false;
  }
  errno = 0;
  const QByteArray bytes = file.read(static_cast<qint64>(kReadResultSize));
  if (file.error() != QFileDevice::NoError) {
    errorText = Message("无法读取文件“%1”", pathUtf8, FileErrorText(errno != 0 ? errno : EIO));
    return false;
  }
  record = ReadResult::FromBytes(
      std::span(reinterpret_cast<const uint8_t *>(bytes.constData()), static_cast<size_t>(bytes.size())));
  return true;
}

}  // namespace qm

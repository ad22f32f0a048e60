#include "reading/ResultFile.h"

#include <QFile>
#include <cerrno>
#include <cstring>

#include "platform/AtomicFile.h"
#include "platform/Gbk.h"

namespace qm {

namespace {

std::string Message(const char *what, const std::string &pathUtf8, const QString &reason) {
  QString text = QString::fromUtf8(what).arg(QString::fromUtf8(pathUtf8));
  if (!reason.isEmpty()) text += QString::fromUtf8("：") + reason;
  return ToGbk(text);
}

}  // namespace

bool SaveResultFile(const std::string &pathUtf8, const ReadResult &record, std::string &errorText) {
  errno = 0;
  const std::string_view bytes(reinterpret_cast<const char *>(record.bytes.data()), record.bytes.size());
  if (WriteFileAtomically(pathUtf8, bytes)) return true;
  const int error = errno;
  errorText = Message("无法保存文件“%1”", pathUtf8,
                      error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : QString());
  return false;
}

bool OpenResultFile(const std::string &pathUtf8, ReadResult &record, std::string &errorText) {
  QFile file(QString::fromUtf8(pathUtf8));
  if (!file.open(QIODevice::ReadOnly)) {
    errorText = Message("无法打开文件“%1”", pathUtf8, file.errorString());
    return false;
  }
  const QByteArray bytes = file.read(static_cast<qint64>(kReadResultSize));
  if (file.error() != QFileDevice::NoError) {
    errorText = Message("无法读取文件“%1”", pathUtf8, file.errorString());
    return false;
  }
  record = ReadResult::FromBytes(
      std::span(reinterpret_cast<const uint8_t *>(bytes.constData()), static_cast<size_t>(bytes.size())));
  return true;
}

}  // namespace qm

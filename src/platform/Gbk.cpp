#include "platform/Gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace qm {

std::string ToGbk(const QString &text) {
  QStringEncoder encoder("GBK", QStringConverter::Flag::Stateless);
  const QByteArray bytes = encoder.encode(text);
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

std::string GbkFromUtf8(std::string_view utf8) {
  return ToGbk(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

QString FromGbk(std::string_view bytes) {
  QStringDecoder decoder("GBK", QStringConverter::Flag::Stateless);
  return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

bool GbkAvailable() {
  return QStringEncoder("GBK").isValid();
}

}  // namespace qm

/*
 * Converts between QString and the core's GBK bytes by going through UTF-8, leaving the GBK rules
 * to GbkFromUtf8 and Utf8FromGbk.
 */
#include "platform/qt/QtGbk.h"

#include <QByteArray>

namespace qm {

std::string ToGbk(const QString &text) {
  const QByteArray utf8 = text.toUtf8();
  return GbkFromUtf8(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

QString FromGbk(std::string_view bytes) {
  const std::string utf8 = Utf8FromGbk(bytes);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace qm

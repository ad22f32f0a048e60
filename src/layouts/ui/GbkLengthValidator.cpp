#include "layouts/ui/GbkLengthValidator.h"

#include "platform/qt/QtGbk.h"

namespace qm {

GbkLengthValidator::GbkLengthValidator(size_t maxBytes, QObject *parent)
    : QValidator(parent), maxBytes_(maxBytes) {}

QValidator::State GbkLengthValidator::validate(QString &input, int &) const {
  // A character GBK lacks is stored as '?', one byte: the count is what the record will hold.
  return ToGbk(input).size() <= maxBytes_ ? Acceptable : Invalid;
}

}  // namespace qm

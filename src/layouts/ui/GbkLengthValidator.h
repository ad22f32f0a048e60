#pragma once
// Limits a line edit by the GBK bytes its text will take in a record, not by characters: a
// Chinese character takes two bytes, so a 50-byte name holds 50 letters or 25 Chinese characters.
// A keystroke or paste that would pass the limit is refused whole (the line edit then emits
// inputRejected, which the window uses to say why).
#include <QValidator>
#include <cstddef>

namespace qm {

class GbkLengthValidator : public QValidator {
  Q_OBJECT

 public:
  GbkLengthValidator(size_t maxBytes, QObject *parent);

  State validate(QString &input, int &pos) const override;
  size_t MaxBytes() const { return maxBytes_; }

 private:
  size_t maxBytes_;
};

}  // namespace qm

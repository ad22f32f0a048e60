#pragma once
// A message service that records what would have been shown; questions are answered No.
#include <QStringList>

#include "platform/ui/MessageService.h"

namespace qmtest {

class RecordingMessages : public qm::MessageService {
 public:
  void Info(QWidget *, const QString &text) override { shown << text; }
  bool Question(QWidget *, const QString &text) override {
    shown << text;
    return false;
  }
  void PlainInfo(const QString &, const QString &text) override { shown << text; }
  QStringList shown;
};

}  // namespace qmtest

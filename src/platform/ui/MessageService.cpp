#include "platform/ui/MessageService.h"

#include <QMessageBox>

namespace qm {

namespace {

const QString kTitle = QStringLiteral("QM-738");

MessageService *&Current() {
  static MessageService *current = nullptr;
  return current;
}

}  // namespace

void MessageService::Info(QWidget *parent, const QString &text) {
  QMessageBox box(QMessageBox::Information, kTitle, text, QMessageBox::Ok, parent);
  box.exec();
}

bool MessageService::Question(QWidget *parent, const QString &text) {
  QMessageBox box(QMessageBox::Information, kTitle, text, QMessageBox::Yes | QMessageBox::No, parent);
  box.setDefaultButton(QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

void MessageService::PlainInfo(const QString &title, const QString &text) {
  QMessageBox::information(nullptr, title, text);
}

MessageService &MessageService::Instance() {
  static MessageService defaultService;
  MessageService *current = Current();
  return current ? *current : defaultService;
}

void MessageService::Replace(MessageService *service) {
  Current() = service;
}

}  // namespace qm

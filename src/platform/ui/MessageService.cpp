#include "platform/ui/MessageService.h"

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QStyle>

namespace qm {

namespace {

const QString kTitle = QStringLiteral("QM-738");

MessageService *&Current() {
  static MessageService *current = nullptr;
  return current;
}

// A box at least as wide as its title bar needs: the window manager puts an icon and up to three
// buttons beside the title, and a box sized for a short text alone cut "QM-738" to "Q...38".
void MakeRoomForTitle(QMessageBox &box) {
  auto *grid = qobject_cast<QGridLayout *>(box.layout());
  if (!grid) return;
  const QFontMetrics metrics(QApplication::font("QMdiSubWindowTitleBar"));
  const int buttonSide = metrics.height() + box.style()->pixelMetric(QStyle::PM_TitleBarHeight) / 2;
  const int width = metrics.horizontalAdvance(box.windowTitle()) + 5 * buttonSide + 80;
  // A spacer across the whole width: the box takes its width from its layout's minimum.
  grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                grid->columnCount());
}

}  // namespace

void MessageService::Info(QWidget *parent, const QString &text) {
  QMessageBox box(QMessageBox::Information, kTitle, text, QMessageBox::Ok, parent);
  MakeRoomForTitle(box);
  box.exec();
}

bool MessageService::Question(QWidget *parent, const QString &text) {
  QMessageBox box(QMessageBox::Information, kTitle, text, QMessageBox::Yes | QMessageBox::No, parent);
  box.setDefaultButton(QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::No);
  MakeRoomForTitle(box);
  return box.exec() == QMessageBox::Yes;
}

void MessageService::PlainInfo(const QString &title, const QString &text) {
  QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok);
  MakeRoomForTitle(box);
  box.exec();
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

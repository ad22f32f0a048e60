#include "app/TfmAbout.h"

#include <QApplication>
#include <QEventLoop>
#include <QScreen>
#include <QTimer>

#include "platform/Tick.h"

namespace qm {

namespace {
constexpr int kAboutWidth = 489;
constexpr int kAboutHeight = 458;
}  // namespace

TfmAbout::TfmAbout(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fmAbout"));
  setWindowTitle(QStringLiteral("关于"));
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setFixedSize(kAboutWidth, kAboutHeight);
}

void TfmAbout::ShowAsSplash() {
  if (QScreen *screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  show();
  repaint();
  splashShownAt = TickCount();
}

void TfmAbout::FinishSplash(uint32_t minimumMs) {
  for (;;) {
    const uint32_t shown = TickCount() - splashShownAt;
    if (shown >= minimumMs) break;
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(minimumMs - shown), &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  hide();
}

void TfmAbout::resizeEvent(QResizeEvent *event) {
  QDialog::resizeEvent(event);
  if (width() != kAboutWidth || height() != kAboutHeight) resize(kAboutWidth, kAboutHeight);
}

}  // namespace qm

#include "app/TfmAbout.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include "platform/AppPaths.h"
#include "platform/Tick.h"
#include "platform/ui/MessageService.h"

namespace qm {

namespace {

constexpr int kAboutWidth = kAboutPictureWidth;
constexpr int kAboutHeight = kAboutPictureHeight;

// Built into the program by cmake/AboutAndManual.cmake: the compressed picture and the
// description it was drawn from.
const QString kPictureResource = QStringLiteral(":/qm738/about/about.lzh");
const QString kDescriptionResource = QStringLiteral(":/qm738/about/about.ini");

DocumentOpener &InstalledOpener() {
  static DocumentOpener opener;
  return opener;
}

QByteArray ReadResource(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// Image1: the picture at the top-left corner of the box, passing the mouse to the box's handlers.
class AboutImage : public QWidget {
 public:
  AboutImage(TfmAbout *box, const QImage &picture) : QWidget(box), box_(box), picture_(picture) {
    setObjectName(QStringLiteral("Image1"));
    setMouseTracking(true);  // moves without a button pressed set the cursor too
    setGeometry(0, 0, kAboutWidth, kAboutHeight);
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    if (!picture_.isNull()) painter.drawImage(0, 0, picture_);
  }
  void mouseMoveEvent(QMouseEvent *event) override { box_->Image1MouseMove(event->position().toPoint()); }
  void mousePressEvent(QMouseEvent *event) override { box_->Image1MouseDown(event->position().toPoint()); }

 private:
  TfmAbout *box_;
  const QImage &picture_;
};

}  // namespace

bool OpenDocument(const QUrl &url) {
  if (const DocumentOpener &opener = InstalledOpener()) return opener(url);
  return QDesktopServices::openUrl(url);
}

void ReplaceDocumentOpener(DocumentOpener opener) {
  InstalledOpener() = std::move(opener);
}

QString UserManualMissingMessage() {
  return QStringLiteral("请检查是否安装了PDF文档阅读器，或者\"%1\"不存在！")
      .arg(QString::fromUtf8(kUserManualFileName));
}

void OpenUserManual(QWidget *parent) {
  OpenUserManual(parent, QString::fromStdString(AppPaths::ExecutableDir()));
}

void OpenUserManual(QWidget *parent, const QString &folder) {
  const QString path = QDir(folder).filePath(QString::fromUtf8(kUserManualFileName));
  // A desktop opener may report success for a file that is not there (it only starts a viewer),
  // so a missing manual is found here, before the desktop is asked.
  if (!QFileInfo(path).isFile() || !OpenDocument(QUrl::fromLocalFile(path)))
    MessageService::Instance().Info(parent, UserManualMissingMessage());
}

TfmAbout::TfmAbout(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fmAbout"));
  setWindowTitle(QStringLiteral("关于"));
  // The box has no buttons of its own: the caption's close button (and Esc) close it.
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setFixedSize(kAboutWidth, kAboutHeight);

  const QByteArray stored = ReadResource(kPictureResource);
  picture_ = DecodeAboutPicture(
      std::span(reinterpret_cast<const uint8_t *>(stored.constData()), static_cast<size_t>(stored.size())),
      QSize(kAboutWidth, kAboutHeight));
  if (std::optional<AboutDescription> description = ParseAboutDescription(ReadResource(kDescriptionResource)))
    description_ = std::move(*description);
  Image1 = new AboutImage(this, picture_);
}

void TfmAbout::Image1MouseMove(QPoint pos) {
  if (AboutHandCursorAt(description_, pos))
    Image1->setCursor(Qt::PointingHandCursor);
  else
    Image1->unsetCursor();
}

void TfmAbout::Image1MouseDown(QPoint pos) {
  const int link = AboutLinkAt(description_, pos);
  if (link < 0) return;
  // Whether the desktop managed to open it is not reported, as a link on a web page.
  OpenDocument(QUrl(description_.links[static_cast<size_t>(link)].target, QUrl::TolerantMode));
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

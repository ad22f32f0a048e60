#pragma once
// The about box, which first serves as the splash screen while the program starts, and the user
// manual behind "帮助(&H)".
//
// The box shows one picture whose five contact rows are links: a click inside a link area opens
// its target, and the pointer turns into a hand over the hand-cursor areas. Picture, areas and
// targets come from the description carried in the program (see about/AboutPicture.h).
#include <QDialog>
#include <QImage>
#include <QUrl>
#include <cstdint>
#include <functional>

#include "about/AboutPicture.h"

class QWidget;

namespace qm {

// Opens a document or link as the desktop does (QDesktopServices::openUrl); false when the
// desktop could not. Every link of the about box and the manual go through here.
using DocumentOpener = std::function<bool(const QUrl &url)>;
bool OpenDocument(const QUrl &url);
// Tests install a recorder; an empty function restores the desktop's opener.
void ReplaceDocumentOpener(DocumentOpener opener);

inline constexpr char kUserManualFileName[] = "QM-738使用说明书.pdf";
// The message shown when the manual cannot be opened.
QString UserManualMissingMessage();
// "帮助(&H)": opens "QM-738使用说明书.pdf" in the executable's folder. When the file is not there,
// or the desktop cannot open it, says so in an information box over parent.
void OpenUserManual(QWidget *parent);
// The same with the manual looked for in folder.
void OpenUserManual(QWidget *parent, const QString &folder);

class TfmAbout : public QDialog {
  Q_OBJECT

 public:
  // Builds the box and loads the carried picture and description. A picture that cannot be
  // decoded leaves the box blank; the link areas react all the same.
  explicit TfmAbout(QWidget *parent = nullptr);

  uint32_t splashShownAt = 0;  // tick count when shown as splash

  // Shows the box without waiting, paints it at once and remembers the moment.
  void ShowAsSplash();
  // Hides the splash once it has been up for at least minimumMs, keeping the program's events
  // flowing meanwhile (the wait never ends before the minimum).
  void FinishSplash(uint32_t minimumMs);

  // The picture's mouse handlers (pos in picture pixels): the hand cursor over the hand-cursor
  // areas, the default cursor elsewhere; a press of any button inside a link area opens its link.
  void Image1MouseMove(QPoint pos);
  void Image1MouseDown(QPoint pos);

  const QImage &Picture() const { return picture_; }
  const AboutDescription &Description() const { return description_; }

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  QWidget *Image1 = nullptr;
  QImage picture_;
  AboutDescription description_;
};

}  // namespace qm

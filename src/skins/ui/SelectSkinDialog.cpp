/*
 * Builds the built-in skin chooser and opens skin files. The constructor lists each skin of
 * BuiltInSkins as one row with a colour swatch, so the row number equals the skin's index.
 * Changing the row calls ShowPreview, which redraws the SkinSample and enables OK only for a
 * built-in skin. SelectSkinDialog runs the dialog modally and applies the confirmed skin through
 * ApplyBuiltInSkin. OpenSkinFile can also be reached from the dialog's own button; it checks a
 * file and applies it through ApplySkin, and the dialog then ends with kSkinFileApplied, which
 * SelectSkinDialog reports as -1.
 */
#include "skins/ui/SelectSkinDialog.h"

#include "platform/ui/DesignFont.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QIcon>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ui/FileDialogs.h"
#include "platform/ui/MessageService.h"
#include "skins/BuiltInSkins.h"
#include "skins/SkinFile.h"
#include "skins/ui/SkinEngine.h"
#include "skins/ui/SkinSample.h"

namespace qm {

namespace {

// A swatch of the skin for its row in the list: window, button and selection colours.
QIcon SwatchOf(const Skin &skin) {
  // Same 28 x 18 size as the list's icon size. Window colour fills it, a button patch sits near
  // the top left, and a highlight strip covers the bottom five rows (y 13 to 17).
  QPixmap pixmap(28, 18);
  const QPalette &p = skin.palette;
  pixmap.fill(p.color(QPalette::Window));
  QPainter painter(&pixmap);
  painter.fillRect(QRect(4, 3, 12, 8), p.color(QPalette::Button));
  painter.fillRect(QRect(0, 13, 28, 5), p.color(QPalette::Highlight));
  painter.setPen(p.color(QPalette::WindowText));
  // A one-pixel outline drawn on the full rect would end one pixel past the right and bottom
  // edges; shrinking it keeps the frame on columns 0 to 27 and rows 0 to 17.
  painter.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
  return QIcon(pixmap);
}

}  // namespace

TspSelectSkinDialog::TspSelectSkinDialog(int current, QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("spSelectSkinDialog1"));
  setWindowTitle(QStringLiteral("选择皮肤"));
  setFont(SongFont(12));

  lbSkins_ = new QListWidget(this);
  lbSkins_->setObjectName(QStringLiteral("lbSkins"));
  lbSkins_->setFixedWidth(170);
  lbSkins_->setIconSize(QSize(28, 18));
  const std::vector<Skin> &skins = BuiltInSkins();
  // Rows are added in skin order, so row i is skin i; SelectedIndex relies on this. arg(i, 2) pads
  // the number to two places, e.g. skin 5 reads " 5  name".
  for (size_t i = 0; i < skins.size(); ++i)
    lbSkins_->addItem(
        new QListWidgetItem(SwatchOf(skins[i]), QStringLiteral("%1  %2").arg(i, 2).arg(skins[i].name)));

  sample_ = new SkinSample(this);

  btnOk_ = new QPushButton(QStringLiteral("确定"), this);
  btnOk_->setObjectName(QStringLiteral("btnOk"));
  btnOk_->setDefault(true);
  auto *btnCancel = new QPushButton(QStringLiteral("取消"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  connect(btnOk_, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // A skin file is applied at once and ends the dialog: it holds for this run only, so the
  // remembered built-in skin stays as it was.
  auto *btnOpenFile = new QPushButton(QStringLiteral("打开皮肤文件…"), this);
  btnOpenFile->setObjectName(QStringLiteral("btnOpenFile"));
  // Keeps Enter on OK even while this button has the focus.
  btnOpenFile->setAutoDefault(false);
  connect(btnOpenFile, &QPushButton::clicked, this, [this] {
    // Result 2 is neither Accepted nor Rejected, so SelectSkinDialog returns -1 and leaves the
    // file's skin in force.
    if (OpenSkinFile(this)) done(kSkinFileApplied);
  });
  connect(lbSkins_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  // Connected before the starting row is chosen at the end of the constructor, so that choice can
  // reach ShowPreview too.
  connect(lbSkins_, &QListWidget::currentRowChanged, this, &TspSelectSkinDialog::ShowPreview);

  auto *body = new QHBoxLayout;
  body->addWidget(lbSkins_);
  body->addWidget(sample_, 0, Qt::AlignTop);
  auto *buttons = new QHBoxLayout;
  btnOpenFile->setFixedHeight(28);
  btnOpenFile->setMinimumWidth(120);
  buttons->addWidget(btnOpenFile);
  buttons->addStretch(1);
  for (QPushButton *b : {btnOk_, btnCancel}) {
    b->setFixedSize(90, 28);
    buttons->addWidget(b);
  }
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(body);
  layout->addLayout(buttons);
  // The dialog takes its layout's size and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // An index that names no built-in skin, such as -1 or 99, starts the list at the default skin.
  lbSkins_->setCurrentRow(IsBuiltInSkinIndex(current) ? current : kDefaultSkinIndex);
  lbSkins_->setFocus();
}

int TspSelectSkinDialog::SelectedIndex() const {
  return lbSkins_->currentRow();
}

void TspSelectSkinDialog::ShowPreview(int index) {
  // Null for an index outside the built-in list, such as -1 when no row is current; OK is then
  // disabled.
  const Skin *skin = BuiltInSkin(index);
  if (skin) sample_->ShowSkin(*skin);
  btnOk_->setEnabled(skin != nullptr);
}

int SelectSkinDialog(QWidget *parent, int current) {
  TspSelectSkinDialog dialog(current, parent);
  // Any result other than Accepted, including kSkinFileApplied, returns -1 with nothing further
  // applied.
  if (dialog.exec() != QDialog::Accepted) return -1;
  const int index = dialog.SelectedIndex();
  // The current row may be -1, so it is checked again before it is applied.
  if (!IsBuiltInSkinIndex(index)) return -1;
  ApplyBuiltInSkin(index);
  return index;
}

bool OpenSkinFile(QWidget *parent) {
  FileDialogOptions options;
  options.title = QString::fromLatin1(kSkinFileDialogTitle);
  options.filter = QString::fromLatin1(kSkinFileFilter);
  // An open dialog: there is nothing to overwrite.
  options.confirmOverwrite = false;
  const QString path = FileDialogs::Instance().OpenFileName(parent, options);
  // An empty path means the user cancelled.
  if (path.isEmpty()) return false;

  Skin skin;
  std::string reason;
  bool ok = LoadSkinFile(path, skin, reason);
  // Qt ignores a style sheet it cannot parse and only warns, so such a file is refused here,
  // before any change.
  if (ok && !StyleSheetParses(skin.styleSheet)) {
    ok = false;
    reason = "[StyleSheet] 中的样式表有语法错误，无法使用";
  }
  auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
  if (!app) return false;
  if (!ok) {
    MessageService::Instance().Info(parent,
                                    QStringLiteral("无法使用皮肤文件“%1”：%2")
                                        .arg(QDir::toNativeSeparators(path), QString::fromStdString(reason)));
    return false;
  }
  // ApplySkin also clears the recorded built-in index, so AppliedBuiltInSkin reports -1
  // afterwards.
  ApplySkin(*app, skin);
  return true;
}

}  // namespace qm

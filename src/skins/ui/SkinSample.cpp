#include "skins/ui/SkinSample.h"

#include "platform/ui/DesignFont.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

namespace qm {

namespace {

constexpr int kRowH = 24;

template <typename W>
W *Place(W *widget, const char *name, QRect geometry) {
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(geometry);
  // Clicking a control shows its focus mark; the Tab key does not wander into the sample.
  if (widget->focusPolicy() != Qt::NoFocus) widget->setFocusPolicy(Qt::ClickFocus);
  return widget;
}

}  // namespace

SkinSample::SkinSample(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SkinSample"));
  setFixedSize(kWidth, kHeight);
  // The fonts of the program's dialogs: the Chinese design font where it exists.
  setFont(SongFont(12));
  controls_ = BuildControls();
}

void SkinSample::ShowSkin(const Skin &skin) {
  // Under a style sheet Qt does not pass a palette on from a widget to its children, so every
  // control gets the skin's palette itself, before the style sheet polishes it. Fresh controls
  // are the simple way to be sure no earlier skin's polish stays behind.
  QWidget *fresh = BuildControls();
  fresh->setPalette(skin.palette);
  for (QWidget *w : fresh->findChildren<QWidget *>()) w->setPalette(skin.palette);
  fresh->setStyleSheet(skin.styleSheet);
  delete controls_;
  controls_ = fresh;
  setPalette(skin.palette);
  if (isVisible()) controls_->show();
}

QWidget *SkinSample::BuildControls() {
  auto *root = new QWidget(this);
  root->setObjectName(QStringLiteral("controls"));
  root->setGeometry(0, 0, kWidth, kHeight);
  root->setAutoFillBackground(true);
  auto *tabs = Place(new QTabWidget(root), "tabSample", {6, 6, kWidth - 12, kHeight - 12});
  auto *page = new QWidget;
  page->setObjectName(QStringLiteral("pageRead"));
  auto *log = new QWidget;
  log->setObjectName(QStringLiteral("pageLog"));
  tabs->addTab(page, QStringLiteral("读码识别"));
  tabs->addTab(log, QStringLiteral("工程模式"));

  const auto caption = [page](const QString &text, int y) {
    auto *label = new QLabel(text, page);
    label->setGeometry(8, y, 62, kRowH);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
  };
  caption(QStringLiteral("配件ID："), 10);
  edSample_ = Place(new QLineEdit(QStringLiteral("A1B2C3D4E5"), page), "edSample", {74, 10, 150, kRowH});
  caption(QStringLiteral("打印机："), 42);
  auto *combo = Place(new QComboBox(page), "cbSample", {74, 42, 150, kRowH});
  combo->addItems({QStringLiteral("标签打印机"), QStringLiteral("PDF 打印机")});
  caption(QStringLiteral("条码高度："), 74);
  auto *spin = Place(new QSpinBox(page), "seSample", {74, 74, 70, kRowH});
  spin->setRange(1, 99);
  spin->setValue(12);
  Place(new QLineEdit(QStringLiteral("不可用"), page), "edDisabled", {150, 74, 74, kRowH})->setEnabled(false);
  Place(new QCheckBox(QStringLiteral("PC打印条码"), page), "cbPrint", {8, 106, 110, kRowH})->setChecked(true);
  Place(new QCheckBox(QStringLiteral("复制序列号"), page), "cbCopy", {120, 106, 104, kRowH});
  auto *progress = Place(new QProgressBar(page), "pbSample", {8, 138, 216, 22});
  progress->setValue(60);
  Place(new QPushButton(QStringLiteral("读码"), page), "btnRead", {234, 10, 120, 30});
  Place(new QPushButton(QStringLiteral("全部清除"), page), "btnDisabled", {234, 46, 120, 30})
      ->setEnabled(false);
  auto *list = Place(new QListWidget(page), "lbSample", {234, 84, 120, 76});
  list->addItems({QStringLiteral("布局 1"), QStringLiteral("布局 2"), QStringLiteral("布局 3")});
  list->setCurrentRow(1);

  auto *memo = Place(new QPlainTextEdit(log), "memoSample", {8, 8, kWidth - 30, kHeight - 60});
  memo->setPlainText(QStringLiteral("CMD70  : 01 02 03 04\nCMD71  : 05 06 07 08\n仪器已连接"));
  memo->setReadOnly(true);
  return root;
}

}  // namespace qm

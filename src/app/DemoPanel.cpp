#include "app/DemoPanel.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

#include "app/MainWindowDesign.h"
#include "instrument/VirtualInstrument.h"
#include "platform/VirtualHidBackend.h"

namespace qm {

DemoPanel::DemoPanel(instrument::VirtualInstrument &instrument, QWidget *parent)
    : QWidget(parent, Qt::Window), instrument_(instrument) {
  setObjectName(QStringLiteral("demoPanel"));
  setWindowTitle(QStringLiteral("虚拟仪器"));
  setFont(SongFont(14));
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("虚拟 QM-738"), this));
  plugButton_ = new QPushButton(this);
  plugButton_->setObjectName(QStringLiteral("demoPlugButton"));
  layout->addWidget(plugButton_);
  layout->addWidget(new QLabel(QStringLiteral("下一次读码的配件："), this));
  accessoryBox_ = new QComboBox(this);
  accessoryBox_->setObjectName(QStringLiteral("demoAccessoryBox"));
  for (const auto &accessory : instrument_.Accessories())
    accessoryBox_->addItem(QString::fromStdString(accessory.name));
  accessoryBox_->setCurrentIndex(static_cast<int>(instrument_.SelectedAccessory()));
  layout->addWidget(accessoryBox_);
  // The accessory taken out of the instrument: it tells the program to empty its result fields.
  auto *removeButton = new QPushButton(QStringLiteral("取下配件"), this);
  removeButton->setObjectName(QStringLiteral("demoRemoveAccessoryButton"));
  layout->addWidget(removeButton);
  connect(removeButton, &QPushButton::clicked, this, [this] { instrument_.SendClearResult(); });
  // How the next firmware update reaches the instrument.
  layout->addWidget(new QLabel(QStringLiteral("固件更新传输："), this));
  auto *faultBox = new QComboBox(this);
  faultBox->setObjectName(QStringLiteral("demoBlockFaultBox"));
  faultBox->addItems(
      {QStringLiteral("正常"), QStringLiteral("丢失一个数据块"), QStringLiteral("损坏一个数据块")});
  layout->addWidget(faultBox);
  connect(faultBox, &QComboBox::currentIndexChanged, this, [this](int index) {
    static const instrument::BlockFault faults[] = {
        instrument::BlockFault::kNone, instrument::BlockFault::kDrop, instrument::BlockFault::kCorrupt};
    if (index >= 0 && index < 3) instrument_.SetBlockFault(faults[index]);
  });
  layout->addStretch();

  connect(plugButton_, &QPushButton::clicked, this, [this] {
    if (instrument_.Plugged())
      instrument_.Unplug();
    else
      instrument_.Plug();
    UpdateButtons();
  });
  connect(accessoryBox_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index >= 0) instrument_.SelectAccessory(static_cast<size_t>(index));
  });
  UpdateButtons();
  setFixedWidth(220);
}

void DemoPanel::UpdateButtons() {
  plugButton_->setText(instrument_.Plugged() ? QStringLiteral("拔出仪器") : QStringLiteral("插入仪器"));
}

}  // namespace qm

namespace qm {

namespace {

// The panel stands for the instrument on the bench: it must stay usable while the program waits
// for an answer in one of its dialogs (a question, a message, the layouts window), which is when
// a user most wants to pull the instrument out. Every application-modal window of the program is
// made modal to the main window instead as it is shown: it still blocks the main window and the
// windows that belong to it, but not the panel, which belongs to no window. A dialog without a
// parent (the error report, the about box) is tied to the main window for this.
class PanelOutsideModality : public QObject {
 public:
  explicit PanelOutsideModality(QWidget *mainWindow) : mainWindow_(mainWindow) {}

  bool eventFilter(QObject *watched, QEvent *event) override {
    // The show event comes before the window reaches the screen, while its modality still counts.
    if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
    auto *widget = static_cast<QWidget *>(watched);
    if (!widget->isWindow() || widget->windowModality() != Qt::ApplicationModal || !mainWindow_ ||
        widget == mainWindow_)
      return false;
    widget->setWindowModality(Qt::WindowModal);
    // The platform window exists already and keeps the modality it was created with (the widget
    // passes a change on only while it is not showing modally yet): change it there too.
    if (QWindow *handle = widget->windowHandle()) {
      if (!widget->parentWidget() && mainWindow_->windowHandle())
        handle->setTransientParent(mainWindow_->windowHandle());
      handle->setModality(Qt::WindowModal);
    }
    return false;
  }

 private:
  QPointer<QWidget> mainWindow_;
};

}  // namespace

int RunDemo(QApplication &app, StartupOptions options) {
  VirtualHidBackend backend;
  instrument::VirtualInstrument instrument(backend);
  // Writing a block takes about as long as on a real instrument, so an update shows its progress.
  instrument.SetBlockDelayMs(30);
  instrument.Plug();

  std::unique_ptr<DemoPanel> panel;
  std::unique_ptr<PanelOutsideModality> modality;
  options.mainWindow.infoMaskConstant = instrument.InfoMaskConstant();
  const auto afterMainWindow = std::move(options.afterMainWindow);
  options.afterMainWindow = [&](TfmMain &fmMain) {
    panel = std::make_unique<DemoPanel>(instrument);
    // The panel is an accessory of the main window: it does not keep the program running once the
    // main window has closed, and the main window's end closes it.
    panel->setAttribute(Qt::WA_QuitOnClose, false);
    QObject::connect(&fmMain, &QObject::destroyed, panel.get(), &QWidget::close);
    panel->move(20, 20);
    panel->show();
    modality = std::make_unique<PanelOutsideModality>(&fmMain);
    app.installEventFilter(modality.get());
    if (afterMainWindow) afterMainWindow(fmMain);
  };
  const int code = RunApplication(app, backend, std::move(options));
  modality.reset();  // also leaves the application's filters
  panel.reset();
  return code;
}

}  // namespace qm

#include "app/DemoPanel.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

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

int RunDemo(QApplication &app, StartupOptions options) {
  VirtualHidBackend backend;
  instrument::VirtualInstrument instrument(backend);
  // Writing a block takes about as long as on a real instrument, so an update shows its progress.
  instrument.SetBlockDelayMs(30);
  instrument.Plug();

  std::unique_ptr<DemoPanel> panel;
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
    if (afterMainWindow) afterMainWindow(fmMain);
  };
  const int code = RunApplication(app, backend, std::move(options));
  panel.reset();
  return code;
}

}  // namespace qm

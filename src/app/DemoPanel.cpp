#include "app/DemoPanel.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/MainWindowDesign.h"
#include "instrument/VirtualInstrument.h"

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

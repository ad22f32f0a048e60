// "下载到设备" from the print layouts window: against the virtual instrument over a real
// InstrumentLink, a download that fails, and the window shown modally by ShowBlock.
#include <gtest/gtest.h>
#include <unistd.h>

#include "SettingsWindowFixture.h"
#include "instrument/VirtualInstrument.h"
#include "layouts/LayoutExchange.h"
#include "link/InstrumentLink.h"
#include "support/ModalHelpers.h"

namespace qmtest {
namespace {

using qm::GbkFromUtf8;
using qm::PrintLayout;
using qm::PrintLayoutBlock;

class SettingsDownload : public SettingsWindowFixture {
 protected:
  void SetUp() override {
    SettingsWindowFixture::SetUp();
    window_->SetDownloader([this](const PrintLayoutBlock &b) { return qm::DownloadPrintLayouts(link, b); });
  }

  qm::VirtualHidBackend backend;
  qm::instrument::VirtualInstrument device{backend};
  qm::InstrumentLink link{backend, "QM738-settings-window-test-" + std::to_string(::getpid())};
};

TEST_F(SettingsDownload, EditedAndMovedLayoutsReachTheInstrument) {
  device.Plug();
  ASSERT_EQ(link.HidCtlDeviceChange(), qm::ConnectionState::Connected);
  PrintLayoutBlock block;
  int row = -1;
  ASSERT_EQ(qm::ReadPrintLayouts(link, block, &row), qm::LayoutReadResult::kOk);
  window_->LoadBlock(block, row);

  // Layout 3 gets a new name and top margin and moves down to slot 4; row 8 is selected last.
  ClickRow(2);
  Click("btnEdit");
  Type("edName", QStringLiteral("中文名称"));
  Type("edBarcodeTopMargin", QStringLiteral("0.5"));
  Click("btnEdit");
  Click("btnMoveDown");
  ClickRow(7);
  Click("btnOk");

  EXPECT_EQ(messages_.shown, QStringList{QStringLiteral("已下载到仪器")});
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(window_->result(), QDialog::Accepted);

  PrintLayoutBlock expected = factory_;
  PrintLayout edited = factory_.Layout(2);
  edited.SetName(GbkFromUtf8("中文名称"));
  edited.SetBarcodeTopMargin(0.5f);
  expected.SetLayout(2, factory_.Layout(3));
  expected.SetLayout(3, edited);
  expected.SetCurrentLayout(7);
  const std::vector<uint8_t> stored = device.StoredLayoutBlock();
  ASSERT_EQ(stored.size(), 8524u);
  EXPECT_EQ(stored, std::vector<uint8_t>(expected.bytes.begin(), expected.bytes.end()));
  EXPECT_EQ(device.LastCommand(), 9u);
}

TEST_F(SettingsDownload, AFailedDownloadIsReportedAndTheWindowStaysOpen) {
  // The instrument is gone: the block cannot be sent.
  ClickRow(7);
  Click("btnOk");
  EXPECT_EQ(messages_.shown, QStringList{QStringLiteral("下载到设备失败")});
  EXPECT_EQ(window_->StatusText(), QString());
  EXPECT_TRUE(window_->isVisible());
  EXPECT_NE(window_->result(), QDialog::Accepted);
  EXPECT_FALSE(window_->Editing());
  EXPECT_EQ(device.FramesReceived(), 0u);
  // The user can still abandon.
  Click("btnCancel");
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(window_->result(), QDialog::Rejected);
}

TEST_F(SettingsDownload, ShowBlockRunsUntilDownloadedOrAbandoned) {
  window_->hide();
  std::vector<PrintLayoutBlock> sent;
  window_->SetDownloader([&sent](const PrintLayoutBlock &b) {
    sent.push_back(b);
    return true;
  });

  WhenModalAppears([this](QWidget *modal) {
    EXPECT_EQ(modal, window_.get());
    ClickRow(7);
    Click("btnOk");
  });
  EXPECT_EQ(window_->ShowBlock(factory_, 0), QDialog::Accepted);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].CurrentLayout(), 7);

  // Every opening starts viewing, with the block's current layout selected; "放弃" sends nothing.
  window_->SetEditMode(true);
  PrintLayoutBlock block = factory_;
  block.SetCurrentLayout(4);
  WhenModalAppears([this](QWidget *) {
    EXPECT_FALSE(window_->Editing());
    EXPECT_EQ(ListSelection(), 4);
    EXPECT_EQ(Text("edName"), QStringLiteral("版式5"));
    Click("btnCancel");
  });
  EXPECT_EQ(window_->ShowBlock(block, 4), QDialog::Rejected);
  EXPECT_EQ(sent.size(), 1u);
}

}  // namespace
}  // namespace qmtest

// The firmware update's sequence without a window, against the virtual instrument: driven to its
// end on the test thread as a command-line caller drives it, and its decisions one by one.
#include "firmware/FirmwareUpdate.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <thread>

#include "firmware/SampleFirmware.h"
#include "instrument/VirtualInstrument.h"
#include "link/Commands.h"
#include "link/InstrumentLink.h"
#include "resources/Lzhuf.h"
#include "resources/ResourceContainer.h"

namespace qm {
namespace {

using namespace std::chrono_literals;
using instrument::VirtualInstrument;
using Kind = FirmwareUpdateProgress::Kind;

// Entries 3 and 4 as the program carries them, made once from the sample firmware.
std::vector<uint8_t> CarriedEntry(int32_t index) {
  // Seed-17 sample texts are LZHUF-compressed once, on the first call, and later calls copy the
  // stored vector.
  static const std::map<int32_t, std::vector<uint8_t>> entries = [] {
    const SampleFirmwareHex hex = MakeSampleFirmwareHex(17);
    const auto pack = [](const std::string &text) {
      return *LzhufEncode(std::span(reinterpret_cast<const uint8_t *>(text.data()), text.size()));
    };
    return std::map<int32_t, std::vector<uint8_t>>{{kResourceArmFirmware, pack(hex.arm)},
                                                   {kResourceMiniMcuFirmware, pack(hex.miniMcu)}};
  }();
  const auto found = entries.find(index);
  // Any other index gives an empty vector.
  return found == entries.end() ? std::vector<uint8_t>() : found->second;
}

// Options with a short poll (drive) or pause (update), the rest as the program has them.
FirmwareDriveOptions QuickPolls() {
  FirmwareDriveOptions options;
  // A 10 ms poll keeps DriveFirmwareUpdate's waits short. Every other option keeps its default.
  options.pollMs = 10;
  return options;
}
FirmwareUpdateOptions PauseOf(uint32_t ms) {
  FirmwareUpdateOptions options;
  options.updateModeDelayMs = ms;
  return options;
}

class FirmwareUpdateTest : public ::testing::Test {
 public:  // the table of cases sets the fixture up from outside
  void SetUp() override {
    device.SetRestartMs(20);
    device.Plug();
    // The expected image is built from the same entries and the device's key. The tests compare
    // its block count, end and checksum with what the instrument received.
    expected = BuildCarriedFirmware(CarriedEntry, device.Identity().imageKey);
    ASSERT_TRUE(expected);
  }

  // The update with hooks that record what a user would see.
  std::unique_ptr<FirmwareUpdate> MakeUpdate(FirmwareUpdateOptions options = {}) {
    // CarriedEntry replaces the resource source unless options already carry one and the test has
    // cleared resourcesFromTest. The "no carried firmware" case clears it so that its empty source
    // is kept.
    if (!options.resources || resourcesFromTest) options.resources = CarriedEntry;
    FirmwareUpdateHooks hooks;
    // Each question is recorded and answered with answer. A case sets it to false to play a user
    // who says No.
    hooks.confirm = [this](const std::string &question) {
      questions.push_back(question);
      return answer;
    };
    hooks.inform = [this](const std::string &text) { messages.push_back(text); };
    hooks.progress = [this](const FirmwareUpdateProgress &p) {
      progress.push_back(p);
      // onProgress lets a test act in the middle of the update, for example by unplugging once the
      // gauge passes 0x8000.
      if (onProgress) onProgress(p);
    };
    hooks.running = [this](bool on) { running.push_back(on); };
    hooks.finished = [this](const FirmwareUpdateResult &r) { finished.push_back(r); };
    return std::make_unique<FirmwareUpdate>(link, device.InfoMaskConstant(), std::move(options),
                                            std::move(hooks));
  }

  // Sends the instrument to its update mode by hand and claims it again when it is back.
  void EnterUpdateMode() {
    ASSERT_EQ(link.HidCtlDeviceChange(), ConnectionState::Connected);
    static const uint8_t zero[] = {0};
    ASSERT_TRUE(link.SendFrame(cmd::kUpdateMode, zero));
    // The claim count changes when the link claims the restarted instrument. The loop gives up
    // after 400 polls of 5 ms, about 2 s, and each call plays the device-change handler.
    const uint64_t claim = link.ClaimCount();
    for (int i = 0; i < 400 && link.ClaimCount() == claim; ++i) {
      std::this_thread::sleep_for(5ms);
      link.HidCtlDeviceChange();
    }
    ASSERT_NE(link.ClaimCount(), claim);
    ASSERT_TRUE(device.InUpdateMode());
  }

  std::string Commands() const { return VirtualInstrument::CommandSequence(device.ReceivedFrames()); }

  VirtualHidBackend backend;
  VirtualInstrument device{backend};
  InstrumentLink link{backend, "QM738-update-" + std::to_string(::getpid())};
  std::optional<FirmwareImage> expected;
  bool resourcesFromTest = true;
  bool answer = true;
  std::vector<std::string> questions, messages;
  std::vector<FirmwareUpdateProgress> progress;
  std::vector<bool> running;
  std::vector<FirmwareUpdateResult> finished;
  std::function<void(const FirmwareUpdateProgress &)> onProgress;
};

TEST_F(FirmwareUpdateTest, DrivenToItsEndTheInstrumentSeesBothStagesAndRunsTheImage) {
  auto update = MakeUpdate();
  const FirmwareDriveResult drive =
      DriveFirmwareUpdate(*update, link, device.InfoMaskConstant(), true, QuickPolls());
  // The first check only sends the instrument to the update mode. After it comes back, the drive
  // checks again and that check starts the update.
  EXPECT_EQ(drive.first, FirmwareCheckOutcome::kSentToUpdateMode);
  EXPECT_EQ(drive.afterReturn, FirmwareCheckOutcome::kUpdateStarted);
  ASSERT_TRUE(drive.result.has_value());
  EXPECT_TRUE(drive.result->success);

  // Identified, sent to the update mode; identified again, command 3 twice, the blocks and the
  // end; identified with the new firmware.
  EXPECT_EQ(Commands(), "15 3 | 15 3x2 1x" + std::to_string(expected->blockCount) + " 2 | 15");
  const auto frames = device.ReceivedFrames();
  ASSERT_GE(frames.size(), 5u);
  // The frames run 15, 3, 15, 3, 3, so indices 3 and 4 are the two commands 3. With options at
  // their defaults, the pause between them is at least 300 ms.
  EXPECT_GE(frames[4].at - frames[3].at, 300ms);  // the pause between the two commands 3

  // The question is asked once, on the first check. The second check, made in the update mode,
  // asks nothing.
  EXPECT_EQ(questions, std::vector<std::string>{FirmwareUpdateQuestionText()});
  EXPECT_EQ(messages, std::vector<std::string>{"固件更新成功"});
  EXPECT_EQ(running, (std::vector<bool>{true, false}));
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_TRUE(finished[0].success);
  EXPECT_FALSE(update->Busy());
  EXPECT_FALSE(device.InUpdateMode());
  EXPECT_EQ(device.FirmwareChecksum(), expected->checksum);

  // The gauge: shown for the transfer, moved up to the last block, shown again for the restart,
  // then hidden.
  ASSERT_GE(progress.size(), 4u);
  EXPECT_EQ(progress.front().kind, Kind::kShow);
  EXPECT_EQ(progress.front().caption, "更新：");
  EXPECT_EQ(progress.front().minimum, 0x4000u);
  EXPECT_EQ(progress.front().maximum, expected->end);
  uint32_t last = 0;
  // Everything between the first entry (show) and the last two (restart and hide) must be a move
  // whose value rises.
  for (size_t i = 1; i + 2 < progress.size(); ++i) {
    EXPECT_EQ(progress[i].kind, Kind::kMove);
    EXPECT_GT(progress[i].value, last);
    last = progress[i].value;
  }
  // The last move carries the last block's offset, not the image end. The end appears only in the
  // restart entry.
  EXPECT_EQ(last, 0x4000u + (expected->blockCount - 1) * 0x800u);
  EXPECT_EQ(progress[progress.size() - 2].caption, "正在重启…");
  EXPECT_EQ(progress[progress.size() - 2].value, expected->end);
  EXPECT_EQ(progress.back().kind, Kind::kHide);
}

TEST_F(FirmwareUpdateTest, ChecksThatSendNothingOrOnlyTheFirstCommand) {
  struct Case {
    const char *what;
    std::function<void(FirmwareUpdateTest &, FirmwareUpdateOptions &)> setUp;
    bool fromMenu;
    FirmwareCheckOutcome outcome;
    std::vector<std::string> messages;
    size_t questions;
    std::string commands;  // as the instrument received them
  };
  // Making the instrument report the expected checksum makes it look already up to date.
  const auto upToDate = [](FirmwareUpdateTest &t, FirmwareUpdateOptions &) {
    t.device.SetFirmwareChecksumOverride(t.expected->checksum);
  };
  const std::vector<Case> cases = {
      {"up to date, from the menu",
       upToDate,
       true,
       FirmwareCheckOutcome::kUpToDate,
       {"固件已经是最新版本，不必更新!"},
       0,
       "15"},
      {"up to date, automatic", upToDate, false, FirmwareCheckOutcome::kUpToDate, {}, 0, "15"},
      {"the user says No",
       [](FirmwareUpdateTest &t, FirmwareUpdateOptions &) { t.answer = false; },
       false,
       FirmwareCheckOutcome::kDeclined,
       {},
       1,
       "15"},
      {"the hook before the update stops it",
       [](FirmwareUpdateTest &, FirmwareUpdateOptions &o) { o.beforeUpdate = [] { return false; }; },
       false,
       FirmwareCheckOutcome::kDeclined,
       {},
       1,
       "15"},
      {"no instrument, from the menu",
       [](FirmwareUpdateTest &t, FirmwareUpdateOptions &) { t.device.Unplug(); },
       true,
       FirmwareCheckOutcome::kNoInstrument,
       {"仪器未连接!"},
       0,
       ""},
      {"no instrument, automatic",
       [](FirmwareUpdateTest &t, FirmwareUpdateOptions &) { t.device.Unplug(); },
       false,
       FirmwareCheckOutcome::kNoInstrument,
       {},
       0,
       ""},
      {"no carried firmware",
       [](FirmwareUpdateTest &t, FirmwareUpdateOptions &o) {
         // Cleared so that MakeUpdate keeps the empty resource source set on the next line.
         t.resourcesFromTest = false;
         o.resources = [](int32_t) { return std::vector<uint8_t>(); };
       },
       false,
       FirmwareCheckOutcome::kLoadFailed,
       {"打开MiniMCU程序失败！"},
       0,
       "15"},
      {"sent to the update mode",
       [](FirmwareUpdateTest &, FirmwareUpdateOptions &) {},
       false,
       FirmwareCheckOutcome::kSentToUpdateMode,
       {},
       1,
       "15 3"},
  };
  // Each case resets the shared fixture state first, so answers, questions and the checksum
  // override never carry over from the case before.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    device.Unplug();
    device.SetFirmwareChecksumOverride(std::nullopt);
    resourcesFromTest = true;
    answer = true;
    questions.clear();
    messages.clear();
    device.Plug();
    link.HidCtlDeviceChange();  // releases the instrument unplugged above
    FirmwareUpdateOptions options;
    c.setUp(*this, options);
    const size_t framesBefore = device.ReceivedFrames().size();
    // This runs after setUp, so an unplug made by the case is seen and the instrument released.
    // frames are counted before it, so the comparison covers only this case's commands.
    link.HidCtlDeviceChange();
    auto update = MakeUpdate(std::move(options));
    EXPECT_EQ(update->Check(c.fromMenu), c.outcome);
    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(questions.size(), c.questions);
    const auto frames = device.ReceivedFrames();
    EXPECT_EQ(VirtualInstrument::CommandSequence({frames.begin() + framesBefore, frames.end()}), c.commands);
    EXPECT_FALSE(update->Busy());
    // None of these outcomes leaves a step pending, so no deadline remains.
    EXPECT_FALSE(update->NextDeadline().has_value());
  }
}

TEST_F(FirmwareUpdateTest, InTheUpdateModeTheFirstCommandGoesAtOnceAndTheSecondAfterThePause) {
  EnterUpdateMode();
  const size_t framesBefore = device.ReceivedFrames().size();
  auto update = MakeUpdate(PauseOf(200));
  ASSERT_EQ(update->Check(false), FirmwareCheckOutcome::kUpdateStarted);
  EXPECT_TRUE(questions.empty());
  // In the update mode Check asks nothing. It sends 15 and the first 3 at once, then waits in
  // kUpdateModeDelay until its deadline.
  EXPECT_EQ(update->CurrentState(), FirmwareUpdate::State::kUpdateModeDelay);
  EXPECT_TRUE(update->HoldsInstrument());
  EXPECT_EQ(running, std::vector<bool>{true});
  ASSERT_TRUE(update->NextDeadline().has_value());
  auto frames = device.ReceivedFrames();
  EXPECT_EQ(VirtualInstrument::CommandSequence({frames.begin() + framesBefore, frames.end()}), "15 3");

  // Before the deadline Pump sends nothing; after it the second command 3 and the transfer follow.
  update->Pump();
  // The 200 ms deadline has not passed yet, so Pump adds nothing to the two frames.
  EXPECT_EQ(device.ReceivedFrames().size(), framesBefore + 2);
  // WaitForWork returns by its 1 s limit at the latest, and Pump moves on once the deadline has
  // passed.
  while (update->CurrentState() == FirmwareUpdate::State::kUpdateModeDelay) {
    update->WaitForWork(1s);
    update->Pump();
  }
  EXPECT_EQ(update->CurrentState(), FirmwareUpdate::State::kTransferring);
  frames = device.ReceivedFrames();
  ASSERT_GE(frames.size(), framesBefore + 3);
  EXPECT_EQ(frames[framesBefore + 2].command, 3u);
  EXPECT_GE(frames[framesBefore + 2].at - frames[framesBefore + 1].at, 200ms);
}

TEST_F(FirmwareUpdateTest, InstrumentGoneBeforeTheSecondCommandIsReported) {
  EnterUpdateMode();
  // The instrument leaves the bus after two reports, so the second command 3 finds no instrument.
  device.SetUnplugAfterReports(2);  // the information request and the first command 3 arrive
  auto update = MakeUpdate(PauseOf(50));
  ASSERT_EQ(update->Check(false), FirmwareCheckOutcome::kUpdateStarted);
  while (update->Busy()) {
    update->WaitForWork(1s);
    update->Pump();
  }
  EXPECT_EQ(messages, std::vector<std::string>{"更新失败,加密狗未连机!"});
  EXPECT_EQ(running, (std::vector<bool>{true, false}));
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_FALSE(finished[0].success);
  // The transfer never began, so the gauge was never shown.
  EXPECT_TRUE(progress.empty());
}

TEST_F(FirmwareUpdateTest, UnplugDuringTheDrivenTransferEndsItWithTheBlockThatWasNotSent) {
  device.SetBlockDelayMs(2);
  // The Plugged() check limits this to a single unplug, at the first move at or beyond 0x8000.
  onProgress = [this](const FirmwareUpdateProgress &p) {
    if (p.kind == Kind::kMove && p.value >= 0x8000 && device.Plugged()) device.Unplug();
  };
  auto update = MakeUpdate();
  const FirmwareDriveResult drive =
      DriveFirmwareUpdate(*update, link, device.InfoMaskConstant(), false, QuickPolls());
  ASSERT_TRUE(drive.result.has_value());
  EXPECT_FALSE(drive.result->success);
  // rfind at position 0 tells whether the message starts with the prefix.
  EXPECT_EQ(drive.result->message.rfind("固件更新失败：第 ", 0), 0u) << drive.result->message;
  EXPECT_NE(drive.result->message.find("仪器已断开"), std::string::npos);
  EXPECT_EQ(messages, std::vector<std::string>{drive.result->message});
  EXPECT_EQ(progress.back().kind, Kind::kHide);
  // No end command went out, so the instrument stays in the update mode.
  EXPECT_TRUE(device.InUpdateMode());
}

}  // namespace
}  // namespace qm

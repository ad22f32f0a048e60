#include "platform/qt/DeviceWatcher.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <thread>

#include "platform/VirtualHidBackend.h"

namespace {

using qm::DeviceWatcher;
using qm::HidDeviceInfo;
using qm::VirtualHidBackend;
using qm::VirtualHidDevice;

class DeviceWatcherTest : public ::testing::Test {
 protected:
  // Runs the event loop until `done` holds; false if it still does not after a generous bound
  // (the bound only keeps a broken build from hanging, nothing is timed).
  static bool RunUntil(const std::function<bool()> &done) {
    QDeadlineTimer deadline(10000);
    while (!done()) {
      if (deadline.hasExpired()) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      QThread::msleep(1);
    }
    return true;
  }
  // Runs the event loop for a while, so that anything queued or polled has had its chance.
  static void RunFor(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      QThread::msleep(1);
    }
  }

  static std::shared_ptr<VirtualHidDevice> Instrument() {
    return std::make_shared<VirtualHidDevice>(HidDeviceInfo{"", 0x1130, 0x0738, 65});
  }

  int argc_ = 0;
  QCoreApplication app_{argc_, nullptr};
  VirtualHidBackend backend_;
  int changes_ = 0;
};

TEST_F(DeviceWatcherTest, PlugAndUnplugNotifyOncePerBurstOnTheWatchersThread) {
  const auto mainThread = std::this_thread::get_id();
  DeviceWatcher watcher(backend_, [&] {
    EXPECT_EQ(std::this_thread::get_id(), mainThread);
    ++changes_;
  });
  auto device = Instrument();
  backend_.Plug(device);  // before Start: the starting point, not a change
  watcher.Start(10);
  RunFor(50);
  EXPECT_EQ(changes_, 0);

  auto other = Instrument();
  backend_.Unplug(device);  // three changes in one burst
  backend_.Plug(other);
  backend_.Plug(device);
  ASSERT_TRUE(RunUntil([&] { return changes_ >= 1; }));
  RunFor(50);
  EXPECT_EQ(changes_, 1);  // neither repeated by the queue nor by the poll

  std::thread([&] { backend_.Unplug(other); }).join();  // from another thread
  ASSERT_TRUE(RunUntil([&] { return changes_ >= 2; }));
  RunFor(50);
  EXPECT_EQ(changes_, 2);
}

TEST_F(DeviceWatcherTest, PollNoticesADeviceThatReturnsAfterReconnect) {
  DeviceWatcher watcher(backend_, [&] { ++changes_; });
  auto device = Instrument();
  backend_.Plug(device);
  watcher.Start(10);
  device->Reconnect(300);  // the backend reports the departure, nobody reports the return
  ASSERT_TRUE(RunUntil([&] { return changes_ >= 1; }));
  // The first notification looked at the list before this point; on a machine so busy that the
  // device is back already, it saw no departure and there is no second change to wait for.
  if (!backend_.Enumerate().empty()) GTEST_SKIP() << "the device returned before the watcher looked";
  ASSERT_TRUE(RunUntil([&] { return changes_ >= 2; }));
  EXPECT_EQ(backend_.Enumerate().size(), 1u);
  RunFor(50);
  EXPECT_EQ(changes_, 2);
}

// A backend that reports nothing by itself: only the poll can notice.
class SilentBackend : public qm::HidBackend {
 public:
  std::vector<HidDeviceInfo> Enumerate() override { return devices; }
  std::unique_ptr<qm::HidDevice> Open(const HidDeviceInfo &) override { return nullptr; }
  std::vector<HidDeviceInfo> devices;
};

TEST_F(DeviceWatcherTest, PollIntervalCanBeChangedAndStopped) {
  SilentBackend silent;
  DeviceWatcher watcher(silent, [&] { ++changes_; });
  watcher.Start(0);  // no polling at all
  silent.devices.push_back({"/dev/hidraw0", 1, 2, 9});
  RunFor(50);
  EXPECT_EQ(changes_, 0);
  watcher.SetPollInterval(10);
  ASSERT_TRUE(RunUntil([&] { return changes_ == 1; }));
  silent.devices[0].path = "/dev/hidraw1";  // same count, other device
  ASSERT_TRUE(RunUntil([&] { return changes_ == 2; }));
}

TEST_F(DeviceWatcherTest, ANotificationQueuedForADestroyedWatcherIsDropped) {
  auto device = Instrument();
  {
    DeviceWatcher watcher(backend_, [&] { ++changes_; });
    watcher.Start(10);
    backend_.Plug(device);  // queued, not yet delivered
  }
  RunFor(50);
  EXPECT_EQ(changes_, 0);
  backend_.Unplug(device);  // the listener is gone with the watcher
  RunFor(20);
  EXPECT_EQ(changes_, 0);
}

}  // namespace

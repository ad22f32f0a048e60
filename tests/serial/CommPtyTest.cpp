// TComm on a real port through Qt Serial Port: one end of a pseudo-terminal pair made by socat,
// the test holding the other end. Skipped when socat is not installed.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "SerialTestSupport.h"
#include "serial/Comm.h"
#include "serial/LabelPrinterTest.h"
#include "serial/QtSerialPort.h"

namespace qm {
namespace {

using serialtest::MessageLog;
using serialtest::WaitUntil;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// socat joins two pseudo-terminals, with links ttyA and ttyB in a temporary directory. The
// component opens ttyA by device name and the test drives ttyB with raw POSIX calls. Skipping in
// SetUp skips the test body as well.
class CommPty : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString socatPath = QStandardPaths::findExecutable("socat");
    if (socatPath.isEmpty()) GTEST_SKIP() << "socat is not installed";
    ASSERT_TRUE(dir_.isValid());
    portA_ = dir_.filePath("ttyA").toStdString();
    portB_ = dir_.filePath("ttyB").toStdString();
    socat_.setProgram(socatPath);
    socat_.setArguments({"pty,raw,echo=0,link=" + QString::fromStdString(portA_),
                         "pty,raw,echo=0,link=" + QString::fromStdString(portB_)});
    socat_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    socat_.start();
    ASSERT_TRUE(socat_.waitForStarted(10000));
    // socat makes the links only after it has started, so the test waits until both paths exist
    // before opening one.
    ASSERT_TRUE(WaitUntil([&] {
      return QFileInfo::exists(QString::fromStdString(portA_)) &&
             QFileInfo::exists(QString::fromStdString(portB_));
    })) << "socat made no pseudo-terminals";
    // Non-blocking, so PeerRead and PeerWrite can poll with deadlines. O_NOCTTY keeps the
    // pseudo-terminal from becoming the test's controlling terminal.
    peer_ = ::open(portB_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(peer_, 0);
    comm_ = MakeComm(messages_);
  }

  void TearDown() override {
    // The component releases ttyA before socat is stopped. peer_ is -1 when a test has already
    // closed it.
    comm_.reset();
    if (peer_ >= 0) ::close(peer_);
    if (socat_.state() != QProcess::NotRunning) {
      socat_.terminate();
      socat_.waitForFinished(10000);
    }
  }

  // A component built with the default constructor, named by ttyA's path, with its messages sent
  // to `log` instead of being shown.
  std::unique_ptr<TComm> MakeComm(MessageLog &log) {
    auto comm = std::make_unique<TComm>();
    comm->SetDeviceName(portA_);
    comm->SetMessageHandler(log.Handler());
    return comm;
  }

  // Loops over partial writes. On EAGAIN it waits up to 100 ms for room, and any other failure
  // ends the helper through the assertion.
  void PeerWrite(const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(peer_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else {
        ASSERT_TRUE(n < 0 && errno == EAGAIN) << "peer write failed";
        pollfd p{peer_, POLLOUT, 0};
        ::poll(&p, 1, 100);
      }
    }
  }

  // Reads from the peer end until `count` bytes came (or a deadline passed).
  std::string PeerRead(size_t count) {
    // What has arrived is returned even when it falls short, so a failed comparison shows the
    // partial data.
    std::string got;
    WaitUntil([&] {
      char chunk[4096];
      const ssize_t n = ::read(peer_, chunk, sizeof chunk);
      if (n > 0) got.append(chunk, static_cast<size_t>(n));
      return got.size() >= count;
    });
    return got;
  }

  // Succeeds only when the waiting count equals `count` exactly, so a partial arrival keeps it
  // waiting.
  bool WaitForWaiting(uint32_t count) {
    return WaitUntil([&] { return comm_->ReadInDataCount() == count; });
  }

  QTemporaryDir dir_;
  QProcess socat_;
  std::string portA_, portB_;
  int peer_ = -1;
  MessageLog messages_;
  std::unique_ptr<TComm> comm_;
};

TEST_F(CommPty, BytesGoBothWays) {
  comm_->SetBaudRate(9600);
  comm_->SetPortOpen(true);
  ASSERT_TRUE(comm_->PortOpen()) << ::testing::PrintToString(messages_.shown);
  EXPECT_THAT(messages_.shown, IsEmpty());

  // Twelve bytes with NUL, DEL and high bytes. The raw mode set for socat keeps them unchanged in
  // both directions.
  const std::string out("\x00\x01\x7f\x80\xff line\r\n", 12);
  EXPECT_TRUE(comm_->OutputString(out));
  const uint8_t more[] = {'E', 'N', 'D'};
  EXPECT_TRUE(comm_->OutputByte(more, 3));
  EXPECT_EQ(PeerRead(out.size() + 3), out + "END");

  const std::string in("\xfe\x00reply", 7);
  PeerWrite(in);
  ASSERT_TRUE(WaitForWaiting(7));
  EXPECT_EQ(comm_->ReadInputData(), in);
  EXPECT_EQ(comm_->ReadInDataCount(), 0u);
}

TEST_F(CommPty, MoreThanTheBufferWaitingIsDiscardedAndThePortGoesOn) {
  comm_->SetPortOpen(true);
  ASSERT_TRUE(comm_->PortOpen());
  PeerWrite("before");
  ASSERT_TRUE(WaitForWaiting(6));
  ASSERT_EQ(comm_->ReadInputData(), "before");

  // 6000 bytes is more than the 4096-byte buffer, so the read discards them all and returns the
  // earlier "before".
  PeerWrite(std::string(6000, 'f'));
  ASSERT_TRUE(WaitForWaiting(6000));
  EXPECT_EQ(comm_->ReadInputData(), "before");
  EXPECT_EQ(comm_->ReadInDataCount(), 0u);

  PeerWrite("after");
  ASSERT_TRUE(WaitForWaiting(5));
  EXPECT_EQ(comm_->ReadInputData(), "after");
}

TEST_F(CommPty, LongInputLenReadsAtMostTheBuffer) {
  comm_->SetPortOpen(true);
  comm_->SetInputLen(1 << 20);
  comm_->SetReadTimeout(50);
  std::string block;
  // Values modulo 251 do not repeat on the 256-byte cycle, so a misplaced chunk would not compare
  // equal.
  for (int i = 0; i < 3000; ++i) block += static_cast<char>(i % 251);
  PeerWrite(block);
  ASSERT_TRUE(WaitForWaiting(3000));
  EXPECT_EQ(comm_->ReadInputData(), block);
}

TEST_F(CommPty, ReadWaitsForInputLenAndKeepsWhatCame) {
  comm_->SetPortOpen(true);
  comm_->SetReadTimeout(50);
  // InputLen 3 takes "abc". Raised to 10 with two bytes waiting, the read returns the two after
  // the 50 ms timeout.
  comm_->SetInputLen(3);
  PeerWrite("abcde");
  ASSERT_TRUE(WaitForWaiting(5));
  EXPECT_EQ(comm_->ReadInputData(), "abc");
  comm_->SetInputLen(10);
  EXPECT_EQ(comm_->ReadInputData(), "de") << "the two bytes delivered, not ten";
}

TEST_F(CommPty, OpenErrors) {
  TComm missing;
  MessageLog missingLog;
  missing.SetMessageHandler(missingLog.Handler());
  const std::string nowhere = dir_.filePath("no-such-tty").toStdString();
  missing.SetDeviceName(nowhere);
  missing.SetPortOpen(true);
  EXPECT_THAT(missingLog.shown, ElementsAre("Error Opening Serial Port: " + nowhere));
  EXPECT_FALSE(missing.PortOpen());
  EXPECT_FALSE(missing.Polling());

  // A port another holder has is refused; destroying the holder releases it.
  comm_->SetPortOpen(true);
  ASSERT_TRUE(comm_->PortOpen());
  MessageLog secondLog;
  auto second = MakeComm(secondLog);
  second->SetPortOpen(true);
  EXPECT_THAT(secondLog.shown, ElementsAre("Error Opening Serial Port: " + portA_));
  EXPECT_FALSE(second->PortOpen());

  comm_.reset();
  secondLog.shown.clear();
  second->SetPortOpen(true);
  EXPECT_TRUE(second->PortOpen());
  EXPECT_THAT(secondLog.shown, IsEmpty());
}

TEST_F(CommPty, ThresholdEventComesFromTheTimer) {
  int fired = 0;
  comm_->OnReceiveData = [&](TComm &) { ++fired; };
  comm_->SetRThreshold(4);
  comm_->SetPortOpen(true);
  PeerWrite("abcd");
  EXPECT_TRUE(WaitUntil([&] { return fired > 0; }));
  EXPECT_EQ(comm_->ReadInputData(), "abcd");
}

TEST_F(CommPty, PseudoTerminalReportsNoModemLinesOrErrors) {
  int events = 0;
  comm_->OnModemStateChange = [&](TComm &, uint32_t) { ++events; };
  comm_->OnReceiveError = [&](TComm &, uint32_t) { ++events; };
  comm_->SetPortOpen(true);
  // The DTR change cannot reach a pseudo-terminal. The test checks that this shows no message and
  // leaves writes working.
  comm_->SetDTRStatus(false);  // no modem lines on a pseudo-terminal: ignored, port stays usable
  for (int i = 0; i < 5; ++i) comm_->ProcTimer();
  EXPECT_EQ(events, 0);
  EXPECT_EQ(comm_->ReadCommEvent(), 0u);
  EXPECT_TRUE(comm_->OutputString("ok"));
  EXPECT_EQ(PeerRead(2), "ok");
}

TEST_F(CommPty, PortWhoseDeviceWentAwayFailsQuietly) {
  auto port = std::make_unique<QtSerialPort>();
  // The reference is taken before ownership moves into the component, so the test can still see
  // whether the device was lost.
  const QtSerialPort &qtPort = *port;
  comm_ = std::make_unique<TComm>(std::move(port));
  comm_->SetDeviceName(portA_);
  comm_->SetMessageHandler(messages_.Handler());
  int events = 0;
  comm_->OnReceiveError = [&](TComm &, uint32_t) { ++events; };
  comm_->OnReceiveData = [&](TComm &) { ++events; };
  comm_->SetRThreshold(1);
  comm_->SetPortOpen(true);
  ASSERT_TRUE(comm_->PortOpen());
  ::close(peer_);
  peer_ = -1;
  socat_.terminate();
  ASSERT_TRUE(socat_.waitForFinished(10000));
  EXPECT_TRUE(WaitUntil([&] { return qtPort.Lost(); }));
  EXPECT_FALSE(comm_->OutputString("x"));
  EXPECT_EQ(comm_->ReadInputData(), "");
  for (int i = 0; i < 3; ++i) comm_->ProcTimer();
  EXPECT_EQ(events, 0);
  EXPECT_THAT(messages_.shown, IsEmpty());
  comm_->SetPortOpen(false);
  EXPECT_FALSE(comm_->PortOpen());
}

TEST_F(CommPty, LabelPrinterTestOnAPseudoTerminal) {
  SetUpComm1(*comm_);
  EXPECT_EQ(RunLabelPrinterTest(*comm_), LabelPrinterTestResult::Sent);
  // The expected text is exactly 50 bytes: 3 + 43 + 4 across the three lines. The test expects the
  // port closed after the run.
  EXPECT_EQ(PeerRead(50), "N\r\nB300,20,0,1B,3,3,80,B,\"F0Q4437728DFJYJCW\"\r\nW1\r\n");
  EXPECT_FALSE(comm_->PortOpen());
}

}  // namespace
}  // namespace qm

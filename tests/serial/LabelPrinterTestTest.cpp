// Comm1's settings, the label-printer test of Button1, and the device behind a port name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeSerialPort.h"
#include "SerialTestSupport.h"
#include "serial/LabelPrinterTest.h"

namespace qm {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each test gets a fresh line and a TComm whose FakeSerialPort is built on it; the test keeps the
// line to set failures and read back what the port did.
struct Comm1 {
  std::shared_ptr<FakeSerialLine> line = std::make_shared<FakeSerialLine>();
  serialtest::MessageLog messages;
  // Relies on line being initialised first, which the member declaration order ensures.
  TComm comm{std::make_unique<FakeSerialPort>(line)};
  Comm1() {
    // The handler captures the address of messages, so every message the comm shows lands in
    // messages.shown.
    comm.SetMessageHandler(messages.Handler());
    SetUpComm1(comm);
  }
};

TEST(LabelPrinterTest, SendsTheThreeLinesOnCom4At9600AndCloses) {
  Comm1 c;
  EXPECT_EQ(RunLabelPrinterTest(c.comm), LabelPrinterTestResult::Sent);
  EXPECT_THAT(c.messages.shown, IsEmpty());
  EXPECT_THAT(c.line->openAttempts, ElementsAre("COM4"));
  ASSERT_EQ(c.line->settings.size(), 1u);
  EXPECT_EQ(c.line->settings[0].baudRate, 9600);
  EXPECT_EQ(c.line->settings[0].byteSize, 8);
  EXPECT_EQ(c.line->settings[0].parity, TParity::None);
  EXPECT_THAT(c.line->writes, ElementsAre(std::string("N\r\n"),
                                          std::string("B300,20,0,1B,3,3,80,B,\"F0Q4437728DFJYJCW\"\r\n"),
                                          std::string("W1\r\n")));
  // 43 bytes with its CR LF, so a missing or doubled terminator is caught alongside the string
  // comparison.
  EXPECT_EQ(c.line->writes[1].size(), 43u);
  // The fake line and the comm both report the port closed afterwards, and no polling is left
  // running.
  EXPECT_FALSE(c.line->open);
  EXPECT_FALSE(c.comm.PortOpen());
  EXPECT_FALSE(c.comm.Polling());
}

TEST(LabelPrinterTest, PortThatDoesNotOpenSendsNothing) {
  Comm1 c;
  // Makes FakeSerialPort::Open refuse, as with a missing device.
  c.line->openFails = true;
  EXPECT_EQ(RunLabelPrinterTest(c.comm), LabelPrinterTestResult::PortNotOpened);
  EXPECT_THAT(c.messages.shown, ElementsAre("Error Opening Serial Port: COM4"));
  EXPECT_TRUE(c.line->written.empty());
}

TEST(LabelPrinterTest, StopsAtTheFirstLineThatFailsAndCloses) {
  const auto lines = LabelPrinterTestLines();
  // Only the write of line `failing` fails: the lines before it went out, none after it is tried.
  for (size_t failing = 0; failing < lines.size(); ++failing) {
    SCOPED_TRACE(failing);
    Comm1 c;
    c.line->failingWrite = failing;
    EXPECT_EQ(RunLabelPrinterTest(c.comm), LabelPrinterTestResult::WriteFailed);
    // For failing = 1, tried holds the first two lines: the first went out and is in writes, the
    // second was attempted and failed.
    const std::vector<std::string> tried(lines.begin(),
                                         lines.begin() + static_cast<std::ptrdiff_t>(failing) + 1);
    EXPECT_EQ(c.line->writeAttempts, tried);
    EXPECT_EQ(c.line->writes, std::vector<std::string>(tried.begin(), tried.end() - 1));
    EXPECT_THAT(c.messages.shown, IsEmpty());
    EXPECT_FALSE(c.line->open);
    EXPECT_FALSE(c.comm.PortOpen());
  }
}

TEST(LabelPrinterTest, PortLeftOpenIsUsedAndClosed) {
  Comm1 c;
  // Opening before the run leaves exactly one message in the log; the run still sends all three
  // lines and leaves the line closed.
  c.comm.SetPortOpen(true);
  EXPECT_EQ(RunLabelPrinterTest(c.comm), LabelPrinterTestResult::Sent);
  EXPECT_THAT(c.messages.shown, ElementsAre("COM Port has been opened!"));
  EXPECT_EQ(c.line->writes.size(), 3u);
  EXPECT_FALSE(c.line->open);
}

TEST(SerialDeviceName, MapsComPortsAndKeepsPaths) {
  struct Case {
    const char *name;
    const char *device;
  };
#if defined(Q_OS_WIN)
  const Case cases[] = {{"COM4", "COM4"}, {"COM12", "COM12"}};
#else
  // Outside Windows, COMn with n of at least 1 maps to /dev/ttyS(n-1) whatever the case; other
  // bare names stay as given, a relative path with a slash gains ./, and absolute or ./ and ../
  // paths are kept.
  const Case cases[] = {
      {"COM1", "/dev/ttyS0"},
      {"COM4", "/dev/ttyS3"},
      {"com16", "/dev/ttyS15"},
      {"COM0", "COM0"},
      {"COM", "COM"},
      {"COM4x", "COM4x"},
      {"ttyUSB0", "ttyUSB0"},
      {"/dev/ttyACM0", "/dev/ttyACM0"},
      {"build/ttyA", "./build/ttyA"},
      {"./ttyA", "./ttyA"},
      {"../ttyA", "../ttyA"},
  };
#endif
  // The name is streamed into the failure message so the failing case can be identified.
  for (const Case &c : cases) EXPECT_EQ(SerialDeviceName(c.name), c.device) << c.name;
}

}  // namespace
}  // namespace qm

// TComm against the scripted port: opening and closing, line settings, the poll with its events,
// reads and writes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QEventLoop>
#include <memory>

#include "SerialTestSupport.h"
#include "serial/Comm.h"
#include "FakeSerialPort.h"

namespace qm {
namespace {

using serialtest::MessageLog;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The handler text for any operation that needs an open port. Tests compare it literally.
const char kNotOpened[] = "COM Port is not opened yet!";

// Scripted line state shared through shared_ptr with the FakeSerialPort that TComm owns, so tests
// can script and inspect the line after ownership has moved. `line` is declared before `comm`, so
// it exists when the constructor passes it on. `comm` is destroyed first, while the line and the
// message log still exist for its close.
struct FakeComm {
  std::shared_ptr<FakeSerialLine> line = std::make_shared<FakeSerialLine>();
  MessageLog messages;
  std::unique_ptr<TComm> comm;

  FakeComm() : comm(std::make_unique<TComm>(std::make_unique<FakeSerialPort>(line))) {
    comm->SetMessageHandler(messages.Handler());
  }
};

class CommFakePort : public ::testing::Test {
 protected:
  // The references below point into `f`. Once f.comm is reset, only `line` and `f` may be used.
  FakeComm f;
  FakeSerialLine &line = *f.line;
  TComm &comm = *f.comm;
  std::vector<std::string> &shown = f.messages.shown;
};

TEST_F(CommFakePort, NewComponentHasTheDefaults) {
  EXPECT_EQ(comm.CommPort(), TComPortNumber::pnCOM1);
  EXPECT_EQ(comm.PortName(), "COM1");
  EXPECT_EQ(comm.BaudRate(), 19200);
  EXPECT_EQ(comm.DataBits(), TDataBits::DB8);
  EXPECT_EQ(comm.Parity(), TParity::None);
  EXPECT_EQ(comm.StopBits(), TStopBits::SB1);
  EXPECT_EQ(comm.GetHwHandShaking(), THwHandShaking::hhNone);
  EXPECT_EQ(comm.GetSwHandShaking(), TSwHandShaking::shNone);
  EXPECT_EQ(comm.InputLen(), 0);
  EXPECT_EQ(comm.RThreshold(), 0);
  EXPECT_TRUE(comm.GetDTRStatus());
  EXPECT_TRUE(comm.GetRTSStatus());
  EXPECT_FALSE(comm.PortOpen());
  EXPECT_FALSE(comm.Polling());
  EXPECT_EQ(comm.ReadCommEvent(), 0u);
  EXPECT_EQ(comm.ReadCommError(), 0u);
  EXPECT_FALSE(comm.ReadCDHolding() || comm.ReadCTSHolding() || comm.ReadDSRHolding() ||
               comm.ReadRIHolding());
  // The fake line was not touched by construction. Opening happens only through SetPortOpen or
  // OpenComm.
  EXPECT_FALSE(line.open);
}

TEST_F(CommFakePort, PortNamesFollowThePortNumber) {
  comm.SetCommPort(TComPortNumber::pnCOM4);
  EXPECT_EQ(comm.PortName(), "COM4");
  comm.SetCommPort(TComPortNumber::pnCOM16);
  EXPECT_EQ(comm.PortName(), "COM16");
  // A device name overrides the numbered name. Setting it back to empty restores "COM16" from the
  // stored port number.
  comm.SetDeviceName("/dev/ttyUSB0");
  EXPECT_EQ(comm.PortName(), "/dev/ttyUSB0");
  comm.SetDeviceName("");
  EXPECT_EQ(comm.PortName(), "COM16");
}

TEST_F(CommFakePort, OpenPreparesThePortAndStartsPolling) {
  comm.SetCommPort(TComPortNumber::pnCOM4);
  comm.SetRTSStatus(false);
  comm.SetDTRStatus(false);
  // Everything set before opening is only stored, and is applied in this one call.
  comm.SetPortOpen(true);

  EXPECT_THAT(shown, IsEmpty());
  EXPECT_TRUE(comm.PortOpen());
  EXPECT_TRUE(comm.Polling());
  EXPECT_EQ(line.openedName, "COM4");
  EXPECT_EQ(line.inputQueueSize, 4096u);
  EXPECT_EQ(line.outputQueueSize, 4096u);
  // All four purge flags are combined in a single purge request, not sent as four calls.
  EXPECT_THAT(line.purges, ElementsAre(kPurgeTxAbort | kPurgeRxAbort | kPurgeTxClear | kPurgeRxClear));
  ASSERT_EQ(line.settings.size(), 1u);
  EXPECT_EQ(line.settings[0], LineSettings{});  // 19200 8N1, no handshaking
  // Opening raises DTR whatever was stored, and applies the stored RTS state.
  EXPECT_TRUE(comm.GetDTRStatus());
  EXPECT_EQ(line.dtr, true);
  EXPECT_EQ(line.rts, false);
}

TEST_F(CommFakePort, OpenFailures) {
  struct Case {
    const char *name;
    bool openFails, queueSizesFail;
    const char *message;
  };
  for (const Case &c : {Case{"missing port", true, false, "Error Opening Serial Port: COM4"},
                        Case{"queues refused", false, true, "Cannot Setup Com Buffer: COM4"}}) {
    SCOPED_TRACE(c.name);
    // Each case uses its own FakeComm, so a failed open cannot leave state behind for the next
    // case.
    FakeComm g;
    g.line->openFails = c.openFails;
    g.line->queueSizesFail = c.queueSizesFail;
    g.comm->SetCommPort(TComPortNumber::pnCOM4);
    g.comm->SetPortOpen(true);
    EXPECT_THAT(g.messages.shown, ElementsAre(c.message));
    EXPECT_FALSE(g.comm->PortOpen());
    EXPECT_FALSE(g.comm->Polling());
    EXPECT_FALSE(g.line->open);  // a port opened before the queues failed is released
    EXPECT_THAT(g.line->settings, IsEmpty());
  }
}

TEST_F(CommFakePort, PortHeldByAnotherProgramIsNotOpened) {
  // Both components share one FakeSerialLine, so the fake behaves as a single physical port that
  // only one holder can have open.
  TComm other(std::make_unique<FakeSerialPort>(f.line));
  other.SetCommPort(TComPortNumber::pnCOM4);
  other.OpenComm();
  ASSERT_TRUE(other.PortOpen());

  comm.SetCommPort(TComPortNumber::pnCOM4);
  comm.SetPortOpen(true);
  EXPECT_THAT(shown, ElementsAre("Error Opening Serial Port: COM4"));
  EXPECT_FALSE(comm.PortOpen());
  EXPECT_TRUE(other.PortOpen());
  EXPECT_TRUE(line.open);  // the holder keeps its port
}

TEST_F(CommFakePort, RedundantOpenReportsAndKeepsPolling) {
  comm.SetPortOpen(true);
  // The second open request is refused with a message, but it does not close the open port or stop
  // the poll.
  comm.SetPortOpen(true);
  EXPECT_THAT(shown, ElementsAre("COM Port has been opened!"));
  EXPECT_TRUE(comm.PortOpen());
  EXPECT_TRUE(comm.Polling());
  EXPECT_EQ(line.openAttempts.size(), 1u);

  comm.OpenComm();  // asked directly, the component opens the port afresh
  // A direct OpenComm closes the port it holds and opens it again: one close and a second open
  // attempt.
  EXPECT_EQ(line.closeCount, 1);
  EXPECT_EQ(line.openAttempts.size(), 2u);
  EXPECT_TRUE(comm.PortOpen());
  EXPECT_TRUE(comm.Polling());
}

TEST_F(CommFakePort, CloseReleasesThePortAndStopsPolling) {
  comm.SetPortOpen(true);
  comm.SetPortOpen(false);
  EXPECT_FALSE(comm.PortOpen());
  EXPECT_FALSE(comm.Polling());
  EXPECT_FALSE(line.open);
  comm.CloseComm();  // closing a closed port does nothing
  // Only the earlier close from SetPortOpen(false) counts. The second CloseComm made no call on
  // the port.
  EXPECT_EQ(line.closeCount, 1);
  EXPECT_THAT(shown, IsEmpty());
}

TEST_F(CommFakePort, DestroyingAnOpenComponentClosesThePort) {
  comm.SetPortOpen(true);
  ASSERT_TRUE(line.open);
  // Only `line` is used from here on, because `comm` now refers to a destroyed object.
  f.comm.reset();
  EXPECT_FALSE(line.open);
  EXPECT_EQ(line.closeCount, 1);
}

TEST_F(CommFakePort, PortNumberChangeTakesEffectAtTheNextOpen) {
  comm.SetPortOpen(true);
  // The stored number changes while the port opened under the old name stays open.
  comm.SetCommPort(TComPortNumber::pnCOM2);
  EXPECT_TRUE(line.open);
  EXPECT_EQ(line.openedName, "COM1");
  comm.SetPortOpen(false);
  comm.SetPortOpen(true);
  EXPECT_EQ(line.openedName, "COM2");
}

TEST_F(CommFakePort, LineSettingsReachThePort) {
  struct Case {
    const char *name;
    std::function<void(TComm &)> set;
    LineSettings expected;
  };
  // Builds a default LineSettings (19200 8N1, no handshaking) with one change applied, so each
  // case states only its difference.
  auto with = [](auto change) {
    LineSettings s;
    change(s);
    return s;
  };
  const Case cases[] = {
      {"baud", [](TComm &c) { c.SetBaudRate(9600); }, with([](auto &s) { s.baudRate = 9600; })},
      {"5 data bits", [](TComm &c) { c.SetDataBits(TDataBits::DB5); }, with([](auto &s) { s.byteSize = 5; })},
      {"7 data bits", [](TComm &c) { c.SetDataBits(TDataBits::DB7); }, with([](auto &s) { s.byteSize = 7; })},
      {"space parity", [](TComm &c) { c.SetParity(TParity::Space); },
       with([](auto &s) { s.parity = TParity::Space; })},
      {"1.5 stop bits", [](TComm &c) { c.SetStopBits(TStopBits::SB1_5); },
       with([](auto &s) { s.stopBits = TStopBits::SB1_5; })},
      {"RTS on", [](TComm &c) { c.SetHwHandShaking(THwHandShaking::hhNoneRTSON); },
       with([](auto &s) { s.rtsControl = RtsControl::Enable; })},
      {"RTS/CTS", [](TComm &c) { c.SetHwHandShaking(THwHandShaking::hhRTSCTS); }, with([](auto &s) {
         s.rtsControl = RtsControl::Handshake;
         s.ctsFlow = true;
       })},
      {"XON/XOFF", [](TComm &c) { c.SetSwHandShaking(TSwHandShaking::shXonXoff); },
       with([](auto &s) { s.xonXoff = true; })},
      {"RTS/CTS then none again",
       [](TComm &c) {
         c.SetHwHandShaking(THwHandShaking::hhRTSCTS);
         // Going back to hhNone must clear both the RTS control and CTS flow set by the previous
         // call, giving the defaults again.
         c.SetHwHandShaking(THwHandShaking::hhNone);
       },
       LineSettings{}},
  };
  // Each case runs twice with separate components. On an open port the setter sends settings at
  // once. On a closed port nothing is sent until open, which then sends exactly one set.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FakeComm g;
    // Set on an open port: applied at once.
    g.comm->SetPortOpen(true);
    c.set(*g.comm);
    ASSERT_FALSE(g.line->settings.empty());
    EXPECT_EQ(g.line->settings.back(), c.expected);
    // Set on a closed port: applied by the next open.
    FakeComm h;
    c.set(*h.comm);
    EXPECT_THAT(h.line->settings, IsEmpty());
    h.comm->SetPortOpen(true);
    ASSERT_EQ(h.line->settings.size(), 1u);
    EXPECT_EQ(h.line->settings.back(), c.expected);
  }
}

// Setters for data bits, parity, stop bits and handshaking compare against the held value and send
// nothing when it is unchanged. SetBaudRate sends even the current rate.
TEST_F(CommFakePort, SettingAHeldValueDoesNothingButBaudRateAlwaysApplies) {
  comm.SetPortOpen(true);
  const size_t before = line.settings.size();
  comm.SetDataBits(TDataBits::DB8);
  comm.SetParity(TParity::None);
  comm.SetStopBits(TStopBits::SB1);
  comm.SetHwHandShaking(THwHandShaking::hhNone);
  comm.SetSwHandShaking(TSwHandShaking::shNone);
  EXPECT_EQ(line.settings.size(), before);
  comm.SetBaudRate(19200);
  EXPECT_EQ(line.settings.size(), before + 1);
}

TEST_F(CommFakePort, ParityInUseFollowsTheParity) {
  comm.SetPortOpen(true);
  EXPECT_FALSE(comm.ParityInUse());
  comm.SetParity(TParity::Even);
  EXPECT_TRUE(comm.ParityInUse());
  comm.SetParity(TParity::None);
  EXPECT_FALSE(comm.ParityInUse());
}

TEST_F(CommFakePort, DtrAndRtsFollowTheStatusOnlyWhileOpen) {
  comm.SetDTRStatus(false);
  // While closed, the status is only stored: the fake line's optional DTR has never been set.
  EXPECT_FALSE(line.dtr.has_value());
  comm.SetPortOpen(true);
  comm.SetDTRStatus(false);
  comm.SetRTSStatus(false);
  EXPECT_EQ(line.dtr, false);
  EXPECT_EQ(line.rts, false);
  comm.SetRTSStatus(true);
  EXPECT_EQ(line.rts, true);
  EXPECT_TRUE(comm.GetRTSStatus());
  EXPECT_FALSE(comm.GetDTRStatus());
}

// The event follows a held line, not a change. CTS held over three ticks gives three events with
// CTS bit 0x08.
TEST_F(CommFakePort, HeldModemLineRaisesAnEventEveryTick) {
  std::vector<uint32_t> masks;
  comm.OnModemStateChange = [&](TComm &sender, uint32_t mask) {
    EXPECT_EQ(&sender, &comm);
    masks.push_back(mask);
  };
  comm.SetPortOpen(true);
  line.modemLines = kMsCtsOn;
  for (int i = 0; i < 3; ++i) comm.ProcTimer();
  EXPECT_THAT(masks, ElementsAre(0x08u, 0x08u, 0x08u));
  EXPECT_TRUE(comm.ReadCTSHolding());

  line.modemLines = 0;
  comm.ProcTimer();
  // With no line held, the event mask is reset to 0 and the handler is not called.
  EXPECT_EQ(masks.size(), 3u);  // no line held: no event
  EXPECT_EQ(comm.ReadCommEvent(), 0u);
  EXPECT_FALSE(comm.ReadCTSHolding());
}

// Each line maps to one bit: CD to 0x20, DSR to 0x10, RI to 0x100 and CTS to 0x08. All four held
// give 0x20 | 0x10 | 0x100 | 0x08 = 0x138.
TEST_F(CommFakePort, ModemLinesMapToTheirEventBits) {
  struct Case {
    uint32_t lines;
    uint32_t event;
    bool cd, dsr, ri, cts;
  };
  const Case cases[] = {
      {kMsRlsdOn, 0x20, true, false, false, false},
      {kMsDsrOn, 0x10, false, true, false, false},
      {kMsRingOn, 0x100, false, false, true, false},
      {kMsCtsOn, 0x08, false, false, false, true},
      {kMsRlsdOn | kMsDsrOn | kMsRingOn | kMsCtsOn, 0x138, true, true, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lines);
    FakeComm g;
    g.comm->SetPortOpen(true);
    g.line->modemLines = c.lines;
    g.comm->GetModemState();
    EXPECT_EQ(g.comm->ReadCommEvent(), c.event);
    EXPECT_EQ(g.comm->ReadCDHolding(), c.cd);
    EXPECT_EQ(g.comm->ReadDSRHolding(), c.dsr);
    EXPECT_EQ(g.comm->ReadRIHolding(), c.ri);
    EXPECT_EQ(g.comm->ReadCTSHolding(), c.cts);
  }
}

TEST_F(CommFakePort, UnreadableModemStatusChangesNothing) {
  comm.SetPortOpen(true);
  line.modemLines = kMsDsrOn;
  comm.GetModemState();
  line.modemLines = 0;
  // A failed status read must not clear the state from the previous good read, which had DSR held.
  line.modemStatusFails = true;
  comm.GetModemState();
  EXPECT_EQ(comm.ReadCommEvent(), 0x10u);
  EXPECT_TRUE(comm.ReadDSRHolding());
}

TEST_F(CommFakePort, LineErrorsRaiseOnReceiveErrorOnce) {
  std::vector<uint32_t> masks;
  comm.OnReceiveError = [&](TComm &, uint32_t mask) { masks.push_back(mask); };
  comm.SetPortOpen(true);
  // The errors are reported once, as one combined mask, and kept for ReadCommError until the next
  // poll reads the now-cleared status.
  line.pendingErrors = kCeFrame | kCeRxParity;
  comm.ProcTimer();
  EXPECT_THAT(masks, ElementsAre(kCeFrame | kCeRxParity));
  EXPECT_EQ(comm.ReadCommError(), kCeFrame | kCeRxParity);
  comm.ProcTimer();  // the query cleared them
  EXPECT_EQ(masks.size(), 1u);
  EXPECT_EQ(comm.ReadCommError(), 0u);
}

// The count query reads the line status, which clears pending errors on the fake. ReadCommError
// stays 0 and the next poll has nothing to report, so an overrun seen this way is lost.
TEST_F(CommFakePort, CountQueryClearsErrorsWithoutStoringThem) {
  std::vector<uint32_t> masks;
  comm.OnReceiveError = [&](TComm &, uint32_t mask) { masks.push_back(mask); };
  comm.SetPortOpen(true);
  line.Arrive("abc");
  line.pendingErrors = kCeOverrun;
  EXPECT_EQ(comm.ReadInDataCount(), 3u);
  EXPECT_EQ(comm.ReadCommError(), 0u);
  comm.ProcTimer();
  EXPECT_THAT(masks, IsEmpty());
}

TEST_F(CommFakePort, ReceiveDataFollowsTheThreshold) {
  int fired = 0;
  comm.OnReceiveData = [&](TComm &) { ++fired; };
  comm.SetPortOpen(true);
  // 5000 bytes wait, but threshold 0 turns the event off.
  line.Arrive(std::string(5000, 'x'));
  comm.ProcTimer();
  EXPECT_EQ(fired, 0) << "threshold 0 never fires";

  // Drops the 5000 unread bytes straight from the fake so that the new threshold counts only what
  // arrives next.
  line.incoming.clear();
  comm.SetRThreshold(5);
  line.Arrive("abcd");
  comm.ProcTimer();
  EXPECT_EQ(fired, 0);
  line.Arrive("e");
  comm.ProcTimer();
  comm.ProcTimer();
  // Nothing is consumed by the event. Only the ReadInputData below drains the queue, after which
  // the tick does not fire.
  EXPECT_EQ(fired, 2) << "fires every tick while enough bytes wait";
  EXPECT_EQ(comm.ReadInputData(), "abcde");
  comm.ProcTimer();
  EXPECT_EQ(fired, 2);
}

TEST_F(CommFakePort, ReadsTakeWhatWaitsOrInputLen) {
  comm.SetPortOpen(true);
  EXPECT_EQ(comm.ReadInputData(), "") << "nothing waiting";
  // The NUL and 0xFF bytes must survive, so the result is compared as a 4-byte string and not as a
  // C string.
  line.Arrive(std::string("a\0b\xff", 4));
  EXPECT_EQ(comm.ReadInputData(), std::string("a\0b\xff", 4));

  // With InputLen 0 a read takes everything waiting. With 2, "wxyz" is read as "wx", and the byte
  // read takes the remaining "yz".
  comm.SetInputLen(2);
  line.Arrive("wxyz");
  EXPECT_EQ(comm.ReadInputData(), "wx");
  EXPECT_THAT(comm.ReadInputByte(), ElementsAre('y', 'z'));
  // With nothing waiting, no read is made and the previous input is returned again.
  EXPECT_EQ(comm.ReadInputData(), "yz") << "nothing new: the previous input stays";
}

TEST_F(CommFakePort, ReadUsesTheCountDelivered) {
  comm.SetPortOpen(true);
  comm.SetInputLen(10);
  line.Arrive("abc");
  EXPECT_EQ(comm.ReadInputData(), "abc");
  // The request asks for InputLen bytes, but the result holds only the three the port delivered.
  EXPECT_THAT(line.readRequests, ElementsAre(10u));
}

TEST_F(CommFakePort, ReadNeverExceedsTheBuffer) {
  comm.SetPortOpen(true);
  comm.SetInputLen(100000);
  // Requests are capped at the 4096-byte buffer even though InputLen is 100000.
  line.Arrive(std::string(4096, 'q'));  // exactly a buffer full is still read
  EXPECT_EQ(comm.ReadInputData(), std::string(4096, 'q'));
  line.Arrive("tail");
  EXPECT_EQ(comm.ReadInputData(), "tail");
  EXPECT_THAT(line.readRequests, ElementsAre(4096u, 4096u));
}

TEST_F(CommFakePort, MoreThanTheBufferWaitingIsDiscarded) {
  comm.SetPortOpen(true);
  line.Arrive("first");
  ASSERT_EQ(comm.ReadInputData(), "first");
  // 4097 waiting is one more than the buffer. The receive queue is purged without a read and the
  // previous "first" stays as the input.
  line.Arrive(std::string(4097, 'z'));
  EXPECT_EQ(comm.ReadInputData(), "first");
  EXPECT_TRUE(line.incoming.empty());
  EXPECT_EQ(line.purges.back(), kPurgeRxClear);
  EXPECT_EQ(line.readRequests.size(), 1u) << "nothing read from the flood";
}

TEST_F(CommFakePort, FailedReadKeepsThePreviousInput) {
  comm.SetPortOpen(true);
  line.Arrive("old");
  ASSERT_EQ(comm.ReadInputData(), "old");
  line.Arrive("new");
  line.readFails = true;
  EXPECT_EQ(comm.ReadInputData(), "old");
  // A failed read keeps both the string and the byte view of the last good input.
  EXPECT_THAT(comm.ReadInputByte(), ElementsAre('o', 'l', 'd'));
}

TEST_F(CommFakePort, ReceivePurgeOnlyForZero) {
  comm.SetPortOpen(true);
  line.purges.clear();
  line.Arrive("abc");
  // A nonzero count is ignored and the three waiting bytes stay. Only 0 purges the receive queue.
  comm.SetInDataCount(7);
  EXPECT_EQ(comm.ReadInDataCount(), 3u);
  comm.SetInDataCount(0);
  EXPECT_EQ(comm.ReadInDataCount(), 0u);
  EXPECT_THAT(line.purges, ElementsAre(kPurgeRxClear));
}

TEST_F(CommFakePort, WritesReportTheirResult) {
  comm.SetPortOpen(true);
  const uint8_t bytes[] = {0x00, 0x1B, 0xFF};
  EXPECT_TRUE(comm.OutputByte(bytes, 3));
  EXPECT_TRUE(comm.OutputString("AB"));
  // An empty string still counts as a successful write and adds nothing to the written bytes.
  EXPECT_TRUE(comm.OutputString(""));
  EXPECT_EQ(line.written, std::string("\x00\x1b\xff"
                                      "AB",
                                      5));

  line.writeFails = true;
  EXPECT_FALSE(comm.OutputByte(bytes, 3));
  EXPECT_FALSE(comm.OutputString("AB"));
}

TEST_F(CommFakePort, ClosedPortOperationsShowTheMessage) {
  std::vector<uint32_t> masks;
  const uint8_t byte = 'x';
  EXPECT_FALSE(comm.OutputByte(&byte, 1));
  EXPECT_FALSE(comm.OutputString("x"));
  EXPECT_EQ(comm.ReadInputData(), "");
  EXPECT_THAT(comm.ReadInputByte(), IsEmpty());
  // Each of the five calls shows the message once, GetModemState included, and none reaches the
  // port.
  comm.GetModemState();
  EXPECT_THAT(shown, ElementsAre(kNotOpened, kNotOpened, kNotOpened, kNotOpened, kNotOpened));
  EXPECT_TRUE(line.written.empty());

  // Reading after a close returns what the last read took.
  shown.clear();
  comm.SetPortOpen(true);
  line.Arrive("kept");
  ASSERT_EQ(comm.ReadInputData(), "kept");
  comm.SetPortOpen(false);
  // After a close the last input is still returned, together with the not-opened message.
  EXPECT_EQ(comm.ReadInputData(), "kept");
  EXPECT_THAT(shown, ElementsAre(kNotOpened));
}

TEST_F(CommFakePort, TimerRunsThePoll) {
  int ticks = 0;
  comm.OnModemStateChange = [&](TComm &, uint32_t) { ++ticks; };
  line.modemLines = kMsRingOn;
  comm.SetPortOpen(true);
  // This uses the real poll timer, not direct ProcTimer calls. Ring held makes every tick call the
  // handler.
  EXPECT_TRUE(serialtest::WaitUntil([&] { return ticks >= 3; }));
  comm.SetPortOpen(false);
  const int seen = ticks;
  const int queries = line.statusQueries;
  // Runs the event loop for 50 ms so that any timer tick still pending after the close would be
  // delivered. The status query count shows that none polled.
  QEventLoop idle;
  QTimer::singleShot(50, &idle, &QEventLoop::quit);
  idle.exec();
  EXPECT_EQ(ticks, seen) << "no poll after the close";
  EXPECT_EQ(line.statusQueries, queries);
}

TEST_F(CommFakePort, PollNeverRunsInsideAnotherPoll) {
  // A handler asks to open the open port again; the message it gets is shown modally, in an event
  // loop of its own that runs until the (restarted) poll timer has fired. That tick must not
  // start a second poll inside the first.
  QTimer *pollTimer = comm.findChild<QTimer *>();
  ASSERT_NE(pollTimer, nullptr);
  int queriesWhileShown = -1;
  comm.SetMessageHandler([&](const std::string &) {
    const int queries = line.statusQueries;
    QEventLoop modal;
    // The connection is queued, so the modal loop quits only after the timer's tick has been
    // delivered inside it. A nested poll would have queried the status by then.
    QObject::connect(pollTimer, &QTimer::timeout, &modal, &QEventLoop::quit, Qt::QueuedConnection);
    QTimer::singleShot(10000, &modal, &QEventLoop::quit);  // against a hang only
    modal.exec();
    queriesWhileShown = line.statusQueries - queries;
  });
  int depth = 0, deepest = 0, calls = 0;
  comm.OnModemStateChange = [&](TComm &sender, uint32_t) {
    ++depth;
    deepest = std::max(deepest, depth);
    // Only the first modem event asks for a reopen, which shows the "has been opened" message. A
    // second call shows that polling went on after the modal loop.
    if (++calls == 1) sender.SetPortOpen(true);
    --depth;
  };
  line.modemLines = kMsCtsOn;
  comm.SetPortOpen(true);
  ASSERT_TRUE(serialtest::WaitUntil([&] { return calls >= 2; }));
  EXPECT_EQ(deepest, 1);
  EXPECT_EQ(queriesWhileShown, 0) << "a tick polled the port inside the running poll";
  EXPECT_TRUE(comm.Polling());
}

TEST_F(CommFakePort, HandlerThatClosesThePortEndsThePoll) {
  int modemEvents = 0;
  // In a poll the receive-data event comes before the modem state. Closing here must stop the poll
  // before modem events or not-opened messages.
  comm.OnReceiveData = [&](TComm &sender) { sender.SetPortOpen(false); };
  comm.OnModemStateChange = [&](TComm &, uint32_t) { ++modemEvents; };
  comm.SetRThreshold(1);
  comm.SetPortOpen(true);
  line.Arrive("x");
  line.modemLines = kMsCtsOn;
  comm.ProcTimer();
  EXPECT_FALSE(comm.PortOpen());
  EXPECT_EQ(modemEvents, 0);
  EXPECT_THAT(shown, IsEmpty()) << "the rest of the poll did not run on the closed port";
}

TEST_F(CommFakePort, HandlerMayDestroyTheComponent) {
  // Relies on the modem event coming before the error check in a poll. After the reset, the poll
  // must not touch the destroyed component.
  comm.OnModemStateChange = [&](TComm &, uint32_t) { f.comm.reset(); };
  comm.OnReceiveError = [&](TComm &, uint32_t) { ADD_FAILURE() << "poll went on after destruction"; };
  comm.SetPortOpen(true);
  line.modemLines = kMsCtsOn;
  line.pendingErrors = kCeBreak;
  // Calls through f.comm, not the fixture reference, because that pointer is the one checked after
  // the reset.
  f.comm->ProcTimer();
  EXPECT_EQ(f.comm, nullptr);
  EXPECT_FALSE(line.open);
}

}  // namespace
}  // namespace qm

/*
 * Adapts SerialPort to QSerialPort. Open raises a session count and resets the lost flag and the
 * counter baseline. Every other operation first checks Usable, so once the error handler marks the
 * device lost, they all fail until Close or a new Open. Line errors come from ClearCommError on
 * Windows and from differences in the kernel's interrupt counters on Linux. Read and Write block
 * on Qt's waitFor calls against a deadline, and a Write that gives up empties Qt's output buffer.
 */
#include "serial/QtSerialPort.h"

#include <QDeadlineTimer>
#include <QTimer>
#include <algorithm>
#include <cctype>

#if defined(Q_OS_WIN)
#include <qt_windows.h>
#else
#include <sys/ioctl.h>
#if defined(Q_OS_LINUX)
#include <linux/serial.h>
#endif
#endif

namespace qm {

// Only "COM" in any letter case followed by one to five digits, the first not 0, counts as a COM
// name; e.g. "com10" becomes /dev/ttyS9, while "COM0" or "COM123456" fall through to the path
// rules.
std::string SerialDeviceName(const std::string &portName) {
#if defined(Q_OS_WIN)
  return portName;  // Qt adds the "\\.\" that ports above COM9 need
#else
  if (portName.size() > 3 && std::toupper(static_cast<unsigned char>(portName[0])) == 'C' &&
      std::toupper(static_cast<unsigned char>(portName[1])) == 'O' &&
      std::toupper(static_cast<unsigned char>(portName[2])) == 'M' && portName[3] != '0' &&
      portName.size() <= 8 && std::all_of(portName.begin() + 3, portName.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
      })) {
    // At most five digits reach stol, so the number always fits in a long.
    const long number = std::stol(portName.substr(3));
    return "/dev/ttyS" + std::to_string(number - 1);
  }
  // A bare name such as "ttyUSB0" has no slash and is kept as it is; "dev/tty1" becomes
  // "./dev/tty1"; absolute paths and ones already starting with "./" or "../" are unchanged.
  const bool relativePath = portName.find('/') != std::string::npos && portName[0] != '/' &&
                            portName.rfind("./", 0) != 0 && portName.rfind("../", 0) != 0;
  return relativePath ? "./" + portName : portName;
#endif
}

namespace {

QSerialPort::Parity ToQt(TParity parity) {
  switch (parity) {
    case TParity::None:
      return QSerialPort::NoParity;
    case TParity::Odd:
      return QSerialPort::OddParity;
    case TParity::Even:
      return QSerialPort::EvenParity;
    case TParity::Mark:
      return QSerialPort::MarkParity;
    case TParity::Space:
      return QSerialPort::SpaceParity;
  }
  return QSerialPort::NoParity;
}

QSerialPort::StopBits ToQt(TStopBits stopBits) {
  switch (stopBits) {
    case TStopBits::SB1:
      return QSerialPort::OneStop;
    case TStopBits::SB1_5:
      return QSerialPort::OneAndHalfStop;
    case TStopBits::SB2:
      return QSerialPort::TwoStop;
  }
  return QSerialPort::OneStop;
}

}  // namespace

QtSerialPort::QtSerialPort() {
  // Only resource and read errors count as a lost device. The lost_ check means each loss
  // schedules a single close. The connection's context is port_, so it ends when port_ is
  // destroyed.
  QObject::connect(&port_, &QSerialPort::errorOccurred, &port_, [this](QSerialPort::SerialPortError error) {
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError) return;
    if (!port_.isOpen() || lost_) return;
    // The device is gone. Qt keeps reporting it on every turn of the event loop until the port is
    // closed; close it once the current call into Qt has returned.
    lost_ = true;
    // The session is captured when the close is scheduled; if Close and Open run before the timer
    // fires, session_ has moved on and the deferred close leaves the new session's port alone.
    const uint64_t session = session_;
    QTimer::singleShot(0, &port_, [this, session] {
      if (session == session_ && port_.isOpen()) port_.close();
    });
  });
}

QtSerialPort::~QtSerialPort() {
  Close();
}

std::string QtSerialPort::ErrorText() const {
  return port_.errorString().toStdString();
}

bool QtSerialPort::Open(const std::string &name) {
  // Closing first lets Open reuse the object; the session_ increment then invalidates any close
  // still pending from the previous device.
  Close();
  ++session_;
  lost_ = false;
  // Without a baseline, the first SystemErrors call only records counters and reports nothing.
  haveCounters_ = false;
  port_.setPortName(QString::fromLocal8Bit(SerialDeviceName(name)));
  // Zero means an unbounded read buffer in Qt until SetQueueSizes sets a limit.
  port_.setReadBufferSize(0);
  if (!port_.open(QIODevice::ReadWrite)) return false;
  SystemErrors();  // what happened before this open is not this session's concern
  return true;
}

void QtSerialPort::Close() {
  if (port_.isOpen()) port_.close();
  // Clearing lost_ here makes Usable depend only on the next Open; session_ is left alone, so a
  // pending deferred close finds the port closed and does nothing.
  port_.clearError();
  lost_ = false;
}

bool QtSerialPort::SetQueueSizes(uint32_t input, uint32_t) {
  if (!Usable()) return false;
  // Qt's read buffer stands for the receive queue; writes wait until their bytes are out, so the
  // transmit side needs no limit of its own.
  port_.setReadBufferSize(input);
  // The output size is ignored.
  return true;
}

bool QtSerialPort::Purge(uint32_t actions) {
  if (!Usable()) return false;
  QSerialPort::Directions directions;
  // Abort and clear of one direction both empty Qt's buffer for that direction; e.g. kPurgeTxAbort
  // | kPurgeRxClear (0x0009) clears both, and a mask with neither direction succeeds without
  // touching the port.
  if (actions & (kPurgeRxAbort | kPurgeRxClear)) directions |= QSerialPort::Input;
  if (actions & (kPurgeTxAbort | kPurgeTxClear)) directions |= QSerialPort::Output;
  if (!directions) return true;
  const bool ok = port_.clear(directions);
  port_.clearError();
  return ok;
}

bool QtSerialPort::Configure(const LineSettings &s) {
  if (!Usable()) return false;
  // Every setter is tried even after one fails, and ok collects the results. The port keeps
  // whatever it accepted, and the call reports false if any setting was refused.
  bool ok = port_.setBaudRate(s.baudRate);
  // baudRate_ changes only when Qt accepted the rate, because Write's timeout is computed from it.
  if (ok) baudRate_ = s.baudRate;
  ok &=
      s.byteSize >= 5 && s.byteSize <= 8 && port_.setDataBits(static_cast<QSerialPort::DataBits>(s.byteSize));
  ok &= port_.setParity(ToQt(s.parity));
  ok &= port_.setStopBits(ToQt(s.stopBits));
  // Qt has one flow control: RTS/CTS handshaking wins when both kinds are asked for.
  const bool hardware = s.ctsFlow || s.rtsControl == RtsControl::Handshake;
  ok &= port_.setFlowControl(hardware    ? QSerialPort::HardwareControl
                             : s.xonXoff ? QSerialPort::SoftwareControl
                                         : QSerialPort::NoFlowControl);
  // Remembered so that SetRts refuses while handshaking owns RTS.
  hardwareFlow_ = hardware;
  // With no hardware handshaking, Enable raises RTS and Disable lowers it.
  if (!hardware) ok &= port_.setRequestToSend(s.rtsControl == RtsControl::Enable);
  port_.clearError();
  return ok;
}

bool QtSerialPort::SetDtr(bool on) {
  if (!Usable()) return false;
  const bool ok = port_.setDataTerminalReady(on);
  port_.clearError();  // pseudo-terminals have no modem lines
  return ok;
}

bool QtSerialPort::SetRts(bool on) {
  if (!Usable() || hardwareFlow_) return false;  // under handshaking the port drives RTS
  const bool ok = port_.setRequestToSend(on);
  port_.clearError();
  return ok;
}

uint32_t QtSerialPort::SystemErrors() {
#if defined(Q_OS_LINUX)
  // On Linux, a failed ioctl drops the baseline and reports nothing. A counter that changed by any
  // amount raises its bit once; e.g. frame going from 3 to 5 gives kCeFrame alone.
  serial_icounter_struct now{};
  if (::ioctl(static_cast<int>(port_.handle()), TIOCGICOUNT, &now) != 0) {
    haveCounters_ = false;
    return 0;
  }
  const LineCounters current{now.frame, now.overrun, now.parity, now.brk, now.buf_overrun};
  uint32_t errors = 0;
  if (haveCounters_) {
    if (current.frame != counters_.frame) errors |= kCeFrame;
    if (current.overrun != counters_.overrun) errors |= kCeOverrun;
    if (current.parity != counters_.parity) errors |= kCeRxParity;
    if (current.brk != counters_.brk) errors |= kCeBreak;
    if (current.bufOverrun != counters_.bufOverrun) errors |= kCeRxOver;
  }
  counters_ = current;
  haveCounters_ = true;
  return errors;
#elif defined(Q_OS_WIN)
  DWORD errors = 0;
  COMSTAT stat{};
  // ClearCommError's bits are returned unchanged because the kCe constants share their values;
  // calling it also clears them in the system.
  if (!::ClearCommError(static_cast<HANDLE>(port_.handle()), &errors, &stat)) return 0;
  return static_cast<uint32_t>(errors);
#else
  return 0;
#endif
}

int64_t QtSerialPort::SystemQueued() {
#if defined(Q_OS_WIN)
  DWORD errors = 0;
  COMSTAT stat{};
  // Counts bytes still in the system's queue that Qt has not yet pulled into its buffer; any
  // failure counts as zero.
  if (!::ClearCommError(static_cast<HANDLE>(port_.handle()), &errors, &stat)) return 0;
  return stat.cbInQue;
#else
  int queued = 0;
  if (::ioctl(static_cast<int>(port_.handle()), FIONREAD, &queued) != 0 || queued < 0) return 0;
  return queued;
#endif
}

bool QtSerialPort::QueryStatus(SerialStatus &status) {
  // Zeroing first means a false return leaves zeros, as the interface promises.
  status = {};
  if (!Usable()) return false;
  status.errors = SystemErrors();
  const int64_t waiting = port_.bytesAvailable() + SystemQueued();
  // e.g. 10 bytes in Qt's buffer and 3 in the system queue report 13. The sum is clamped into 32
  // bits.
  status.waiting = static_cast<uint32_t>(std::clamp<int64_t>(waiting, 0, UINT32_MAX));
  return true;
}

bool QtSerialPort::ModemStatus(uint32_t &lines) {
  lines = 0;
  if (!Usable()) return false;
  // Cleared first so that an earlier error is not taken for a failure of this pin query.
  port_.clearError();
  const QSerialPort::PinoutSignals pins = port_.pinoutSignals();
  if (port_.error() != QSerialPort::NoError) {
    port_.clearError();
    return false;
  }
  if (pins & QSerialPort::ClearToSendSignal) lines |= kMsCtsOn;
  if (pins & QSerialPort::DataSetReadySignal) lines |= kMsDsrOn;
  if (pins & QSerialPort::RingIndicatorSignal) lines |= kMsRingOn;
  if (pins & QSerialPort::DataCarrierDetectSignal) lines |= kMsRlsdOn;
  return true;
}

int64_t QtSerialPort::Read(std::span<uint8_t> buffer, int timeoutMs) {
  if (!Usable()) return -1;
  // A negative timeout is treated as zero. The first read takes whatever Qt already holds, without
  // waiting.
  const QDeadlineTimer deadline(std::max(timeoutMs, 0));
  size_t got = 0;
  while (got < buffer.size()) {
    const qint64 n =
        port_.read(reinterpret_cast<char *>(buffer.data() + got), static_cast<qint64>(buffer.size() - got));
    // A read failure, or a loss noticed by the error handler, ends the read. Bytes already taken
    // are returned, and -1 only when there are none.
    if (n < 0 || lost_) return got > 0 ? static_cast<int64_t>(got) : -1;
    got += static_cast<size_t>(n);
    if (got == buffer.size() || deadline.hasExpired()) break;
    // Waits for the remaining time, at least 1 ms so the wait is never zero. E.g. an 8-byte buffer
    // with 3 bytes waiting and a 50 ms timeout: the first read returns 3 bytes, and if nothing
    // arrives within the 50 ms, 3 is returned.
    if (!port_.waitForReadyRead(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)))) {
      // A timeout, or no error at all, only means nothing arrived; any other error ends the read
      // like a failed read.
      if (port_.error() != QSerialPort::TimeoutError && port_.error() != QSerialPort::NoError) {
        port_.clearError();
        return got > 0 ? static_cast<int64_t>(got) : -1;
      }
      port_.clearError();
      // Nothing more came in time; take what Qt may still hold and stop.
      const qint64 rest =
          port_.read(reinterpret_cast<char *>(buffer.data() + got), static_cast<qint64>(buffer.size() - got));
      if (rest > 0) got += static_cast<size_t>(rest);
      break;
    }
  }
  return static_cast<int64_t>(got);
}

bool QtSerialPort::Write(std::span<const uint8_t> bytes) {
  if (!Usable()) return false;
  if (bytes.empty()) return true;
  const auto size = static_cast<qint64>(bytes.size());
  // A short hand-over to Qt empties its output buffer so none of those bytes go out later.
  if (port_.write(reinterpret_cast<const char *>(bytes.data()), size) != size) {
    port_.clear(QSerialPort::Output);
    port_.clearError();
    return false;
  }
  // A second for the device to take the bytes, plus the time they need on the line (a start
  // bit, up to 8 data bits, parity and two stop bits: 12 bit times each).
  const int64_t lineMs = baudRate_ > 0 ? size * 12000 / baudRate_ : 0;
  const QDeadlineTimer deadline(1000 + lineMs);
  while (port_.bytesToWrite() > 0) {
    if (lost_ || deadline.hasExpired() ||
        !port_.waitForBytesWritten(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)))) {
      if (port_.isOpen()) port_.clear(QSerialPort::Output);  // nothing stale goes out later
      port_.clearError();
      return false;
    }
  }
  // The error handler can set lost_ during the waits. The write then counts as failed even though
  // Qt's buffer drained.
  return !lost_;
}

}  // namespace qm

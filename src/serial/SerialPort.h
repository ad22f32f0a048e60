#pragma once
// One serial port of the machine as TComm uses it: open by name, queue sizes, purge, line
// settings, DTR and RTS, the error state with the receive queue count, the modem input lines, and
// blocking reads and writes. QtSerialPort talks to a real port; the tests' FakeSerialPort plays
// modem lines, line errors and failures that a pseudo-terminal cannot.
//
// Bit values follow the Windows communications API, so that TComm reports the same CommError
// and CommEvent bits on every platform.
#include <cstdint>
#include <span>
#include <string>

#include "serial/CommTypes.h"

namespace qm {

// Line-error bits (CE_*).
inline constexpr uint32_t kCeRxOver = 0x0001;    // receive queue overflow
inline constexpr uint32_t kCeOverrun = 0x0002;   // character lost in the hardware
inline constexpr uint32_t kCeRxParity = 0x0004;  // parity error
inline constexpr uint32_t kCeFrame = 0x0008;     // framing error
inline constexpr uint32_t kCeBreak = 0x0010;     // break condition

// Modem input lines (MS_*).
inline constexpr uint32_t kMsCtsOn = 0x0010;
inline constexpr uint32_t kMsDsrOn = 0x0020;
inline constexpr uint32_t kMsRingOn = 0x0040;
inline constexpr uint32_t kMsRlsdOn = 0x0080;  // carrier detect

// Purge actions (PURGE_*), combined with |.
inline constexpr uint32_t kPurgeTxAbort = 0x0001;
inline constexpr uint32_t kPurgeRxAbort = 0x0002;
inline constexpr uint32_t kPurgeTxClear = 0x0004;
inline constexpr uint32_t kPurgeRxClear = 0x0008;

// How the port drives RTS.
enum class RtsControl : uint8_t { Disable, Enable, Handshake };

struct LineSettings {
  int32_t baudRate = 19200;
  uint8_t byteSize = 8;  // 5 to 8
  TParity parity = TParity::None;
  TStopBits stopBits = TStopBits::SB1;
  RtsControl rtsControl = RtsControl::Disable;
  bool ctsFlow = false;  // output waits while CTS is off
  bool xonXoff = false;  // XON/XOFF flow control in both directions

  bool operator==(const LineSettings &) const = default;
};

struct SerialStatus {
  uint32_t errors = 0;   // kCe* bits raised since the last query
  uint32_t waiting = 0;  // received bytes not yet read
};

class SerialPort {
 public:
  virtual ~SerialPort() = default;

  // Opens the named port for reading and writing, for this program alone. False when it does not
  // exist or another holder has it.
  virtual bool Open(const std::string &name) = 0;
  virtual void Close() = 0;
  // Sizes of the receive and transmit queues.
  virtual bool SetQueueSizes(uint32_t input, uint32_t output) = 0;
  virtual bool Purge(uint32_t actions) = 0;
  virtual bool Configure(const LineSettings &settings) = 0;
  virtual bool SetDtr(bool on) = 0;
  virtual bool SetRts(bool on) = 0;
  // Reads and clears the error state, and counts the waiting bytes. False when the port cannot
  // tell (status then zero).
  virtual bool QueryStatus(SerialStatus &status) = 0;
  // The modem input lines as kMs* bits; false when the port cannot tell.
  virtual bool ModemStatus(uint32_t &lines) = 0;
  // Reads up to buffer.size() bytes, waiting at most timeoutMs for the rest once the waiting ones
  // are taken. Returns the number of bytes delivered, or -1 when the read failed.
  virtual int64_t Read(std::span<uint8_t> buffer, int timeoutMs) = 0;
  // Writes all bytes; false when not all of them went out.
  virtual bool Write(std::span<const uint8_t> bytes) = 0;
};

// The device behind a port name: "COMn" is the name itself on Windows and /dev/ttyS(n-1)
// elsewhere. Any other name is a device name or path; a relative path gets "./" in front so that
// it is not taken for a name under /dev.
std::string SerialDeviceName(const std::string &portName);

}  // namespace qm

#pragma once
// A serial port of the machine through Qt Serial Port.
//
// Received bytes wait in two places: Qt's read buffer (filled while the event loop runs, at most
// the input queue size) and the system's queue behind it; the waiting count is the sum of both.
// Line errors come from the system where it reports them (ClearCommError on Windows, the
// interrupt counters of a real UART on Linux); pseudo-terminals and USB adapters without these
// report none. A port whose device disappears is closed at the next turn of the event loop (it
// would otherwise report read errors without end); until the owner closes it too, every
// operation on it fails.
#include <QSerialPort>
#include <cstdint>

#include "serial/SerialPort.h"

namespace qm {

class QtSerialPort : public SerialPort {
 public:
  QtSerialPort();
  ~QtSerialPort() override;

  bool Open(const std::string &name) override;
  void Close() override;
  bool SetQueueSizes(uint32_t input, uint32_t output) override;
  bool Purge(uint32_t actions) override;
  bool Configure(const LineSettings &settings) override;
  bool SetDtr(bool on) override;
  bool SetRts(bool on) override;
  bool QueryStatus(SerialStatus &status) override;
  bool ModemStatus(uint32_t &lines) override;
  int64_t Read(std::span<uint8_t> buffer, int timeoutMs) override;
  bool Write(std::span<const uint8_t> bytes) override;

  // The last error Qt reported, for diagnostics.
  std::string ErrorText() const;
  // True once the open port's device has gone away (until the port is closed or opened again).
  bool Lost() const { return lost_; }

 private:
  bool Usable() const { return port_.isOpen() && !lost_; }
  uint32_t SystemErrors();
  int64_t SystemQueued();

  QSerialPort port_;
  bool lost_ = false;
  uint64_t session_ = 0;  // counts opens, so that a late close cannot hit a later session
  int32_t baudRate_ = 19200;
  bool hardwareFlow_ = false;
  struct LineCounters {
    int frame = 0, overrun = 0, parity = 0, brk = 0, bufOverrun = 0;
  };
  LineCounters counters_;
  bool haveCounters_ = false;
};

}  // namespace qm

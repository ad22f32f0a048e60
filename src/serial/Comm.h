#pragma once
// TComm: owns one serial port of the machine. It opens and closes the port by number, applies
// the line settings, polls the port every 10 ms for received data, modem-line changes and line
// errors and reports them through its events, and offers simple reads and writes. All port access
// is synchronous and happens on the thread that owns the component.
//
// The component's messages ("Error Opening Serial Port: COM4", ...) go to a message handler; the
// program routes them to its plain message box, the default writes them to stderr.
#include <QObject>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "serial/CommTypes.h"
#include "serial/SerialPort.h"

namespace qm {

// Size of the receive buffer, of the port's queues, and the most one read delivers.
inline constexpr uint32_t kCommBufferSize = 4096;
inline constexpr int kCommPollIntervalMs = 10;
inline constexpr int kCommDefaultReadTimeoutMs = 1000;

// CommEvent bits of the modem input lines (EV_*).
inline constexpr uint32_t kEvCts = 0x0008;
inline constexpr uint32_t kEvDsr = 0x0010;
inline constexpr uint32_t kEvRlsd = 0x0020;
inline constexpr uint32_t kEvRing = 0x0100;

class TComm : public QObject {
 public:
  using MessageHandler = std::function<void(const std::string &text)>;
  using NotifyEvent = std::function<void(TComm &sender)>;
  using MaskEvent = std::function<void(TComm &sender, uint32_t eventMask)>;

  // A component on a real port of the machine.
  explicit TComm(QObject *owner = nullptr);
  // A component on the given port (tests hand in a FakeSerialPort).
  explicit TComm(std::unique_ptr<SerialPort> port, QObject *owner = nullptr);
  // Closes the port if it is open.
  ~TComm() override;
  TComm(const TComm &) = delete;
  TComm &operator=(const TComm &) = delete;

  // Where the messages go; an empty handler restores the default (stderr).
  void SetMessageHandler(MessageHandler handler);

  // --- Opening and closing ---
  // Stops polling, then closes (false) or opens (true) the port. On a port that is already open,
  // true shows "COM Port has been opened!" and polling goes on.
  void SetPortOpen(bool value);
  bool PortOpen() const { return open_; }
  void OpenComm();
  void CloseComm();
  // The name OpenComm opens: the device name when one is set, otherwise "COM" followed by the
  // number of CommPort.
  std::string PortName() const;
  // Opens this device (a name or path, see SerialDeviceName) instead of the COM port that
  // CommPort names; empty returns to CommPort. Takes effect at the next open.
  void SetDeviceName(std::string name) { deviceName_ = std::move(name); }
  const std::string &DeviceName() const { return deviceName_; }
  // True while the 10 ms poll timer runs.
  bool Polling() const { return timer_.isActive(); }

  // --- Line settings (applied at once while open) ---
  TComPortNumber CommPort() const { return commPort_; }
  void SetCommPort(TComPortNumber port) { commPort_ = port; }  // the next open uses it
  int32_t BaudRate() const { return baudRate_; }
  void SetBaudRate(int32_t rate);
  THwHandShaking GetHwHandShaking() const { return hwHandShaking_; }
  void SetHwHandShaking(THwHandShaking value);
  TSwHandShaking GetSwHandShaking() const { return swHandShaking_; }
  void SetSwHandShaking(TSwHandShaking value);
  TDataBits DataBits() const { return dataBits_; }
  void SetDataBits(TDataBits value);
  TParity Parity() const { return parity_; }
  void SetParity(TParity value);
  TStopBits StopBits() const { return stopBits_; }
  void SetStopBits(TStopBits value);
  // Whether a parity other than None is in use, as of the last _SetCommState.
  bool ParityInUse() const { return parityInUse_; }
  // Applies the line settings to the open port.
  void _SetCommState();
  // The settings _SetCommState hands to the port.
  LineSettings CurrentLineSettings() const;

  // --- Reading ---
  // Bytes per read; 0 (or less) reads all that are waiting. A read never takes more than
  // kCommBufferSize bytes.
  int32_t InputLen() const { return inputLen_; }
  void SetInputLen(int32_t count) { inputLen_ = count; }
  // How long a read waits for the bytes that InputLen asks for beyond those already waiting.
  int ReadTimeout() const { return readTimeoutMs_; }
  void SetReadTimeout(int ms) { readTimeoutMs_ = ms < 0 ? 0 : ms; }
  // Waiting-byte count that raises OnReceiveData at a poll; 0 (or less) never.
  int32_t RThreshold() const { return rThreshold_; }
  void SetRThreshold(int32_t count) { rThreshold_ = count; }
  // 0 discards the received bytes waiting in the port; any other value does nothing.
  void SetInDataCount(uint32_t count);
  // Bytes waiting in the port. The query clears the port's error state without storing it in
  // CommError. 0 on a closed port.
  uint32_t ReadInDataCount();
  // One read of waiting bytes into the input text and bytes.
  void ReadProcess();
  // ReadProcess, then the input text (or the bytes). On a closed port: the message "COM Port is
  // not opened yet!" and the previous input.
  std::string ReadInputData();
  std::vector<uint8_t> ReadInputByte();

  // --- Writing ---
  // Writes all bytes of the text. False on a closed port (with the message) or a failed write.
  bool OutputString(const std::string &text);
  // Writes count bytes. False on a closed port (with the message) or a failed write.
  bool OutputByte(const uint8_t *bytes, uint8_t count);

  // --- Modem lines ---
  // Stored wanted state; on an open port the line follows at once.
  void SetDTRStatus(bool on);
  bool GetDTRStatus() const { return dtrStatus_; }
  void SetRTSStatus(bool on);
  bool GetRTSStatus() const { return rtsStatus_; }
  // Reads the modem input lines and updates the holding flags and CommEvent.
  void GetModemState();
  uint32_t ReadCommEvent() const { return commEvent_; }
  uint32_t ReadCommError() const { return commError_; }
  bool ReadCDHolding() const { return cdHolding_; }
  bool ReadDSRHolding() const { return dsrHolding_; }
  bool ReadRIHolding() const { return riHolding_; }
  bool ReadCTSHolding() const { return ctsHolding_; }

  // --- Events ---
  // At a poll that finds at least RThreshold bytes waiting (RThreshold > 0): every tick while
  // they wait.
  NotifyEvent OnReceiveData;
  // At a poll whose error bits are not 0, with the bits.
  MaskEvent OnReceiveError;
  // At a poll after which CommEvent is not 0, with CommEvent: every tick while a line is held.
  MaskEvent OnModemStateChange;
  void ReceiveData();
  void ReceiveError(uint32_t eventMask);
  void ModemStateChange(uint32_t eventMask);

  // The poll the timer runs. A tick that comes while a poll is still running (an event handler
  // that runs a nested event loop) is skipped.
  void ProcTimer();

 private:
  void ShowMessage(const std::string &text);
  bool CheckOpen();  // shows "COM Port is not opened yet!" when closed
  void ApplyRts();
  void UpdateLineSettings();

  std::unique_ptr<SerialPort> port_;
  QTimer timer_;
  MessageHandler messageHandler_;
  std::array<uint8_t, kCommBufferSize> buffer_{};

  TComPortNumber commPort_ = TComPortNumber::pnCOM1;
  std::string deviceName_;
  bool open_ = false;
  int32_t baudRate_ = 19200;
  bool parityInUse_ = false;
  THwHandShaking hwHandShaking_ = THwHandShaking::hhNone;
  TSwHandShaking swHandShaking_ = TSwHandShaking::shNone;
  TDataBits dataBits_ = TDataBits::DB8;
  TParity parity_ = TParity::None;
  TStopBits stopBits_ = TStopBits::SB1;
  int32_t inputLen_ = 0;
  int32_t rThreshold_ = 0;
  int readTimeoutMs_ = kCommDefaultReadTimeoutMs;
  bool dtrStatus_ = true;
  bool rtsStatus_ = true;
  std::string inputText_;
  std::vector<uint8_t> inputBytes_;
  uint32_t commEvent_ = 0;
  uint32_t commError_ = 0;
  bool cdHolding_ = false;
  bool ctsHolding_ = false;
  bool dsrHolding_ = false;
  bool riHolding_ = false;
  bool polling_ = false;  // a ProcTimer is running
};

}  // namespace qm

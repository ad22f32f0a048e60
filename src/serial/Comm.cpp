/*
 * Drives one serial port through the SerialPort interface and keeps every port call behind the
 * open_ flag. OpenComm opens the port, sizes its queues, purges it, applies the line settings and
 * the DTR and RTS lines, and then starts a 10 ms timer. Each tick runs ProcTimer, which queries
 * the port and raises the data, modem-line and error callbacks. Property setters store their value
 * and push it to the port only while it is open; the next open applies whatever is stored.
 */
#include "serial/Comm.h"

#include <QPointer>
#include <algorithm>
#include <iostream>

#include "serial/QtSerialPort.h"

namespace qm {

namespace {

const char kNotOpened[] = "COM Port is not opened yet!";

}  // namespace

TComm::TComm(QObject *owner) : TComm(std::make_unique<QtSerialPort>(), owner) {}

// The timer is a child of this object and is only configured here; OpenComm starts it after a
// successful open.
TComm::TComm(std::unique_ptr<SerialPort> port, QObject *owner)
    : QObject(owner), port_(std::move(port)), timer_(this) {
  timer_.setInterval(kCommPollIntervalMs);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { ProcTimer(); });
}

// The timer is stopped first so that no tick can reach the port while it closes.
TComm::~TComm() {
  timer_.stop();
  if (open_) CloseComm();
}

void TComm::SetMessageHandler(MessageHandler handler) {
  messageHandler_ = std::move(handler);
}

// An empty handler falls back to stderr.
void TComm::ShowMessage(const std::string &text) {
  if (messageHandler_)
    messageHandler_(text);
  else
    std::cerr << text << std::endl;
}

bool TComm::CheckOpen() {
  if (open_) return true;
  ShowMessage(kNotOpened);
  return false;
}

std::string TComm::PortName() const {
  if (!deviceName_.empty()) return deviceName_;
  // The enumerator's value plus one, so a value of 3 gives "COM4".
  return "COM" + std::to_string(static_cast<int>(commPort_) + 1);
}

// Every branch starts with the timer stopped; only an open port is polled again, either here or at
// the end of OpenComm.
void TComm::SetPortOpen(bool value) {
  timer_.stop();
  if (!value) {
    CloseComm();
  } else if (open_) {
    timer_.start();  // the port stays open, and so does its poll
    ShowMessage("COM Port has been opened!");
  } else {
    OpenComm();
  }
}

void TComm::OpenComm() {
  const std::string name = PortName();
  // The name is taken before closing, and an open port is closed first, so the port is never
  // opened twice.
  if (open_) CloseComm();  // a second open of the same component starts afresh
  if (!port_->Open(name)) {
    ShowMessage("Error Opening Serial Port: " + name);
    timer_.stop();
    open_ = false;
    return;
  }
  if (!port_->SetQueueSizes(kCommBufferSize, kCommBufferSize)) {
    port_->Close();
    ShowMessage("Cannot Setup Com Buffer: " + name);
    open_ = false;
    timer_.stop();
    return;
  }
  port_->Purge(kPurgeTxAbort | kPurgeRxAbort | kPurgeTxClear | kPurgeRxClear);
  // _SetCommState returns early while open_ is false, so the flag must be set before it runs. DTR
  // is always raised at open, while RTS follows the stored rtsStatus_.
  open_ = true;  // the settings below act on the open port
  _SetCommState();
  dtrStatus_ = true;
  port_->SetDtr(true);
  ApplyRts();
  timer_.start();
}

void TComm::CloseComm() {
  if (!open_) return;
  timer_.stop();
  port_->Close();
  open_ = false;
}

LineSettings TComm::CurrentLineSettings() const {
  LineSettings s;
  s.baudRate = baudRate_;
  // TDataBits counts from 5 bits, so an enumerator whose value is 3 gives 8 data bits.
  s.byteSize = static_cast<uint8_t>(5 + static_cast<int>(dataBits_));
  s.parity = parity_;
  s.stopBits = stopBits_;
  switch (hwHandShaking_) {
    case THwHandShaking::hhNone:
      s.rtsControl = RtsControl::Disable;
      break;
    case THwHandShaking::hhNoneRTSON:
      s.rtsControl = RtsControl::Enable;
      break;
    case THwHandShaking::hhRTSCTS:
      s.rtsControl = RtsControl::Handshake;
      break;
  }
  // Flow control follows the handshaking properties alone, so that going back to no handshaking
  // really switches the flow control off.
  s.ctsFlow = hwHandShaking_ == THwHandShaking::hhRTSCTS;
  s.xonXoff = swHandShaking_ == TSwHandShaking::shXonXoff;
  return s;
}

void TComm::_SetCommState() {
  // This is updated even while closed, so ParityInUse reflects the latest parity at once.
  parityInUse_ = parity_ != TParity::None;
  if (!open_) return;
  port_->Configure(CurrentLineSettings());  // a setting the port refuses leaves the old one
}

void TComm::UpdateLineSettings() {
  if (open_) _SetCommState();
}

void TComm::SetBaudRate(int32_t rate) {
  baudRate_ = rate;
  UpdateLineSettings();
}

void TComm::SetHwHandShaking(THwHandShaking value) {
  if (value == hwHandShaking_) return;
  hwHandShaking_ = value;
  UpdateLineSettings();
}

void TComm::SetSwHandShaking(TSwHandShaking value) {
  if (value == swHandShaking_) return;
  swHandShaking_ = value;
  UpdateLineSettings();
}

void TComm::SetDataBits(TDataBits value) {
  if (value == dataBits_) return;
  dataBits_ = value;
  UpdateLineSettings();
}

void TComm::SetParity(TParity value) {
  if (value == parity_) return;
  parity_ = value;
  UpdateLineSettings();
}

void TComm::SetStopBits(TStopBits value) {
  if (value == stopBits_) return;
  stopBits_ = value;
  UpdateLineSettings();
}

void TComm::SetInDataCount(uint32_t count) {
  // Only 0 purges; other values are ignored.
  if (count == 0 && open_) port_->Purge(kPurgeRxClear);
}

uint32_t TComm::ReadInDataCount() {
  if (!open_) return 0;
  SerialStatus status;
  // A failed query reads as no waiting bytes.
  if (!port_->QueryStatus(status)) return 0;
  return status.waiting;
}

void TComm::ReadProcess() {
  if (!open_) return;
  SerialStatus status;
  // A failed query becomes an all-zero status, which also clears CommError and returns at the next
  // test.
  if (!port_->QueryStatus(status)) status = {};
  commError_ = status.errors;
  if (status.waiting == 0) return;
  if (status.waiting > kCommBufferSize) {
    // More than the buffer holds: the waiting data is discarded.
    port_->Purge(kPurgeRxClear);
    return;
  }
  // A positive InputLen asks for that many bytes even when fewer are waiting, and the port may
  // wait up to readTimeoutMs_ for the rest. Example: InputLen 10 with 3 waiting asks for 10;
  // InputLen 0 with 3 waiting asks for 3.
  uint32_t count = inputLen_ > 0 ? static_cast<uint32_t>(inputLen_) : status.waiting;
  count = std::min(count, kCommBufferSize);
  const int64_t delivered = port_->Read(std::span<uint8_t>(buffer_.data(), count), readTimeoutMs_);
  if (delivered <= 0) return;  // failed, or nothing came after all: the input stays as it was
  // Never more than was asked for, even if the port reports more.
  const auto n = static_cast<size_t>(std::min<int64_t>(delivered, count));
  // Both copies are replaced together, so the text and the bytes always hold the same read.
  inputText_.assign(reinterpret_cast<const char *>(buffer_.data()), n);
  inputBytes_.assign(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(n));
}

std::string TComm::ReadInputData() {
  if (CheckOpen()) ReadProcess();
  return inputText_;
}

std::vector<uint8_t> TComm::ReadInputByte() {
  if (CheckOpen()) ReadProcess();
  return inputBytes_;
}

bool TComm::OutputString(const std::string &text) {
  if (!CheckOpen()) return false;
  return port_->Write(std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(text.data()), text.size()));
}

bool TComm::OutputByte(const uint8_t *bytes, uint8_t count) {
  if (!CheckOpen()) return false;
  // Zero bytes succeed without touching the port, even with a null pointer; a single call writes
  // at most 255 bytes.
  if (count == 0) return true;
  if (!bytes) return false;
  return port_->Write(std::span<const uint8_t>(bytes, count));
}

void TComm::SetDTRStatus(bool on) {
  dtrStatus_ = on;
  if (open_) port_->SetDtr(on);
}

void TComm::SetRTSStatus(bool on) {
  rtsStatus_ = on;
  if (open_) ApplyRts();
}

void TComm::ApplyRts() {
  // This does not check open_; each caller checks it first.
  port_->SetRts(rtsStatus_);
}

void TComm::GetModemState() {
  if (!CheckOpen()) return;
  uint32_t lines = 0;
  if (!port_->ModemStatus(lines)) return;
  // Each row binds a holding flag by reference so that one loop updates all four lines.
  const struct {
    uint32_t statusBit;
    uint32_t eventBit;
    bool &holding;
  } table[] = {
      {kMsRlsdOn, kEvRlsd, cdHolding_},
      {kMsDsrOn, kEvDsr, dsrHolding_},
      {kMsRingOn, kEvRing, riHolding_},
      {kMsCtsOn, kEvCts, ctsHolding_},
  };
  for (const auto &line : table) {
    const bool on = (lines & line.statusBit) != 0;
    // Only edges change state. A rising line sets its event bit and flag, a falling line clears
    // them, and a line that stays up leaves its bit set. Example: while CTS stays high, kEvCts
    // remains in CommEvent tick after tick.
    if (on && !line.holding) {
      commEvent_ |= line.eventBit;
      line.holding = true;
    } else if (!on && line.holding) {
      commEvent_ &= ~line.eventBit;
      line.holding = false;
    }
  }
}

void TComm::ReceiveData() {
  // With no handler set, no event is raised.
  if (OnReceiveData) OnReceiveData(*this);
}

void TComm::ReceiveError(uint32_t eventMask) {
  if (OnReceiveError) OnReceiveError(*this, eventMask);
}

void TComm::ModemStateChange(uint32_t eventMask) {
  if (OnModemStateChange) OnModemStateChange(*this, eventMask);
}

void TComm::ProcTimer() {
  if (!open_ || polling_) return;
  // No event processing happens here, so a tick can only come while a handler runs an event
  // loop of its own; polling_ skips it. A handler may also close the port or destroy the
  // component: every step after an event checks for both.
  QPointer<TComm> self(this);
  polling_ = true;
  // The checks after ReceiveData stop the poll once the port is closed, so GetModemState (through
  // CheckOpen) never shows "not opened" during a poll. ReceiveError comes last, so nothing of this
  // object is used after it except the guarded reset below.
  const auto poll = [&] {
    SerialStatus status;
    if (!port_->QueryStatus(status)) status = {};
    commError_ = status.errors;
    if (rThreshold_ > 0 && status.waiting >= static_cast<uint32_t>(rThreshold_)) {
      ReceiveData();
      if (!self || !open_) return;
    }
    GetModemState();
    if (commEvent_ != 0) {
      ModemStateChange(commEvent_);
      if (!self || !open_) return;
    }
    if (commError_ != 0) ReceiveError(commError_);
  };
  poll();
  // After the component is destroyed, polling_ no longer exists, so it is reset only while self is
  // alive.
  if (self) polling_ = false;
}

}  // namespace qm

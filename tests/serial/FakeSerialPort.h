#pragma once
// A serial port made of code for the tests: the test plays the far end through a shared
// FakeSerialLine (bytes that arrive, modem lines, line errors, failures) and reads back what the
// component did to the port (name opened, settings, purges, DTR and RTS, writes asked for and
// bytes written).
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "serial/SerialPort.h"

namespace qm {

struct FakeSerialLine {
  // --- Played by the test ---
  bool openFails = false;
  bool queueSizesFail = false;
  bool statusFails = false;
  bool modemStatusFails = false;
  bool readFails = false;
  bool writeFails = false;             // every write fails
  std::optional<size_t> failingWrite;  // only this write (counted from 0 among the attempts) fails
  std::deque<uint8_t> incoming;        // bytes waiting to be read
  uint32_t pendingErrors = 0;          // kCe* bits the next status query reports (and clears)
  uint32_t modemLines = 0;             // kMs* bits

  // --- Recorded ---
  bool open = false;       // a port holds the line
  std::string openedName;  // name of the last successful open
  std::vector<std::string> openAttempts;
  int closeCount = 0;
  uint32_t inputQueueSize = 0;
  uint32_t outputQueueSize = 0;
  std::vector<uint32_t> purges;        // purge actions, in order
  std::vector<LineSettings> settings;  // every Configure, in order
  std::optional<bool> dtr;             // last state set on the line
  std::optional<bool> rts;
  int statusQueries = 0;
  std::vector<size_t> readRequests;        // buffer size of every read
  std::vector<std::string> writeAttempts;  // each write asked of the port, failed ones too
  std::string written;                     // all bytes written, in order
  std::vector<std::string> writes;         // each write that succeeded, on its own

  void Arrive(const std::string &bytes) { incoming.insert(incoming.end(), bytes.begin(), bytes.end()); }
};

class FakeSerialPort : public SerialPort {
 public:
  explicit FakeSerialPort(std::shared_ptr<FakeSerialLine> line) : line_(std::move(line)) {}
  ~FakeSerialPort() override { Close(); }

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

 private:
  std::shared_ptr<FakeSerialLine> line_;
  bool open_ = false;  // this port holds the line (two ports may share one, as two programs would)
};

}  // namespace qm

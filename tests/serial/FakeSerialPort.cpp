/*
 * Implements the fake port against the shared FakeSerialLine. Each call checks that this port
 * holds the line and that the test has not set its failure flag, then either fails or records the
 * request and applies it to the line. line_->open is the line's single holder, while open_ is this
 * port's own hold, so a second port on the same line is refused and Close releases only what this
 * port opened. Read drains bytes queued with Arrive, and Write logs every attempt before deciding
 * its outcome.
 */
#include "FakeSerialPort.h"

#include <algorithm>

namespace qm {

bool FakeSerialPort::Open(const std::string &name) {
  line_->openAttempts.push_back(name);
  // The attempt is recorded before this check, so a refused open still appears in openAttempts.
  if (line_->open || line_->openFails) return false;  // held by someone, or missing
  line_->open = open_ = true;
  line_->openedName = name;
  return true;
}

void FakeSerialPort::Close() {
  // Closing a port that is not open neither counts nor touches the line, so an explicit Close
  // followed by the destructor's Close leaves closeCount at one.
  if (!open_) return;
  line_->open = open_ = false;
  ++line_->closeCount;
}

bool FakeSerialPort::SetQueueSizes(uint32_t input, uint32_t output) {
  if (!open_ || line_->queueSizesFail) return false;
  line_->inputQueueSize = input;
  line_->outputQueueSize = output;
  return true;
}

bool FakeSerialPort::Purge(uint32_t actions) {
  if (!open_) return false;
  line_->purges.push_back(actions);
  // Only the receive-side bits drop the queued incoming bytes, but every purge is recorded.
  if (actions & (kPurgeRxAbort | kPurgeRxClear)) line_->incoming.clear();
  return true;
}

bool FakeSerialPort::Configure(const LineSettings &settings) {
  if (!open_) return false;
  line_->settings.push_back(settings);
  return true;
}

bool FakeSerialPort::SetDtr(bool on) {
  if (!open_) return false;
  line_->dtr = on;
  return true;
}

bool FakeSerialPort::SetRts(bool on) {
  if (!open_) return false;
  line_->rts = on;
  return true;
}

bool FakeSerialPort::QueryStatus(SerialStatus &status) {
  // Cleared first so a failed query leaves no stale values; the query is counted even when it
  // fails.
  status = {};
  ++line_->statusQueries;
  if (!open_ || line_->statusFails) return false;
  status.errors = line_->pendingErrors;
  // Errors are reported once: the next query sees zero unless the test sets pendingErrors again.
  line_->pendingErrors = 0;
  status.waiting = static_cast<uint32_t>(line_->incoming.size());
  return true;
}

bool FakeSerialPort::ModemStatus(uint32_t &lines) {
  lines = 0;
  if (!open_ || line_->modemStatusFails) return false;
  lines = line_->modemLines;
  return true;
}

int64_t FakeSerialPort::Read(std::span<uint8_t> buffer, int) {
  line_->readRequests.push_back(buffer.size());
  if (!open_ || line_->readFails) return -1;
  // Delivers what is waiting, up to the buffer: a read that asks for more ends as at a time-out.
  const size_t n = std::min(buffer.size(), line_->incoming.size());
  std::copy_n(line_->incoming.begin(), n, buffer.begin());
  line_->incoming.erase(line_->incoming.begin(), line_->incoming.begin() + static_cast<std::ptrdiff_t>(n));
  return static_cast<int64_t>(n);
}

bool FakeSerialPort::Write(std::span<const uint8_t> bytes) {
  std::string chunk(bytes.begin(), bytes.end());
  // The zero-based index among all attempts, failed ones included: with failingWrite = 1, the
  // second Write fails and later ones succeed.
  const size_t attempt = line_->writeAttempts.size();
  line_->writeAttempts.push_back(chunk);
  if (!open_ || line_->writeFails || line_->failingWrite == attempt) return false;
  line_->written += chunk;
  line_->writes.push_back(std::move(chunk));
  return true;
}

}  // namespace qm

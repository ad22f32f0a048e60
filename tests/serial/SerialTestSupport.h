#pragma once
// Helpers shared by the serial tests.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <functional>
#include <string>
#include <vector>

namespace serialtest {

// Runs the event loop until the condition holds; false if it still does not after timeoutMs
// (a generous deadline against a hung test, not a measurement).
inline bool WaitUntil(const std::function<bool()> &condition, int timeoutMs = 10000) {
  const QDeadlineTimer deadline(timeoutMs);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return true;
}

struct MessageLog {
  std::vector<std::string> shown;
  std::function<void(const std::string &)> Handler() {
    return [this](const std::string &text) { shown.push_back(text); };
  }
};

}  // namespace serialtest

#pragma once
// Carries input reports from the reader thread to the user-interface thread. The window is woken
// once for a batch rather than once per report, takes a slice of the batch at a time so it keeps
// answering while an instrument floods the link, and the backlog is bounded: a report that finds
// the queue full waits for room, so the reader stops reading and the device's own buffer holds
// what comes next; only one that still finds no room after a short wait (the consumer is busy
// elsewhere, e.g. releasing the device, which joins the reader) is dropped and counted.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/HidBackend.h"

namespace qm {

class ReportQueue {
 public:
  static constexpr size_t kDefaultCapacity = 65536;  // 4 MiB of reports, ~30 s of a busy instrument

  static constexpr int kDefaultFullWaitMs = 100;

  explicit ReportQueue(size_t capacity = kDefaultCapacity, int fullWaitMs = kDefaultFullWaitMs)
      : capacity_(capacity), fullWaitMs_(fullWaitMs) {}

  // Reader thread. True when the consumer must be woken: the report is the first since the
  // consumer last emptied the queue. Waits up to fullWaitMs for room when the queue is full.
  bool Push(const HidReportData &report);
  // Consumer. Moves up to max reports, oldest first, to the end of out. True when reports remain
  // (the consumer takes them later; it is not woken again for them).
  bool Take(std::vector<HidReportData> &out, size_t max);
  // Reports dropped so far because the queue was full.
  size_t Dropped() const;
  void Clear();

 private:
  const size_t capacity_;
  const int fullWaitMs_;
  mutable std::mutex mutex_;
  std::condition_variable room_;
  std::deque<HidReportData> reports_;
  bool woken_ = false;
  size_t dropped_ = 0;
};

}  // namespace qm

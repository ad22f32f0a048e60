/*
 * Bounded queue shared by a producing and a consuming thread under one mutex. Push waits on room_
 * for up to fullWaitMs_ when full, and Take drains a slice and signals room_. woken_ records that
 * a wake-up is already due, so only the first push after the queue was emptied reports one.
 */
#include "link/ReportQueue.h"

#include <algorithm>
#include <chrono>

namespace qm {

bool ReportQueue::Push(const HidReportData &report) {
  std::unique_lock lock(mutex_);
  if (reports_.size() >= capacity_)
    room_.wait_for(lock, std::chrono::milliseconds(fullWaitMs_),
                   [this] { return reports_.size() < capacity_; });
  // Checked again because wait_for returns on timeout with the queue possibly still full.
  if (reports_.size() >= capacity_) {
    ++dropped_;
    return false;
  }
  reports_.push_back(report);
  // A wake-up is already pending, so the consumer reaches this report through its own later Take
  // calls.
  if (woken_) return false;
  woken_ = true;
  return true;
}

bool ReportQueue::Take(std::vector<HidReportData> &out, size_t max) {
  std::lock_guard lock(mutex_);
  const size_t n = std::min(max, reports_.size());
  out.insert(out.end(), reports_.begin(), reports_.begin() + static_cast<std::ptrdiff_t>(n));
  reports_.erase(reports_.begin(), reports_.begin() + static_cast<std::ptrdiff_t>(n));
  if (reports_.empty()) woken_ = false;
  const bool more = !reports_.empty();
  if (n > 0) room_.notify_all();
  return more;
}

size_t ReportQueue::Dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

void ReportQueue::Clear() {
  std::lock_guard lock(mutex_);
  reports_.clear();
  woken_ = false;
  room_.notify_all();
}

}  // namespace qm

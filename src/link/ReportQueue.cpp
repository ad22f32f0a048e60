#include "link/ReportQueue.h"

#include <algorithm>

namespace qm {

bool ReportQueue::Push(const HidReportData &report) {
  std::lock_guard lock(mutex_);
  if (reports_.size() >= capacity_) {
    ++dropped_;
    return false;
  }
  reports_.push_back(report);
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
  return !reports_.empty();
}

size_t ReportQueue::Dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

void ReportQueue::Clear() {
  std::lock_guard lock(mutex_);
  reports_.clear();
  woken_ = false;
}

}  // namespace qm

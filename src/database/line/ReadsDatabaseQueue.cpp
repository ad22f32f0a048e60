/*
 * Adapts a ReadsDatabase to the sender's SendQueue: Open opens and wraps the bench's file, and
 * UnsentCount adds unsent reads and unsent prints, giving nothing when either count fails.
 */
#include "database/line/ReadsDatabaseQueue.h"

namespace qm::db {

std::unique_ptr<ReadsDatabaseQueue> ReadsDatabaseQueue::Open(const std::string &pathUtf8,
                                                             std::string &errorText) {
  auto db = ReadsDatabase::Open(pathUtf8, errorText);
  if (!db) return nullptr;
  return std::make_unique<ReadsDatabaseQueue>(std::move(db));
}

std::optional<int64_t> ReadsDatabaseQueue::UnsentCount() {
  const std::optional<int64_t> reads = db_->UnsentCount();
  if (!reads) return std::nullopt;
  const std::optional<int64_t> prints = db_->UnsentPrintCount();
  if (!prints) return std::nullopt;
  return *reads + *prints;
}

}  // namespace qm::db

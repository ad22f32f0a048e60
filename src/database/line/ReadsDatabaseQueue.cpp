#include "database/line/ReadsDatabaseQueue.h"

namespace qm::db {

std::unique_ptr<ReadsDatabaseQueue> ReadsDatabaseQueue::Open(const std::string &pathUtf8,
                                                             std::string &errorText) {
  auto db = ReadsDatabase::Open(pathUtf8, errorText);
  if (!db) return nullptr;
  return std::make_unique<ReadsDatabaseQueue>(std::move(db));
}

}  // namespace qm::db

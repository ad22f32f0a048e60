#pragma once
// The sender's queue on the bench's own SQLite database: the unsent rows of ReadsDatabase.
#include <memory>
#include <string>

#include "database/ReadsDatabase.h"
#include "database/line/ReadsSender.h"

namespace qm::db {

class ReadsDatabaseQueue : public SendQueue {
 public:
  explicit ReadsDatabaseQueue(std::unique_ptr<ReadsDatabase> db) : db_(std::move(db)) {}
  // Opens the file on the calling thread (the sender's); nullptr with `errorText` when it cannot.
  static std::unique_ptr<ReadsDatabaseQueue> Open(const std::string &pathUtf8, std::string &errorText);

  std::optional<std::vector<StoredRead>> Unsent(size_t limit) override { return db_->Unsent(limit); }
  std::optional<int64_t> UnsentCount() override;
  bool MarkSent(std::span<const std::string> ids) override { return db_->MarkSent(ids); }
  std::optional<std::vector<PrintEvent>> UnsentPrints(size_t limit) override {
    return db_->UnsentPrints(limit);
  }
  bool MarkPrintsSent(std::span<const PrintEvent> prints) override { return db_->MarkPrintsSent(prints); }
  std::string Error() const override { return db_->LastError(); }

  ReadsDatabase &Database() { return *db_; }

 private:
  std::unique_ptr<ReadsDatabase> db_;
};

}  // namespace qm::db

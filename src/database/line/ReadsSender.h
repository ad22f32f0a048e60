#pragma once
// Line mode: moves the bench's unsent reads to the shared server, in the background.
//
// Every read is in the bench's own database first; the sender takes the oldest unsent rows in
// batches, inserts each batch on the server in one transaction (a row already there is left
// alone, the read's id being the key) and marks the rows sent locally only after the COMMIT
// succeeded. A batch whose COMMIT answer was lost is sent again and changes nothing on the server,
// so every read arrives exactly once whatever fails in between. A server that is down or refuses
// is tried again after a growing pause (back-off); nothing waits for it but the sender's thread.
//
// A server whose schema is newer than the program's is refused (nothing is sent); an older one
// is left for an administrator to migrate (qm738-tool db migrate).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "database/StoredRead.h"
#include "database/line/PgConnection.h"

namespace qm::db {

// The sender's view of the bench's own database (ReadsDatabase through ReadsDatabaseQueue, or a
// test's store). Used from the sender's thread only.
class SendQueue {
 public:
  virtual ~SendQueue() = default;
  virtual std::optional<std::vector<StoredRead>> Unsent(size_t limit) = 0;
  // What is left to send: the unsent reads and the unsent prints.
  virtual std::optional<int64_t> UnsentCount() = 0;
  virtual bool MarkSent(std::span<const std::string> ids) = 0;
  // The labels printed that the server does not have yet (a read's label may be printed after the
  // read was sent), and marking them sent.
  virtual std::optional<std::vector<PrintEvent>> UnsentPrints(size_t limit) = 0;
  virtual bool MarkPrintsSent(std::span<const PrintEvent> prints) = 0;
  virtual std::string Error() const = 0;  // why the last call failed (UTF-8)
};

struct SyncStatus {
  enum Kind {
    kStarting,     // not yet connected
    kSynced,       // nothing left to send
    kSending,      // connected, rows still to send
    kUnreachable,  // the server cannot be reached or refused the login
    kRefused,      // the server's schema does not fit this program
    kLocalError,   // the bench's own database could not be read or written
  } kind = kStarting;
  int64_t pending = -1;  // unsent rows, -1 when unknown
  std::string error;     // UTF-8, for kUnreachable, kRefused and kLocalError
  int64_t sent = 0;      // rows this sender has sent since it started

  // The status bar's text: "数据库：已同步", "待上传 N 条", "数据库无法连接：…".
  std::string Text() const;
  bool operator==(const SyncStatus &) const = default;
};

struct SyncOutcome {
  bool ok = false;
  size_t sent = 0;        // rows confirmed by the server and marked sent
  size_t added = 0;       // of them, rows that were new on the server
  size_t printsSent = 0;  // prints confirmed by the server and marked sent
  bool localError = false;
  std::string error;
};

// Sends every unsent row, batch by batch, then every unsent print, until none is left, `stop` is
// set or something fails.
// `afterBatch` (optional) is told the rows sent so far after each batch.
SyncOutcome SyncAll(PgConnection &server, SendQueue &queue, size_t batchSize,
                    const std::atomic<bool> *stop = nullptr,
                    const std::function<void(size_t sent)> &afterBatch = {});

class ReadsSender {
 public:
  struct Options {
    size_t batchSize = 500;
    int firstRetryMs = 500;  // the pause after the first failure, doubled up to maxRetryMs
    int maxRetryMs = 30'000;
    int idleCheckMs = 5'000;  // a look at the queue without a Wake()
  };
  using QueueFactory = std::function<std::unique_ptr<SendQueue>()>;
  using StatusCallback = std::function<void(const SyncStatus &)>;

  // `openQueue` is called on the sender's thread (each thread its own database connection).
  ReadsSender(PgSettings settings, QueueFactory openQueue, Options options);
  ReadsSender(PgSettings settings, QueueFactory openQueue)
      : ReadsSender(std::move(settings), std::move(openQueue), Options{}) {}
  // Stops the thread: a connection under way is given up at once, a batch under way ends with
  // its statement; the rows not sent stay unsent in the bench's database.
  ~ReadsSender();
  ReadsSender(const ReadsSender &) = delete;
  ReadsSender &operator=(const ReadsSender &) = delete;

  // Called on the sender's thread whenever the status changes.
  void SetStatusCallback(StatusCallback callback);
  // Called on the sender's thread between a batch's INSERT and its COMMIT (tests).
  void SetBeforeCommit(std::function<void()> hook);

  void Start();
  void Stop();  // as the destructor
  // A new read is waiting: send without waiting for the next look, and retry a failed server now.
  void Wake();

  SyncStatus Status() const;

 private:
  void Run();
  void Publish(const SyncStatus &status);
  bool Pause(int ms);  // false when stopping

  PgSettings settings_;
  QueueFactory openQueue_;
  Options options_;
  StatusCallback callback_;
  std::function<void()> beforeCommit_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool woken_ = false;
  std::atomic<bool> stop_{false};
  SyncStatus status_;
  std::thread thread_;
};

// The asynchronous seen-before look-up on the shared server: Ask returns at once, and the answer
// arrives on another thread within the time-out: the server's, or an error ("查询服务器超时").
class SharedLookUp {
 public:
  struct Request {
    std::string asn, idSn, bench, excludeId;
    int64_t utcMs = 0;
    int32_t utcOffsetMinutes = 0;
  };
  // Exactly one call per Ask: `seen` set, or nullopt with `error`.
  using Callback = std::function<void(const std::optional<SeenBefore> &seen, const std::string &error)>;

  SharedLookUp(PgSettings settings, int timeoutMs);
  // Answers the requests still waiting with an error ("查询已取消"); a connection under way is
  // given up at once.
  ~SharedLookUp();
  SharedLookUp(const SharedLookUp &) = delete;
  SharedLookUp &operator=(const SharedLookUp &) = delete;

  void Ask(Request request, Callback callback);

 private:
  struct Pending;
  void Work();
  void Watch();

  PgSettings settings_;
  int timeoutMs_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<Pending>> queue_;    // waiting for the worker
  std::vector<std::shared_ptr<Pending>> waiting_;  // not answered yet (for the watcher)
  bool stop_ = false;
  std::atomic<bool> cancel_{false};  // stop_, for a connection under way to see without the lock
  std::thread worker_, watcher_;
};

}  // namespace qm::db

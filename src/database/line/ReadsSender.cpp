/*
 * Moves the bench's unsent reads and prints to the shared server and answers look-ups there, each
 * on threads of its own. SyncAll drains a SendQueue in batches, reads first and prints after,
 * marking a batch sent only once the server took it. ReadsSender runs SyncAll in a loop on one
 * thread, reconnecting or reopening the queue after a failure with a doubling pause, and publishes
 * a SyncStatus under mutex_ whenever it changes. SharedLookUp hands requests to a worker holding
 * one connection while a watcher answers overdue ones; Pending::answered lets each callback run
 * once.
 */
#include "database/line/ReadsSender.h"

#include <algorithm>
#include <chrono>

namespace qm::db {

std::string SyncStatus::Text() const {
  // Only a positive count shows; while starting or sending it replaces the connecting text, and
  // after an error it is appended in parentheses, e.g. 12 waiting rows.
  const std::string waiting = pending > 0 ? "待上传 " + std::to_string(pending) + " 条" : std::string();
  switch (kind) {
    case kSynced:
      return "数据库：已同步";
    case kStarting:
    case kSending:
      return waiting.empty() ? "数据库：正在连接" : waiting;
    case kUnreachable:
    case kRefused:
    case kLocalError:
      return error + (waiting.empty() ? std::string() : "（" + waiting + "）");
  }
  return {};
}

SyncOutcome SyncAll(PgConnection &server, SendQueue &queue, size_t batchSize, const std::atomic<bool> *stop,
                    const std::function<void(size_t sent)> &afterBatch) {
  SyncOutcome out;
  batchSize = std::clamp<size_t>(batchSize, 1, 3000);  // 20 parameters a row, 65535 at most
  // A stop between batches ends both loops and still reports ok, with what was sent so far.
  while (!(stop && stop->load())) {
    auto rows = queue.Unsent(batchSize);
    if (!rows) {
      out.localError = true;
      out.error = queue.Error();
      return out;
    }
    if (rows->empty()) break;
    size_t added = 0;
    // localError stays false here, so the caller treats this as a server problem.
    if (!server.InsertBatch(*rows, &added)) {
      out.error = "数据库无法连接：" + server.LastError();
      return out;
    }
    // The rows are on the server now; should marking them fail, they are sent again later and the
    // server keeps its one copy.
    std::vector<std::string> ids;
    ids.reserve(rows->size());
    for (const StoredRead &row : *rows) ids.push_back(row.id);
    if (!queue.MarkSent(ids)) {
      out.localError = true;
      out.error = queue.Error();
      return out;
    }
    out.sent += rows->size();
    out.added += added;
    if (afterBatch) afterBatch(out.sent);
    // A short batch means the queue held no more when asked, so the loop ends without another
    // query.
    if (rows->size() < batchSize) break;
  }
  // The prints after the reads, so that a print's read is normally on the server before it.
  while (!(stop && stop->load())) {
    auto prints = queue.UnsentPrints(batchSize);
    if (!prints) {
      out.localError = true;
      out.error = queue.Error();
      return out;
    }
    if (prints->empty()) break;
    // Only the count sent is kept for prints; how many were new is not asked for.
    if (!server.InsertPrints(*prints)) {
      out.error = "数据库无法连接：" + server.LastError();
      return out;
    }
    if (!queue.MarkPrintsSent(*prints)) {
      out.localError = true;
      out.error = queue.Error();
      return out;
    }
    out.printsSent += prints->size();
    if (prints->size() < batchSize) break;
  }
  out.ok = true;
  return out;
}

ReadsSender::ReadsSender(PgSettings settings, QueueFactory openQueue, Options options)
    : settings_(std::move(settings)), openQueue_(std::move(openQueue)), options_(options) {}

ReadsSender::~ReadsSender() {
  Stop();
}

void ReadsSender::SetStatusCallback(StatusCallback callback) {
  std::lock_guard lock(mutex_);
  callback_ = std::move(callback);
}

void ReadsSender::SetBeforeCommit(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  beforeCommit_ = std::move(hook);
}

void ReadsSender::Start() {
  // A no-op while the thread runs; stop_ is cleared so that Start after Stop runs again.
  if (thread_.joinable()) return;
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
}

void ReadsSender::Stop() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that Pause's predicate cannot miss it between its check and its wait.
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void ReadsSender::Wake() {
  {
    std::lock_guard lock(mutex_);
    // One Wake ends the current or the next Pause early, and only that one.
    woken_ = true;
  }
  wake_.notify_all();
}

SyncStatus ReadsSender::Status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

// An unchanged status is not published again; the callback is copied under the lock and called
// outside it, so it may call Status() itself.
void ReadsSender::Publish(const SyncStatus &status) {
  StatusCallback callback;
  {
    std::lock_guard lock(mutex_);
    if (status_ == status) return;
    status_ = status;
    callback = callback_;
  }
  if (callback) callback(status);
}

bool ReadsSender::Pause(int ms) {
  std::unique_lock lock(mutex_);
  wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return woken_ || stop_.load(); });
  woken_ = false;
  // False means stopping, and the caller leaves its loop.
  return !stop_;
}

void ReadsSender::Run() {
  std::unique_ptr<SendQueue> queue = openQueue_();
  std::unique_ptr<PgConnection> server;
  SyncStatus status;
  int retryMs = options_.firstRetryMs;
  auto failed = [&](SyncStatus::Kind kind, const std::string &error) {
    status.kind = kind;
    status.error = error;
    if (queue) status.pending = queue->UnsentCount().value_or(status.pending);
    Publish(status);
    const int pause = retryMs;
    // Each failure doubles the next pause up to the cap: with 1 s first and 8 s most, the pauses
    // run 1, 2, 4, 8, 8 s until a sync succeeds.
    retryMs = std::min(retryMs * 2, options_.maxRetryMs);
    return Pause(pause);
  };
  while (!stop_) {
    if (!queue) {
      queue = openQueue_();
      if (!queue) {
        if (!failed(SyncStatus::kLocalError, "本机读码数据库无法打开")) break;
        continue;
      }
    }
    if (!server) {
      std::string error;
      // stop_ serves as the cancel flag, so Stop breaks off a connection attempt within one cancel
      // check.
      server = PgConnection::Connect(settings_, error, &stop_);
      if (!server) {
        if (stop_) break;
        if (!failed(SyncStatus::kUnreachable, error)) break;
        continue;
      }
      const SchemaState schema = server->CheckSchema();
      // Only kCurrent may send: an older, newer or missing schema gives kRefused with its message,
      // a failed check kUnreachable; the connection is dropped so the next round checks again.
      if (schema.kind != SchemaState::kCurrent) {
        server.reset();
        const bool reachable = schema.kind != SchemaState::kError;
        if (!failed(reachable ? SyncStatus::kRefused : SyncStatus::kUnreachable,
                    reachable ? schema.message : "数据库无法连接：" + schema.message))
          break;
        continue;
      }
      // Copied once per connection, so a hook set later takes effect at the next connection.
      std::lock_guard lock(mutex_);
      server->beforeCommit = beforeCommit_;
    }
    status.kind = SyncStatus::kSending;
    status.error.clear();
    const int64_t sentBefore = status.sent;
    SyncOutcome outcome = SyncAll(*server, *queue, options_.batchSize, &stop_, [&](size_t sent) {
      status.sent = sentBefore + static_cast<int64_t>(sent);
      status.pending = queue->UnsentCount().value_or(-1);
      // Zero is not published mid-sync; the publish after SyncAll decides whether the status reads
      // synced.
      if (status.pending != 0) Publish(status);
    });
    status.sent = sentBefore + static_cast<int64_t>(outcome.sent);
    if (!outcome.ok) {
      if (outcome.localError) {
        queue.reset();  // opened again, in case the file was replaced or unlocked
        if (!failed(SyncStatus::kLocalError, outcome.error)) break;
      } else {
        // A live connection is kept for the retry; only a broken one is dropped.
        if (!server->Ok()) server.reset();
        if (!failed(SyncStatus::kUnreachable, outcome.error)) break;
      }
      continue;
    }
    retryMs = options_.firstRetryMs;
    status.pending = queue->UnsentCount().value_or(-1);
    status.kind = status.pending == 0 ? SyncStatus::kSynced : SyncStatus::kSending;
    Publish(status);
    // Rows still waiting, such as reads that came in during the sync, start another round at once;
    // otherwise it waits idleCheckMs or a Wake.
    if (status.pending != 0 && !stop_) continue;
    if (!Pause(options_.idleCheckMs)) break;
  }
}

// --- SharedLookUp ----------------------------------------------------------------------------

struct SharedLookUp::Pending {
  Request request;
  Callback callback;
  std::chrono::steady_clock::time_point deadline;
  std::atomic<bool> answered{false};
  void Answer(const std::optional<SeenBefore> &seen, const std::string &error) {
    // The worker's result and the watcher's time-out race here; whichever comes first calls back,
    // the other does nothing.
    if (!answered.exchange(true)) callback(seen, error);
  }
};

SharedLookUp::SharedLookUp(PgSettings settings, int timeoutMs)
    : settings_(std::move(settings)), timeoutMs_(std::max(timeoutMs, 50)) {
  // The connection is given up on after the time-out too (libpq counts whole seconds, at least 2).
  settings_.connectTimeoutSeconds = std::max(2, (timeoutMs_ + 999) / 1000);
  worker_ = std::thread([this] { Work(); });
  watcher_ = std::thread([this] { Watch(); });
}

// stop_ ends both threads' waits, cancel_ breaks off a Connect under way; once both are joined,
// requests still listed are answered as cancelled, and those already answered are skipped.
SharedLookUp::~SharedLookUp() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  cancel_ = true;
  changed_.notify_all();
  watcher_.join();
  worker_.join();
  for (auto &p : waiting_) p->Answer(std::nullopt, "查询已取消");
}

void SharedLookUp::Ask(Request request, Callback callback) {
  auto p = std::make_shared<Pending>();
  p->request = std::move(request);
  p->callback = std::move(callback);
  p->deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(p);
    waiting_.push_back(p);
  }
  changed_.notify_all();
}

void SharedLookUp::Work() {
  std::unique_ptr<PgConnection> server;
  for (;;) {
    std::shared_ptr<Pending> p;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      p = queue_.front();
      queue_.erase(queue_.begin());
    }
    // A request the watcher answered or whose deadline passed is dropped without touching the
    // server.
    if (p->answered || std::chrono::steady_clock::now() >= p->deadline) continue;  // too late already
    if (server && !server->Ok()) server.reset();
    std::string error;
    if (!server) server = PgConnection::Connect(settings_, error, &cancel_);
    if (!server) {
      if (cancel_) return;  // stopping: the destructor answers
      p->Answer(std::nullopt, error);
      continue;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(p->deadline - std::chrono::steady_clock::now());
    const Request &q = p->request;
    auto seen = server->LookUp(q.asn, q.idSn, q.bench, q.utcMs, q.utcOffsetMinutes, q.excludeId,
                               static_cast<int>(std::max<int64_t>(left.count(), 1)));
    p->Answer(seen, seen ? std::string() : server->LastError());
  }
}

// Each round drops answered requests, collects overdue ones, and sleeps until the earliest
// deadline, at most one second, or until Ask or the destructor signals. Callbacks run with the
// lock released so they may call Ask; the round then starts over, since waiting_ may have changed.
void SharedLookUp::Watch() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    const auto now = std::chrono::steady_clock::now();
    auto next = now + std::chrono::seconds(1);
    std::vector<std::shared_ptr<Pending>> late;
    std::erase_if(waiting_, [&](const std::shared_ptr<Pending> &p) {
      if (p->answered) return true;
      if (p->deadline <= now) {
        late.push_back(p);
        return true;
      }
      next = std::min(next, p->deadline);
      return false;
    });
    if (!late.empty()) {
      lock.unlock();
      for (auto &p : late) p->Answer(std::nullopt, "查询服务器超时");
      lock.lock();
      continue;
    }
    changed_.wait_until(lock, next);
  }
}

}  // namespace qm::db

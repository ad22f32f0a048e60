// Line mode: how fast the sender moves reads from the bench's SQLite database to PostgreSQL.
// Needs the cluster of scripts/postgres.sh (its QM_PG_* variables), e.g.:
//   bash -c 'source scripts/postgres.sh && pg_start && build/bench/bench_sync; pg_stop'
// Each run: 20,000 reads (with their 1280-byte records) unsent in a fresh reads.db, synced to an
// empty database in batches of 500, until every row is on the server and marked sent here.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

#include "database/ReadsDatabase.h"
#include "database/line/PgConnection.h"
#include "database/line/ReadsDatabaseQueue.h"
#include "database/line/ReadsSender.h"

namespace {

// Counts the time spent on the bench's own database during a sync.
class TimedQueue : public qm::db::SendQueue {
 public:
  // Wraps another queue and forwards every call, adding the time spent in the local-database calls
  // to seconds. The inner queue is held by reference, so it must outlive this wrapper.
  explicit TimedQueue(qm::db::SendQueue &inner) : inner_(inner) {}
  std::optional<std::vector<qm::db::StoredRead>> Unsent(size_t limit) override {
    return Timed([&] { return inner_.Unsent(limit); });
  }
  // UnsentCount and Error are forwarded without being timed.
  std::optional<int64_t> UnsentCount() override { return inner_.UnsentCount(); }
  bool MarkSent(std::span<const std::string> ids) override {
    return Timed([&] { return inner_.MarkSent(ids); });
  }
  std::optional<std::vector<qm::db::PrintEvent>> UnsentPrints(size_t limit) override {
    return Timed([&] { return inner_.UnsentPrints(limit); });
  }
  bool MarkPrintsSent(std::span<const qm::db::PrintEvent> prints) override {
    return Timed([&] { return inner_.MarkPrintsSent(prints); });
  }
  std::string Error() const override { return inner_.Error(); }
  // Total seconds of the timed calls, summed over one whole sync.
  double seconds = 0;

 private:
  // Runs f, adds its steady-clock duration to seconds, and returns f's result unchanged, whatever
  // its type.
  template <class F>
  std::invoke_result_t<F> Timed(F f) {
    const auto start = std::chrono::steady_clock::now();
    auto r = f();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
  }
  qm::db::SendQueue &inner_;
};

// Returns the status from std::system; the migration steps treat anything but 0 as failure.
int Shell(const std::string &c) {
  return std::system(c.c_str());
}

// Turns the admin connection string from QM_PG_ADMIN toward another database by replacing the 15
// characters of "dbname=postgres". For example, "host=h dbname=postgres" becomes "host=h
// dbname=qm738_bench_sync".
std::string Admin(const std::string &db) {
  std::string a = std::getenv("QM_PG_ADMIN");
  return a.replace(a.find("dbname=postgres"), 15, "dbname=" + db);
}

}  // namespace

int main() {
  using namespace qm::db;
  // Without a cluster, the program reports this and exits with 0 instead of failing.
  if (!std::getenv("QM_PG_ADMIN")) {
    std::puts("bench_sync: no PostgreSQL cluster (QM_PG_* unset); start one with scripts/postgres.sh");
    return 0;
  }
  const std::string sql = std::string(QM_SOURCE_DIR) + "/data/sql/";
  constexpr int kReads = 20'000, kRuns = 5;
  std::vector<double> rates;
  // Each run rebuilds both the server database and the local file, so every run syncs the same
  // 20,000 unsent reads into an empty database.
  for (int run = 0; run < kRuns; ++run) {
    const std::string db = "qm738_bench_sync";
    // Applies roles.sql, then drops and recreates the database owned by qm738_owner. The status of
    // this step is not checked; only the migrations below stop the program.
    Shell("psql -X -q -v ON_ERROR_STOP=1 -f " + sql +
          "roles.sql -c 'SET client_min_messages = warning' -c 'DROP DATABASE IF EXISTS " + db +
          " WITH (FORCE)' -c 'CREATE DATABASE " + db + " OWNER qm738_owner' '" + Admin("postgres") +
          "' >/dev/null");
    // Each migration runs as a single transaction (-1) and stops at its first error.
    for (const char *migration : {"001_reads.sql", "002_prints.sql"})
      if (Shell("psql -X -q -1 -v ON_ERROR_STOP=1 -f " + sql + "migrations/" + migration + " '" + Admin(db) +
                "' >/dev/null") != 0)
        return 1;
    const auto dir = std::filesystem::temp_directory_path() / "qm738-bench-sync";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::string error;
    auto local = ReadsDatabase::Open((dir / "reads.db").string(), error);
    if (!local) return std::fprintf(stderr, "%s\n", error.c_str()), 1;
    std::vector<StoredRead> rows(kReads);
    // Row ids come from NewReadId, timestamps are 3 s apart from a fixed start, and ASNs are
    // distinct ("C04000000" upward). Each 1280-byte record is filled with the low byte of i.
    for (int i = 0; i < kReads; ++i) {
      StoredRead &r = rows[i];
      r.id = NewReadId();
      r.utcMs = 1'714'000'000'000 + int64_t{i} * 3000;
      r.utcOffsetMinutes = 480;
      r.bench = "BENCH-1";
      r.asn = "C0" + std::to_string(4000000 + i);
      r.idSn = "12 34 56 78 9A BC ";
      r.vid = 0x05AC;
      r.pid = 0x12A8;
      r.verdictCode = kVerdictOriginal;
      r.verdictText = "原装C48";
      r.rawRecord.assign(1280, static_cast<uint8_t>(i));
    }
    if (!local->InsertMany(rows)) return std::fprintf(stderr, "%s\n", local->LastError().c_str()), 1;
    ReadsDatabaseQueue queue(std::move(local));
    PgSettings settings;
    settings.host = std::getenv("QM_PG_HOST");
    settings.port = std::atoi(std::getenv("QM_PG_PORT"));
    settings.database = db;
    settings.user = std::getenv("QM_PG_ADMIN_USER");
    settings.passFile = std::getenv("QM_PG_PASSFILE");
    settings.sslMode = "require";
    auto server = PgConnection::Connect(settings, error);
    if (!server) return std::fprintf(stderr, "%s\n", error.c_str()), 1;
    // The clock starts after the local inserts and the server connection, so the rate covers the
    // sync alone.
    const auto start = std::chrono::steady_clock::now();
    TimedQueue timed(queue);
    const SyncOutcome out = SyncAll(*server, timed, 500);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A run counts only if the sync succeeded and sent exactly kReads rows.
    if (!out.ok || out.sent != kReads) return std::fprintf(stderr, "sync failed: %s\n", out.error.c_str()), 1;
    // For example, 20,000 reads in 4 s give 5,000 reads/s.
    rates.push_back(kReads / seconds);
    std::printf("run %d: %d reads in %.3f s = %.0f reads/s (%.3f s of it in the local database)\n", run + 1,
                kReads, seconds, rates.back(), timed.seconds);
    // The connection is closed before its database is dropped.
    server.reset();
    std::filesystem::remove_all(dir);
    Shell("psql -X -q -c 'DROP DATABASE " + db + " WITH (FORCE)' '" + Admin("postgres") + "' >/dev/null");
  }
  // With five runs, index 5 / 2 = 2 picks the third of the sorted rates, which is the median.
  std::sort(rates.begin(), rates.end());
  std::printf(
      "bench_sync: median %.0f reads/s (SQLite -> PostgreSQL over TLS on 127.0.0.1, batches of 500)\n",
      rates[rates.size() / 2]);
  return 0;
}

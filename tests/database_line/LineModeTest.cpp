// Line mode against the private PostgreSQL cluster of scripts/test.sh: the shipped SQL, the
// sender's exactly-once under faults, the connection failures and the shared look-up.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "database/ReadsDatabase.h"
#include "database/line/PgConnection.h"
#include "database/line/PgMigrations.h"
#include "database/line/ReadsDatabaseQueue.h"
#include "database/line/ReadsSender.h"

namespace qm::db {
namespace {

namespace fs = std::filesystem;

// Yields null both when the variable is unset and when it is set to an empty string, so callers
// can use the result as a presence test (`if (!Env(...))`) as well as a value.
const char *Env(const char *name) {
  const char *v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// std::system reports a wait status, not an exit code: the child's real exit status is unpacked
// when it exited normally, and -1 is returned when it was killed by a signal. Callers compare the
// result with 0.
int Shell(const std::string &command) {
  const int rc = std::system(command.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// POSIX single-quoting: the text is wrapped in '...', and each embedded quote becomes '\'' (close,
// escaped quote, reopen). For example, it's becomes 'it'\''s', so connection strings and SQL pass
// through the shell unchanged.
std::string Quote(const std::string &s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The admin connection string of the cluster, on database `db`.
std::string Admin(const std::string &db) {
  // The admin string in QM_PG_ADMIN must contain "dbname=postgres" (15 characters), which is
  // replaced by the requested database. For example, "host=h dbname=postgres sslmode=require" with
  // db "qm738_tab" becomes "host=h dbname=qm738_tab sslmode=require".
  std::string a = Env("QM_PG_ADMIN");
  const size_t at = a.find("dbname=postgres");
  return a.replace(at, 15, "dbname=" + db);
}

// psql as the cluster's superuser; the exit status.
int Psql(const std::string &db, const std::string &args) {
  // -X skips any psqlrc and ON_ERROR_STOP=1 turns a failing statement into a nonzero exit. All
  // output is discarded, so the exit status is the only result.
  return Shell("psql -X -q -v ON_ERROR_STOP=1 " + args + " " + Quote(Admin(db)) + " >/dev/null 2>&1");
}
std::string PsqlValue(const std::string &db, const std::string &sql) {
  // The output goes to a per-process temp file. -A and -t print bare unaligned values with columns
  // joined by '|', as in "1280|1|1452". Lines are joined with '\n' and no trailing newline.
  // Because stderr is captured too, a failing query returns psql's error text, which then fails
  // the caller's comparison.
  const std::string out = fs::temp_directory_path() / ("qm738-psql-" + std::to_string(getpid()));
  Shell("psql -X -Atq -c " + Quote(sql) + " " + Quote(Admin(db)) + " >" + out + " 2>&1");
  std::ifstream in(out);
  std::string v, line;
  while (std::getline(in, line)) v += (v.empty() ? "" : "\n") + line;
  fs::remove(out);
  return v;
}

// Shipped SQL lives under data/sql of the source tree, whose root comes from the QM_SOURCE_DIR
// macro.
std::string SqlFile(const std::string &name) {
  return std::string(QM_SOURCE_DIR) + "/data/sql/" + name;
}

// The generator is seeded once per process and shared by every call. Each digit is rng() % 16
// indexed into the lowercase hex alphabet.
std::string RandomHex(int digits) {
  static std::mt19937_64 rng{std::random_device{}()};
  static const char *hex = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < digits; ++i) s += hex[rng() % 16];
  return s;
}

// Builds one read for bench `bench`. The id has UUID shape, with the fixed '4' and '8' digits in
// the version and variant positions. Time is a base plus i seconds, so i=2 gives 1714000002000 ms,
// the read_at the SQL test expects. The ASN defaults to "A" + (100000+i), so i=7 gives "A100007".
StoredRead Row(const std::string &bench, int i, const std::string &asn = {}) {
  StoredRead r;
  r.id = RandomHex(8) + "-" + RandomHex(4) + "-4" + RandomHex(3) + "-8" + RandomHex(3) + "-" + RandomHex(12);
  r.utcMs = 1'714'000'000'000 + int64_t{i} * 1000;
  r.utcOffsetMinutes = 480;
  r.bench = bench;
  r.asn = asn.empty() ? "A" + std::to_string(100000 + i) : asn;
  r.idSn = "12 34 56 78 9A BC ";
  // 0x05AC is 1452, the vid the SQL test reads back.
  r.vid = 0x05AC;
  r.pid = 0x12A8;
  r.verdictCode = kVerdictOriginal;
  r.verdictText = "原装C48";
  // The byte value wraps above 255: i=300 fills the record with 44.
  r.rawRecord.assign(1280, static_cast<uint8_t>(i));
  r.rawRecord[0] = 0;  // a zero byte inside: the record travels as binary
  return r;
}

// The bench's own database as the sender sees it, in memory; shared with the test.
struct MemoryStore {
  // Guards every field below. The sender's thread and the test both reach the store.
  std::mutex mutex;
  std::vector<StoredRead> rows;
  // Ids already marked sent; ids are expected to come from `rows`, since the unsent count
  // subtracts the size of this set.
  std::set<std::string> sent;
  // Each call that finds this positive consumes one and reports failure without recording
  // anything.
  int failMarkSent = 0;  // the next MarkSent calls that fail (the COMMIT went through, the mark not)
  std::vector<PrintEvent> prints;
  size_t printsSent = 0;  // prints[0, printsSent) are marked sent
  // The same mechanism as failMarkSent, for prints.
  int failMarkPrintsSent = 0;
};

// A SendQueue over a MemoryStore shared with the test. Every method locks the store's mutex, so
// the test can arrange faults and read results while a sender runs.
class MemoryQueue : public SendQueue {
 public:
  explicit MemoryQueue(std::shared_ptr<MemoryStore> s) : s_(std::move(s)) {}
  // Scans all rows in insertion order and returns at most `limit` whose id is not in `sent`. It
  // never returns nullopt; with nothing left it returns an empty vector.
  std::optional<std::vector<StoredRead>> Unsent(size_t limit) override {
    std::lock_guard lock(s_->mutex);
    std::vector<StoredRead> out;
    for (const auto &r : s_->rows)
      if (!s_->sent.count(r.id) && out.size() < limit) out.push_back(r);
    return out;
  }
  std::optional<int64_t> UnsentCount() override {
    std::lock_guard lock(s_->mutex);
    // Unsent reads plus unsent prints. For example, 1200 rows with 300 sent and no prints gives
    // 900.
    return static_cast<int64_t>(s_->rows.size() - s_->sent.size() + s_->prints.size() - s_->printsSent);
  }
  // A failed mark models a COMMIT that reached the server while the local mark was lost. The ids
  // stay unsent, so the next Unsent hands the same rows out again, and the server must keep them
  // once.
  bool MarkSent(std::span<const std::string> ids) override {
    std::lock_guard lock(s_->mutex);
    if (s_->failMarkSent > 0) {
      --s_->failMarkSent;
      return false;
    }
    s_->sent.insert(ids.begin(), ids.end());
    return true;
  }
  std::optional<std::vector<PrintEvent>> UnsentPrints(size_t limit) override {
    std::lock_guard lock(s_->mutex);
    // Returns the slice [printsSent, min(size, printsSent+limit)). For example, 5 prints with 2
    // sent and limit 10 gives end 5, so three prints.
    const size_t end = std::min(s_->prints.size(), s_->printsSent + limit);
    return std::vector<PrintEvent>(s_->prints.begin() + static_cast<std::ptrdiff_t>(s_->printsSent),
                                   s_->prints.begin() + static_cast<std::ptrdiff_t>(end));
  }
  bool MarkPrintsSent(std::span<const PrintEvent> prints) override {
    std::lock_guard lock(s_->mutex);
    if (s_->failMarkPrintsSent > 0) {
      --s_->failMarkPrintsSent;
      return false;
    }
    // Only the counter advances; which prints were passed is not checked.
    s_->printsSent += prints.size();  // always the oldest unsent, in order
    return true;
  }
  // The error text reported when a mark fails.
  std::string Error() const override { return "本机读码数据库写入失败"; }

 private:
  std::shared_ptr<MemoryStore> s_;
};

// Created by bench.sql only when the role is missing. A rerun on the same cluster therefore keeps
// the role's existing password.
const char *kBenchUser = "qm738_test_bench";
const char *kBenchPassword = "bench-pw-7";

// Each test gets a fresh database on the cluster named by the QM_PG_* variables, and a temp
// folder, both removed in TearDown.
class LineMode : public ::testing::Test {
 protected:
  // Runs once per suite; without QM_PG_ADMIN it does nothing and each SetUp skips.
  static void SetUpTestSuite() {
    if (!Env("QM_PG_ADMIN")) return;
    ASSERT_EQ(Psql("postgres", "-f " + Quote(SqlFile("roles.sql"))), 0);
    // PsqlValue returns the count as text, so "0" means the bench role does not exist yet.
    if (PsqlValue("postgres",
                  std::string("SELECT count(*) FROM pg_roles WHERE rolname = '") + kBenchUser + "'") == "0") {
      ASSERT_EQ(Psql("postgres", std::string("-v bench=") + kBenchUser + " -v password=" + kBenchPassword +
                                     " -f " + Quote(SqlFile("bench.sql"))),
                0);
    }
  }

  void SetUp() override {
    if (!Env("QM_PG_ADMIN"))
      GTEST_SKIP() << "no PostgreSQL cluster (QM_PG_* unset): run through scripts/test.sh";
    // Random names keep tests and concurrent runs from sharing a folder or a database.
    dir_ = fs::temp_directory_path() / ("qm738-line-" + RandomHex(8));
    fs::create_directories(dir_);
    db_ = "qm738_t" + RandomHex(10);
    // The database is owned by qm738_owner and only CONNECT is granted to qm738_bench, so what a
    // bench may do beyond connecting comes from the shipped SQL.
    ASSERT_EQ(Psql("postgres", "-c " + Quote("CREATE DATABASE " + db_ + " OWNER qm738_owner")), 0);
    ASSERT_EQ(Psql("postgres", "-c " + Quote("GRANT CONNECT ON DATABASE " + db_ + " TO qm738_bench")), 0);
    settings_.host = Env("QM_PG_HOST");
    settings_.port = std::atoi(Env("QM_PG_PORT"));
    settings_.database = db_;
    settings_.user = kBenchUser;
    // verify-full checks the server certificate against the cluster's CA file and its host name.
    settings_.sslMode = "verify-full";
    settings_.sslRootCert = Env("QM_PG_CAFILE");
    // PassFile writes into dir_, so it must follow create_directories above.
    settings_.passFile = PassFile(kBenchPassword);
  }

  // The server is started first because a test may have stopped it, and psql needs it to restore
  // TLS and drop the database. WITH (FORCE) ends sessions a test left open, which would otherwise
  // block the drop.
  void TearDown() override {
    if (!Env("QM_PG_ADMIN")) return;
    EnsureServerRunning();
    if (sslOff_) RestoreTls();
    Psql("postgres", "-c " + Quote("DROP DATABASE IF EXISTS " + db_ + " WITH (FORCE)"));
    fs::remove_all(dir_);
  }

  // A pgpass file giving the bench user `password`.
  std::string PassFile(const std::string &password) {
    // The pgpass line uses wildcards for host, port and database, so it matches any of them. Mode
    // 0600 is needed because libpq ignores a password file that group or others can read.
    const fs::path file = dir_ / ("pgpass-" + RandomHex(4));
    std::ofstream(file) << "*:*:*:" << kBenchUser << ':' << password << '\n';
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    return file.string();
  }

  // Every shipped migration, in order, as an administrator runs them by hand.
  void Migrate() {
    // Sorting by path makes the order follow the file names. The count check fails when a
    // migration file is added without raising PgConnection::KnownSchemaVersion. -1 runs each file
    // as one transaction.
    std::vector<fs::path> files;
    for (const auto &entry : fs::directory_iterator(SqlFile("migrations"))) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), static_cast<size_t>(PgConnection::KnownSchemaVersion()));
    for (const fs::path &file : files) ASSERT_EQ(Psql(db_, "-1 -f " + Quote(file.string())), 0) << file;
  }

  // The status subcommand of the QM_PG_CTL command exits nonzero when the server is down; only
  // then is start run.
  static void EnsureServerRunning() {
    if (Shell(std::string(Env("QM_PG_CTL")) + " status >/dev/null 2>&1") != 0)
      Shell(std::string(Env("QM_PG_CTL")) + " start >/dev/null 2>&1");
  }
  // Immediate mode drops every connection at once, so a batch in flight never gets its COMMIT
  // answered.
  static void StopServer() {
    ASSERT_EQ(Shell(std::string(Env("QM_PG_CTL")) + " stop -m immediate >/dev/null 2>&1"), 0);
  }

  // The cluster as the other tests expect it: TLS on (the admin connection asks for it).
  void RestoreTls() {
    // The admin string asks for sslmode=require, which fails while ssl is off, so this connection
    // relaxes it to prefer. RESET removes the ALTER SYSTEM setting and the reload applies it.
    std::string admin = Admin("postgres");
    admin.replace(admin.find("sslmode=require"), 15, "sslmode=prefer");
    EXPECT_EQ(Shell("psql -X -q -c 'ALTER SYSTEM RESET ssl' -c 'SELECT pg_reload_conf()' " + Quote(admin) +
                    " >/dev/null"),
              0);
    WaitForSsl("on");
    // Cleared so TearDown does not restore TLS a second time.
    sslOff_ = false;
  }

  // The reload is asynchronous: waits until a new session sees `value`.
  static void WaitForSsl(const std::string &value) {
    // Polls at most 200 times, 50 ms apart, about 10 s. When the value never shows, it simply
    // returns and the caller goes on. Each poll uses a new psql session, because the setting seen
    // is that of the session.
    std::string admin = Admin("postgres");
    admin.replace(admin.find("sslmode=require"), 15, "sslmode=prefer");
    const std::string out = fs::temp_directory_path() / ("qm738-ssl-" + std::to_string(getpid()));
    for (int i = 0; i < 200; ++i) {
      Shell("psql -X -Atq -c 'SHOW ssl' " + Quote(admin) + " >" + out + " 2>/dev/null");
      std::string v;
      // Skips leading whitespace and takes the first line, the bare value printed by -Atq.
      std::getline(std::ifstream(out) >> std::ws, v);
      if (v == value) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    fs::remove(out);
  }

  // A connection as the schema's owner (the role that may migrate); nullptr, with a failure, when refused.
  std::unique_ptr<PgConnection> ConnectAsOwner() {
    // Same host, port and database as the bench, but the admin user and the admin's pgpass; it
    // reports a test failure itself when refused.
    PgSettings admin = settings_;
    admin.user = Env("QM_PG_ADMIN_USER");
    admin.passFile = Env("QM_PG_PASSFILE");
    std::string error;
    auto owner = PgConnection::Connect(admin, error);
    if (!owner) ADD_FAILURE() << error;
    return owner;
  }
  int64_t ServerCount(const std::string &where = "true") {
    // The `where` text is pasted into the SQL as is. If psql returns error text, atoll reads 0.
    return std::atoll(PsqlValue(db_, "SELECT count(*) FROM qm738.reads WHERE " + where).c_str());
  }

  // Waits (up to a minute, as a failure and not a measure) for the sender to report `kind`.
  static bool WaitFor(ReadsSender &sender, SyncStatus::Kind kind) {
    // 600 polls of 100 ms give the one-minute limit.
    for (int i = 0; i < 600; ++i) {
      if (sender.Status().kind == kind) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // Set before ssl is switched off, so TearDown restores TLS even when an assertion ends the test
  // in between.
  bool sslOff_ = false;
  fs::path dir_;
  std::string db_;
  PgSettings settings_;
};

// After all migrations, a bench role can insert reads and prints and read them back, but every
// UPDATE, DELETE or TRUNCATE on reads, prints and schema_version is refused, and the counts stay 2
// and 1.
TEST_F(LineMode, ShippedSqlLetsBenchesInsertAndReadButNeverChangeReads) {
  Migrate();
  std::string error;
  auto bench = PgConnection::Connect(settings_, error);
  ASSERT_TRUE(bench) << error;
  EXPECT_EQ(bench->CheckSchema().kind, SchemaState::kCurrent);
  std::vector<StoredRead> rows = {Row("B1", 1), Row("B1", 2)};
  rows[1].vid = -1;  // unknown values go as NULL
  rows[1].rawRecord.clear();
  size_t added = 0;
  ASSERT_TRUE(bench->InsertBatch(rows, &added)) << bench->LastError();
  EXPECT_EQ(added, 2u);
  // Row 0 (i=1): a record of 1280 bytes, byte 1 equal to i, and vid 1452.
  EXPECT_EQ(PsqlValue(db_,
                      "SELECT octet_length(raw_record), get_byte(raw_record, 1), vid FROM qm738.reads "
                      "WHERE id = '" +
                          rows[0].id + "'"),
            "1280|1|1452");
  // Row 1: the cleared record and vid -1 are both stored as NULL. The time is the base plus 2 s,
  // and the offset is 480.
  EXPECT_EQ(PsqlValue(db_,
                      "SELECT raw_record IS NULL, vid IS NULL, read_at = '2024-04-24 23:06:42+00', "
                      "utc_offset_minutes FROM qm738.reads WHERE id = '" +
                          rows[1].id + "'"),
            "t|t|t|480");
  const std::vector<PrintEvent> prints = {{rows[0].id, 5000, "B1"}};
  ASSERT_TRUE(bench->InsertPrints(prints)) << bench->LastError();
  for (const char *sql :
       {"UPDATE qm738.reads SET bench = 'X'", "DELETE FROM qm738.reads", "TRUNCATE qm738.reads",
        "UPDATE qm738.schema_version SET version = 9", "UPDATE qm738.prints SET bench = 'X'",
        "DELETE FROM qm738.prints", "TRUNCATE qm738.prints"}) {
    EXPECT_FALSE(bench->Exec(sql)) << sql;
    // "permission denied" is PostgreSQL's wording, so a refusal by the server's grants is told
    // apart from other failures.
    EXPECT_NE(bench->LastError().find("permission denied"), std::string::npos) << bench->LastError();
  }
  EXPECT_EQ(ServerCount(), 2);
  EXPECT_EQ(PsqlValue(db_, "SELECT count(*) FROM qm738.prints"), "1");
}

// A label printed after its read reached the server: the read there never changes, the print
// arrives as an event of its own, once, also when the bench's mark of it was lost; whoever reads
// the server sees the read printed.
TEST_F(LineMode, APrintAfterTheReadWasSentReachesTheServerOnce) {
  Migrate();
  const std::string path = (dir_ / "reads.db").string();
  std::string error;
  // The bench's real local SQLite database with its queue, in dir_.
  auto queue = ReadsDatabaseQueue::Open(path, error);
  ASSERT_TRUE(queue) << error;
  ReadsDatabase &local = queue->Database();
  const std::vector<StoredRead> rows = {Row("B1", 1), Row("B1", 2)};
  ASSERT_TRUE(local.InsertMany(rows));
  auto server = PgConnection::Connect(settings_, error);
  ASSERT_TRUE(server) << error;
  ASSERT_TRUE(SyncAll(*server, *queue, 100).ok);
  auto printedOnServer = [&](const StoredRead &r) {
    return PsqlValue(db_,
                     "SELECT printed, (extract(epoch FROM printed_at) * 1000)::bigint, print_count "
                     "FROM qm738.reads_printed WHERE id = '" +
                         r.id + "'");
  };
  // reads_printed shows printed false, printed_at empty and a count of 0 before any print.
  EXPECT_EQ(printedOnServer(rows[0]), "f||0");

  // Both reads are already on the server, so the one unsent item is the print.
  ASSERT_TRUE(local.MarkPrinted(rows[0].id, 1'714'000'100'000));
  EXPECT_EQ(queue->UnsentCount(), 1);
  SyncOutcome out = SyncAll(*server, *queue, 100);
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(out.sent, 0u);
  EXPECT_EQ(out.printsSent, 1u);
  EXPECT_EQ(printedOnServer(rows[0]), "t|1714000100000|1");
  // The read's own printed column stays false: the print travels as a separate event and is only
  // seen through reads_printed.
  EXPECT_EQ(PsqlValue(db_, "SELECT printed FROM qm738.reads WHERE id = '" + rows[0].id + "'"), "f");
  EXPECT_EQ(queue->UnsentCount(), 0);

  // Printed again; the server takes the print, but the bench's mark of it is lost: sent again,
  // kept once.
  ASSERT_TRUE(local.MarkPrinted(rows[0].id, 1'714'000'200'000));
  // The lossy queue gets a copy of the local unsent print, and its first mark fails. The first
  // SyncAll fails after the server took the print. The second sends it again and marks it. Then
  // the real queue, which never marked it, sends it a third time. The count of 2 shows the three
  // deliveries of the second print were kept once.
  auto store = std::make_shared<MemoryStore>();
  store->prints = *local.UnsentPrints(10);
  store->failMarkPrintsSent = 1;
  MemoryQueue lossy(store);
  EXPECT_FALSE(SyncAll(*server, lossy, 100).ok);
  ASSERT_TRUE(SyncAll(*server, lossy, 100).ok);
  ASSERT_TRUE(SyncAll(*server, *queue, 100).ok);
  EXPECT_EQ(printedOnServer(rows[0]), "t|1714000200000|2");
  EXPECT_EQ(printedOnServer(rows[1]), "f||0");
}

// On an empty database the schema is missing, and only the owner can create it. A second Migrate
// reports the known version as its start, meaning nothing was run. A version row of 99 makes the
// schema newer: the owner's Migrate refuses it, and the sender stops in kRefused with its read
// still pending.
TEST_F(LineMode, MigrationIsExplicitAndANewerSchemaIsRefused) {
  std::string error;
  auto bench = PgConnection::Connect(settings_, error);
  ASSERT_TRUE(bench) << error;
  EXPECT_EQ(bench->CheckSchema().kind, SchemaState::kMissing);
  EXPECT_FALSE(bench->Migrate());  // a bench may not create the tables

  auto owner = ConnectAsOwner();
  ASSERT_TRUE(owner);
  int from = -1;
  ASSERT_TRUE(owner->Migrate(&from)) << owner->LastError();
  // `from` reports the version found before migrating; 0 for a database without the schema.
  EXPECT_EQ(from, 0);
  ASSERT_TRUE(owner->Migrate(&from)) << owner->LastError();  // again: nothing to do
  EXPECT_EQ(from, PgConnection::KnownSchemaVersion());
  EXPECT_EQ(PsqlValue(db_, "SELECT tableowner FROM pg_tables WHERE tablename = 'reads'"), "qm738_owner");
  EXPECT_EQ(bench->CheckSchema().kind, SchemaState::kCurrent);

  // Inserted as the superuser, beside the existing version rows; CheckSchema then reports 99.
  ASSERT_EQ(Psql(db_, "-c " + Quote("INSERT INTO qm738.schema_version (version) VALUES (99)")), 0);
  const SchemaState newer = bench->CheckSchema();
  EXPECT_EQ(newer.kind, SchemaState::kNewer);
  EXPECT_EQ(newer.serverVersion, 99);
  EXPECT_NE(newer.message.find("比本程序认识的版本"), std::string::npos) << newer.message;
  EXPECT_FALSE(owner->Migrate());

  auto store = std::make_shared<MemoryStore>();
  store->rows = {Row("B1", 1)};
  // The factory builds a MemoryQueue over `store`, so the test can still see the one unsent read
  // after the sender stops.
  ReadsSender sender(settings_, [&] { return std::make_unique<MemoryQueue>(store); });
  sender.Start();
  ASSERT_TRUE(WaitFor(sender, SyncStatus::kRefused));
  sender.Stop();
  EXPECT_NE(sender.Status().Text().find("请升级本程序"), std::string::npos) << sender.Status().Text();
  EXPECT_NE(sender.Status().Text().find("待上传 1 条"), std::string::npos) << sender.Status().Text();
  EXPECT_EQ(ServerCount(), 0);
}

// A server of the first schema (reads without prints) is left for the explicit migration, which
// brings it to the current one keeping its reads.
TEST_F(LineMode, AnOlderSchemaIsMigratedOnlyByTheExplicitCommand) {
  // Only the first migration, the one before prints, as if the server were never upgraded.
  ASSERT_EQ(Psql(db_, "-1 -f " + Quote(SqlFile("migrations/001_reads.sql"))), 0);
  std::string error;
  auto bench = PgConnection::Connect(settings_, error);
  ASSERT_TRUE(bench) << error;
  // Reads can still be inserted into the older schema; prints, whose table is not there, are
  // refused.
  ASSERT_TRUE(bench->InsertBatch(std::vector<StoredRead>{Row("B1", 1)}));
  const SchemaState older = bench->CheckSchema();
  EXPECT_EQ(older.kind, SchemaState::kOlder);
  EXPECT_NE(older.message.find("qm738-tool db migrate"), std::string::npos) << older.message;
  EXPECT_FALSE(bench->InsertPrints(std::vector<PrintEvent>{{Row("B1", 1).id, 1, "B1"}}));

  auto owner = ConnectAsOwner();
  ASSERT_TRUE(owner);
  int from = -1;
  ASSERT_TRUE(owner->Migrate(&from)) << owner->LastError();
  // Migrating starts from version 1 and keeps the read inserted under the old schema.
  EXPECT_EQ(from, 1);
  EXPECT_EQ(bench->CheckSchema().kind, SchemaState::kCurrent);
  EXPECT_EQ(ServerCount(), 1);
  EXPECT_EQ(PsqlValue(db_, "SELECT max(version) FROM qm738.schema_version"),
            std::to_string(PgConnection::KnownSchemaVersion()));
}

TEST_F(LineMode, ConnectionFailuresSayWhy) {
  Migrate();
  struct Case {
    const char *name;
    std::function<void(PgSettings &)> change;
    const char *says;
  };
  // Each case changes one setting. The error must carry the common prefix and the case's own
  // phrase, and must never echo the password from the pgpass file.
  const std::string wrong = PassFile("not-the-password");
  const std::string empty = (dir_ / "empty-pgpass").string();
  // An empty password file, also mode 0600, so it is read and simply has no entry for the bench
  // user. It doubles as a CA file holding no certificate.
  std::ofstream(empty).close();
  fs::permissions(empty, fs::perms::owner_read | fs::perms::owner_write);
  const Case cases[] = {
      {"wrong password", [&](PgSettings &s) { s.passFile = wrong; }, "密码不对"},
      {"no password", [&](PgSettings &s) { s.passFile = empty; }, "没有用户 qm738_test_bench 的密码"},
      {"nobody listening",
       [](PgSettings &s) {
         s.port = 1;  // a privileged port nothing listens on here
       },
       "拒绝连接"},
      {"wrong certificate authority", [&](PgSettings &s) { s.sslRootCert = empty; }, "证书"},
      {"no such database", [](PgSettings &s) { s.database = "qm738_none"; }, "没有这个数据库"},
      {"bad TLS mode", [](PgSettings &s) { s.sslMode = "sometimes"; }, "无效"},
  };
  for (const Case &c : cases) {
    PgSettings s = settings_;
    c.change(s);
    std::string error;
    EXPECT_FALSE(PgConnection::Connect(s, error)) << c.name;
    EXPECT_NE(error.find("数据库无法连接："), std::string::npos) << c.name << ": " << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(error.find("not-the-password"), std::string::npos) << c.name;
  }
}

TEST_F(LineMode, TlsRequiredButNotOfferedIsRefused) {
  Migrate();
  sslOff_ = true;
  // ALTER SYSTEM plus a reload switches TLS off for new sessions; WaitForSsl covers the delay
  // before it takes effect.
  ASSERT_EQ(Psql("postgres", "-c 'ALTER SYSTEM SET ssl = off' -c 'SELECT pg_reload_conf()'"), 0);
  WaitForSsl("off");
  // Both modes demand encryption, so each must fail with the "server offers no encryption" message
  // rather than fall back.
  for (const char *mode : {"require", "verify-full"}) {
    PgSettings s = settings_;
    s.sslMode = mode;
    std::string error;
    EXPECT_FALSE(PgConnection::Connect(s, error)) << mode;
    EXPECT_NE(error.find("不提供加密连接"), std::string::npos) << error;
  }
  PgSettings plain = settings_;
  plain.sslMode = "prefer";
  std::string error;
  // prefer falls back to an unencrypted connection when TLS is off.
  EXPECT_TRUE(PgConnection::Connect(plain, error)) << error;
  // Restored here, so the default verify-full settings can be shown to connect again.
  RestoreTls();
  EXPECT_TRUE(PgConnection::Connect(settings_, error)) << error;
}

TEST_F(LineMode, EveryReadArrivesOnceWhenTheServerStopsDuringABatchOrTheMarkIsLost) {
  Migrate();
  auto store = std::make_shared<MemoryStore>();
  // 1200 reads with a batch size of 300 make four batches. Short retry delays keep the outage and
  // the recovery quick.
  for (int i = 0; i < 1200; ++i) store->rows.push_back(Row("B1", i));
  store->failMarkSent = 1;  // the first batch is on the server but not marked: sent again
  ReadsSender::Options options;
  options.batchSize = 300;
  options.firstRetryMs = 50;
  options.maxRetryMs = 200;
  ReadsSender sender(
      settings_, [&] { return std::make_unique<MemoryQueue>(store); }, options);
  std::atomic<int> commits{0};
  std::atomic<bool> stopped{false};
  // The hook runs before each COMMIT. On the third, the server is stopped at once, so that batch's
  // COMMIT never completes. exchange stops the server only once even if the count passes 3 again.
  sender.SetBeforeCommit([&] {
    if (++commits == 3 && !stopped.exchange(true)) StopServer();
  });
  std::vector<std::string> texts;
  std::mutex textsMutex;
  sender.SetStatusCallback([&](const SyncStatus &s) {
    std::lock_guard lock(textsMutex);
    texts.push_back(s.Text());
  });
  sender.Start();
  // The sender reports the outage while reads are still pending. After a restart, Wake makes it
  // retry without waiting out its delay.
  ASSERT_TRUE(WaitFor(sender, SyncStatus::kUnreachable));
  const SyncStatus down = sender.Status();
  EXPECT_NE(down.Text().find("数据库无法连接："), std::string::npos) << down.Text();
  EXPECT_GT(down.pending, 0);
  EnsureServerRunning();
  sender.Wake();
  ASSERT_TRUE(WaitFor(sender, SyncStatus::kSynced)) << sender.Status().Text();
  sender.Stop();
  EXPECT_EQ(sender.Status().Text(), "数据库：已同步");
  // Every read is marked once and is on the server once, despite the resent first batch and the
  // interrupted third COMMIT.
  EXPECT_EQ(store->sent.size(), 1200u);
  EXPECT_EQ(ServerCount(), 1200);
  EXPECT_EQ(PsqlValue(db_, "SELECT count(DISTINCT id) FROM qm738.reads"), "1200");
  std::lock_guard lock(textsMutex);
  // At some point the status callback saw a pending-count text.
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](auto &t) { return t.starts_with("待上传"); }));
}

// Two forked processes sync at once. Each has 2000 reads of its own, whose first read shares one
// ASN, plus the same ten reads. Each child needs sent == 2010 to exit 0. The server then holds
// 2×2000 + 10 = 4010, since the shared ids are kept once.
TEST_F(LineMode, TwoBenchesSyncingAtOnceWithTheSameAsn) {
  Migrate();
  // Each bench reads the same accessory; both also carry ten reads the other sends too (a shared
  // import), sent concurrently.
  std::vector<StoredRead> shared;
  // Built once before forking, so both children carry identical ids.
  for (int i = 0; i < 10; ++i) shared.push_back(Row("B0", 5000 + i));
  std::vector<pid_t> children;
  for (const char *bench : {"BENCH-1", "BENCH-2"}) {
    auto store = std::make_shared<MemoryStore>();
    for (int i = 0; i < 2000; ++i) store->rows.push_back(Row(bench, i, i == 0 ? "SAME-ASN" : std::string()));
    store->rows.insert(store->rows.end(), shared.begin(), shared.end());
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::string error;
      auto server = PgConnection::Connect(settings_, error);
      // Children end with _exit, so gtest's state and atexit handlers inherited from the parent do
      // not run in them.
      if (!server) _exit(2);
      MemoryQueue queue(store);
      const SyncOutcome out = SyncAll(*server, queue, 100);
      _exit(out.ok && out.sent == 2010 ? 0 : 3);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  EXPECT_EQ(ServerCount(), 4010);
  EXPECT_EQ(ServerCount("asn = 'SAME-ASN'"), 2);

  std::string error;
  auto server = PgConnection::Connect(settings_, error);
  ASSERT_TRUE(server) << error;
  // A new read with a fresh id at the same time as both stored i=0 reads. The idSn passed differs
  // from the stored one in its last byte, so the chip counts as different. BENCH-2's read makes it
  // another bench, and the same time makes it the same day.
  StoredRead now = Row("BENCH-1", 0, "SAME-ASN");
  auto seen = server->LookUp("SAME-ASN", "12 34 56 78 9A BD ", "BENCH-1", now.utcMs, 480, now.id, 2000);
  ASSERT_TRUE(seen) << server->LastError();
  EXPECT_EQ(seen->count, 2);
  EXPECT_TRUE(seen->onAnotherBench);
  EXPECT_FALSE(seen->onAnotherDay);
  EXPECT_TRUE(seen->differentChip);
  EXPECT_EQ(seen->otherIdSn, "12 34 56 78 9A BC ");
  EXPECT_EQ(seen->firstUtcMs, now.utcMs);
  EXPECT_EQ(seen->lastUtcOffsetMinutes, 480);
}

TEST_F(LineMode, SharedLookUpAnswersOrTimesOutWithoutWaitingForTheServer) {
  Migrate();
  std::string error;
  auto server = PgConnection::Connect(settings_, error);
  ASSERT_TRUE(server) << error;
  StoredRead earlier = Row("BENCH-2", 0, "ASN-LOOK");
  // 86,400,000 ms is one day.
  earlier.utcMs -= 86'400'000;  // the day before
  ASSERT_TRUE(server->InsertBatch(std::vector<StoredRead>{earlier}));

  // Shared through a shared_ptr, so a callback arriving after the 60 s wait gave up still writes
  // into live memory.
  struct Answer {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::optional<SeenBefore> seen;
    std::string error;
  };
  auto ask = [&](SharedLookUp &lookUp, const std::string &asn) {
    auto a = std::make_shared<Answer>();
    // The look-up's time is one day after `earlier`, so the stored read counts as on another day,
    // on BENCH-2, with the same idSn.
    lookUp.Ask({asn, "12 34 56 78 9A BC ", "BENCH-1", "", earlier.utcMs + 86'400'000, 480},
               [a](const std::optional<SeenBefore> &seen, const std::string &error) {
                 std::lock_guard lock(a->m);
                 a->done = true;
                 a->seen = seen;
                 a->error = error;
                 a->cv.notify_all();
               });
    std::unique_lock lock(a->m);
    EXPECT_TRUE(a->cv.wait_for(lock, std::chrono::seconds(60), [&] { return a->done; }));
    return a;
  };
  SharedLookUp lookUp(settings_, 1500);
  auto found = ask(lookUp, "ASN-LOOK");
  ASSERT_TRUE(found->seen) << found->error;
  EXPECT_EQ(found->seen->count, 1);
  EXPECT_TRUE(found->seen->onAnotherDay);
  EXPECT_TRUE(found->seen->onAnotherBench);
  EXPECT_FALSE(found->seen->differentChip);
  EXPECT_EQ(found->seen->lastBench, "BENCH-2");
  // An ASN never read answers with a count of 0, not with an error.
  EXPECT_EQ(ask(lookUp, "NEVER-READ")->seen->count, 0);

  // The table is locked by another session: the look-up cannot finish, and the answer is a
  // time-out, not a wait.
  const pid_t locker = fork();
  ASSERT_GE(locker, 0);
  if (locker == 0) {
    execlp("psql", "psql", "-X", "-q", "-c", "BEGIN; LOCK TABLE qm738.reads; SELECT pg_sleep(20);",
           Admin(db_).c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 100 && PsqlValue(db_,
                                       "SELECT count(*) FROM pg_locks WHERE mode = 'AccessExclusiveLock' "
                                       "AND relation = 'qm738.reads'::regclass") != "1";
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto late = ask(lookUp, "ASN-LOOK");
  EXPECT_FALSE(late->seen);
  EXPECT_NE(late->error.find("超时"), std::string::npos) << late->error;
  // Killing the psql client can leave its backend sleeping, so the backend is ended too, which
  // releases the lock.
  kill(locker, SIGTERM);
  waitpid(locker, nullptr, 0);
  Psql("postgres", "-c " + Quote("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" +
                                 db_ + "' AND query LIKE '%pg_sleep%'"));

  PgSettings nowhere = settings_;
  // Nothing listens on port 1, so the look-up answers with a connection error.
  nowhere.port = 1;
  SharedLookUp unreachable(nowhere, 1500);
  auto refused = ask(unreachable, "ASN-LOOK");
  EXPECT_FALSE(refused->seen);
  EXPECT_NE(refused->error.find("数据库无法连接"), std::string::npos) << refused->error;
}

// A server that takes connections and never answers (a machine that hangs, a half-open network):
// a socket listening on 127.0.0.1 that never accepts; the system completes the handshakes.
class SilentServer {
 public:
  // The zeroed address asks for port 0, so the kernel picks a free port, read back by getsockname.
  // The kernel completes handshakes into the backlog of 8, and accept is never called, so a client
  // connects and then waits forever for the server's first byte.
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::listen(fd_, 8);
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  // Closing the listening socket ends any handshaken connection still waiting in the backlog.
  ~SilentServer() { ::close(fd_); }
  int Port() const { return port_; }
  // Waits until a client has connected (a connection waits to be accepted).
  bool WaitForClient() {
    // On a listening socket, POLLIN means a connection is waiting to be accepted. It waits up to
    // 60 s.
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 60'000) == 1;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Stopping the sender or the look-up while a connection waits for a server that never answers
// returns without waiting for the connection's time-out (an hour here, so that a stop that
// waited for it would never finish), and the unsent reads stay in the bench's database.
TEST(LineModeStop, StoppingWhileAConnectionHangsReturnsAndKeepsTheUnsentReads) {
  SilentServer silent;
  PgSettings settings;
  settings.host = "127.0.0.1";
  settings.port = silent.Port();
  settings.user = "bench";
  // Without TLS, the client sends its startup message right after connecting and waits for an
  // answer that never comes.
  settings.sslMode = "disable";
  settings.connectTimeoutSeconds = 3600;

  const fs::path dir = fs::temp_directory_path() / ("qm738-stop-" + RandomHex(8));
  const std::string path = (dir / "reads.db").string();
  {
    std::string error;
    auto db = ReadsDatabase::Open(path, error);
    ASSERT_TRUE(db) << error;
    ASSERT_TRUE(db->InsertMany(std::vector<StoredRead>{Row("B1", 1), Row("B1", 2), Row("B1", 3)}));
  }
  {
    ReadsSender sender(settings, [&]() -> std::unique_ptr<SendQueue> {
      std::string error;
      return ReadsDatabaseQueue::Open(path, error);
    });
    sender.Start();
    ASSERT_TRUE(silent.WaitForClient());
    sender.Stop();
    // The sender never got past its first connection, so its status is still kStarting.
    EXPECT_EQ(sender.Status().kind, SyncStatus::kStarting);
  }
  std::string error;
  auto queue = ReadsDatabaseQueue::Open(path, error);
  ASSERT_TRUE(queue) << error;
  // All three reads are still unsent in the file after the stop.
  EXPECT_EQ(queue->UnsentCount(), 3);
  queue.reset();
  fs::remove_all(dir);

  SilentServer silentToo;
  settings.port = silentToo.Port();
  std::optional<std::string> answer;
  {
    // Destroying the look-up at the end of this scope, while its connection hangs, must answer the
    // pending question as cancelled rather than wait.
    SharedLookUp lookUp(settings, 3'600'000);
    lookUp.Ask({"ASN-1", "", "B1", "", 0, 0},
               [&](const std::optional<SeenBefore> &seen, const std::string &e) {
                 answer = seen ? std::string("seen") : e;
               });
    ASSERT_TRUE(silentToo.WaitForClient());
  }
  // The callback ran before the destructor returned, so `answer` is already set here.
  EXPECT_EQ(answer, "查询已取消");
}

// A child process that runs `body` and writes a number to the parent through `pipe` whenever it
// reaches a point worth being killed at.
pid_t Child(int pipe[2], const std::function<void(int out)> &body) {
  // The child closes the read end and runs `body`. _exit keeps it from returning into the test
  // runner. The parent closes the write end, so its reads see end-of-file once the child is gone.
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe[0]);
    body(pipe[1]);
    _exit(0);
  }
  close(pipe[1]);
  return pid;
}

// Reads numbers from the child until `enough` says so, kills it with SIGKILL, and returns the last
// number it wrote (also those written before it died).
uint32_t KillWhen(pid_t pid, int in, const std::function<bool(uint32_t)> &enough) {
  // Each message is one uint32_t. After SIGKILL and waitpid, the pipe is drained, so numbers
  // written just before death still count; read returns 0 then, because no write end remains open.
  uint32_t n = 0, last = 0;
  while (read(in, &n, sizeof n) == sizeof n) {
    last = n;
    if (enough(n)) break;
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  while (read(in, &n, sizeof n) == sizeof n) last = n;
  close(in);
  return last;
}

void Tell(int out, uint32_t n) {
  // A failed write ends the child with status 4.
  if (write(out, &n, sizeof n) != sizeof n) _exit(4);
}

// Marks rows sent through another queue, pausing (to be killed) before the `at`-th mark: the
// rows of that batch are on the server and not marked here.
class PausingQueue : public SendQueue {
 public:
  // at_ counts marks from 1, so 0 never pauses.
  PausingQueue(SendQueue &inner, int at, int out) : inner_(inner), at_(at), out_(out) {}
  std::optional<std::vector<StoredRead>> Unsent(size_t limit) override { return inner_.Unsent(limit); }
  std::optional<int64_t> UnsentCount() override { return inner_.UnsentCount(); }
  std::optional<std::vector<PrintEvent>> UnsentPrints(size_t limit) override {
    return inner_.UnsentPrints(limit);
  }
  bool MarkPrintsSent(std::span<const PrintEvent> prints) override { return inner_.MarkPrintsSent(prints); }
  bool MarkSent(std::span<const std::string> ids) override {
    // Tells the parent 1, then pause() waits for a signal; the parent's SIGKILL ends the process
    // there.
    if (++marks_ == at_) {
      Tell(out_, 1);
      pause();
    }
    return inner_.MarkSent(ids);
  }
  std::string Error() const override { return inner_.Error(); }

 private:
  SendQueue &inner_;
  int at_, marks_ = 0, out_;
};

TEST_F(LineMode, KilledRightAfterAReadOrInTheMiddleOfASyncLosesNothing) {
  Migrate();
  const std::string path = (dir_ / "reads.db").string();
  int fds[2];
  // A bench reading as fast as it can, killed right after a read was stored.
  ASSERT_EQ(pipe(fds), 0);
  // Each Insert returns before i+1 is told, so the last number received is a count of confirmed
  // reads. If Open fails, the child exits 2 without telling anything, and the assertion on 300
  // fails.
  pid_t pid = Child(fds, [&](int out) {
    std::string error;
    auto db = ReadsDatabase::Open(path, error);
    for (uint32_t i = 0; db; ++i) {
      if (!db->Insert(Row("BENCH-K", static_cast<int>(i)))) _exit(3);
      Tell(out, i + 1);
    }
    _exit(2);
  });
  const uint32_t stored = KillWhen(pid, fds[0], [](uint32_t n) { return n >= 300; });
  ASSERT_GE(stored, 300u);
  std::string error;
  auto local = ReadsDatabase::Open(path, error);
  ASSERT_TRUE(local) << error;
  const int64_t reads = local->Count().value_or(-1);
  // The insert under way at the kill may or may not have been written, so the database holds
  // `stored` or `stored + 1` reads.
  EXPECT_GE(reads, stored);  // every read that was confirmed; the one under way may be there too
  EXPECT_LE(reads, stored + 1);
  local.reset();

  // Syncing, killed between a batch's INSERT and its COMMIT, then between a COMMIT and the rows
  // being marked here.
  for (int variant = 0; variant < 2; ++variant) {
    ASSERT_EQ(pipe(fds), 0);
    pid = Child(fds, [&](int out) {
      std::string error;
      auto queue = ReadsDatabaseQueue::Open(path, error);
      auto server = PgConnection::Connect(settings_, error);
      if (!queue || !server) _exit(2);
      int batches = 0;
      if (variant == 0)
        server->beforeCommit = [&] {
          if (++batches == 2) {
            Tell(out, 1);
            pause();
          }
        };
      PausingQueue pausing(*queue, variant == 1 ? 2 : 0, out);
      SyncAll(*server, pausing, 50);
      _exit(3);
    });
    ASSERT_EQ(KillWhen(pid, fds[0], [](uint32_t) { return true; }), 1u) << variant;
  }

  auto queue = ReadsDatabaseQueue::Open(path, error);
  ASSERT_TRUE(queue) << error;
  // Reads remain unsent after both kills.
  EXPECT_GT(queue->UnsentCount().value_or(0), 0);
  auto server = PgConnection::Connect(settings_, error);
  ASSERT_TRUE(server) << error;
  const SyncOutcome out = SyncAll(*server, *queue, 200);
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(queue->UnsentCount(), 0);
  // After a full sync, local, server and distinct ids all equal `reads`. `added` is less than
  // `sent` because the batch committed but not marked in variant 1 was sent again and kept once.
  EXPECT_EQ(queue->Database().Count(), reads);
  EXPECT_EQ(ServerCount(), reads);
  EXPECT_EQ(PsqlValue(db_, "SELECT count(DISTINCT id) FROM qm738.reads"), std::to_string(reads));
  EXPECT_LT(out.added, out.sent);  // the batch committed before the kill came again, and was kept once
}

}  // namespace
}  // namespace qm::db

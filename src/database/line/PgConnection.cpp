/*
 * Opens a libpq connection to the shared PostgreSQL server step by step without blocking, then
 * runs the program's statements on it: the schema check, the migrations, the batched inserts of
 * reads and prints, and the look-up of earlier reads. Connect turns PgSettings into keywords,
 * polls the socket in short waits so that a cancel flag is seen, and words libpq's failures
 * through DescribeConnectFailure. Every later method reports failure through Fail, which stores a
 * message in lastError_ and returns false, so callers read LastError after a false or empty
 * result. The set of prepared batch sizes belongs to this one libpq connection and starts empty
 * with each new PgConnection.
 */
#include "database/line/PgConnection.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>

#include <cerrno>
#endif
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "database/line/PgMigrations.h"

namespace qm::db {

namespace {

// Must equal the number of names in kColumnList and the values InsertBatch pushes per row;
// InsertSql numbers the parameters by it, so changing one alone shifts every column.
constexpr int kColumns = 20;
constexpr const char *kColumnList =
    "id, read_at, utc_offset_minutes, bench, instrument_serial, asn, short_serial, id_sn, msn, vid, pid, "
    "ver, "
    "av, ic_scheme, verdict_code, verdict_text, printed, printed_at, raw_record, source";

// Strips trailing newlines and spaces, then keeps what follows the last remaining newline, which
// is the last non-empty line: "x\nFATAL: y\n" gives "FATAL: y". A null pointer gives an empty
// string.
std::string FirstLine(const char *text) {
  std::string s = text ? text : "";
  // libpq's messages may carry several lines ("connection to server ... failed: FATAL: ...").
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  const size_t nl = s.rfind('\n');
  return nl == std::string::npos ? s : s.substr(nl + 1);
}

bool Contains(const std::string &text, const char *part) {
  return text.find(part) != std::string::npos;
}

// Waits up to `ms` for `socket` to be ready for reading (or writing); true when it is, or when the
// wait itself failed (the next step of the connection then says why).
bool WaitForSocket(int socket, bool forWriting, int ms) {
#ifdef _WIN32
  WSAPOLLFD p{};
  p.fd = static_cast<SOCKET>(socket);
  p.events = forWriting ? POLLWRNORM : POLLRDNORM;
  return WSAPoll(&p, 1, ms) != 0;
#else
  pollfd p{socket, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
  int rc;
  // An interrupted poll is retried with the full `ms` again, so a signal can lengthen the wait;
  // Connect never asks for more than kCancelCheckMs.
  do {
    rc = ::poll(&p, 1, ms);
  } while (rc < 0 && errno == EINTR);
  return rc != 0;
#endif
}

// How often a connection under way looks at its cancel flag.
constexpr int kCancelCheckMs = 50;

// A result that frees itself.
struct Result {
  // Owns one PGresult and clears it when the scope ends; copying is deleted so that it is cleared
  // exactly once.
  PGresult *r;
  explicit Result(PGresult *result) : r(result) {}
  ~Result() { PQclear(r); }
  Result(const Result &) = delete;
  Result &operator=(const Result &) = delete;
  ExecStatusType Status() const { return PQresultStatus(r); }
  // Both statuses count, so the same check serves statements with rows and without.
  bool Ok() const { return Status() == PGRES_COMMAND_OK || Status() == PGRES_TUPLES_OK; }
  std::string Text(int row, int col) const { return PQgetvalue(r, row, col); }
  bool Null(int row, int col) const { return PQgetisnull(r, row, col) != 0; }
  // Parses base 10; a NULL field reads as 0, since libpq gives an empty string for it.
  int64_t Int(int row, int col) const { return std::strtoll(PQgetvalue(r, row, col), nullptr, 10); }
};

// The INSERT for `rows` rows: ($1 .. $20), ($21 .. $40), ...
std::string InsertSql(size_t rows) {
  std::string sql = "INSERT INTO qm738.reads (";
  sql += kColumnList;
  sql += ") VALUES ";
  // `n` runs on across rows, so row r's column c is parameter r × 20 + c + 1: for two rows the
  // second starts at $21::uuid and ends at $40.
  int n = 1;
  for (size_t r = 0; r < rows; ++r) {
    if (r) sql += ',';
    sql += '(';
    for (int c = 0; c < kColumns; ++c, ++n) {
      if (c) sql += ',';
      const std::string p = "$" + std::to_string(n);
      // The column index picks the cast: 0 the uuid id, 1 and 17 (read_at, printed_at) millisecond
      // counts turned into timestamptz, 16 printed as boolean, 18 raw_record as bytea; the rest go
      // untyped and take the target column's type.
      switch (c) {
        case 0:
          sql += p + "::uuid";
          break;
        case 1:
        case 17:
          // The epoch plus 1000 gives one second after it; a NULL parameter makes the whole
          // expression NULL, which is how an unset printed_at is stored.
          sql += "timestamptz 'epoch' + " + p + "::bigint * interval '1 millisecond'";
          break;
        case 16:
          sql += p + "::boolean";
          break;
        case 18:
          sql += p + "::bytea";
          break;
        default:
          sql += p;
          break;
      }
    }
    sql += ')';
  }
  // Resending a row is harmless: the stored row stays, and the command tag counts only rows
  // actually inserted, which InsertBatch reports as added.
  sql += " ON CONFLICT (id) DO NOTHING";
  return sql;
}

}  // namespace

// Exact, case-sensitive match against libpq's six modes; an empty string fails here, but Connect
// checks only non-empty modes.
bool IsValidSslMode(const std::string &mode) {
  static const char *const kModes[] = {"disable", "allow", "prefer", "require", "verify-ca", "verify-full"};
  return std::any_of(std::begin(kModes), std::end(kModes), [&](const char *m) { return mode == m; });
}

// Only non-empty fields become keywords, so libpq's defaults or the service file supply the rest.
std::vector<std::pair<std::string, std::string>> PgSettings::Keywords() const {
  std::vector<std::pair<std::string, std::string>> k;
  if (!service.empty()) k.emplace_back("service", service);
  if (!host.empty()) k.emplace_back("host", host);
  // With a service and no host, the port is left to the service file; with a host, or with
  // neither, the port is sent.
  if (!host.empty() || service.empty()) k.emplace_back("port", std::to_string(port));
  if (!database.empty()) k.emplace_back("dbname", database);
  if (!user.empty()) k.emplace_back("user", user);
  if (!sslMode.empty()) k.emplace_back("sslmode", sslMode);
  if (!sslRootCert.empty()) k.emplace_back("sslrootcert", sslRootCert);
  if (!passFile.empty()) k.emplace_back("passfile", passFile);
  // Floored at 2, the same floor as Connect's own deadline: 0 or 1 become 2.
  k.emplace_back("connect_timeout", std::to_string(std::max(connectTimeoutSeconds, 2)));
  k.emplace_back("application_name", "qm738");
  // A server that vanishes without closing the connection is noticed within about half a minute.
  k.emplace_back("keepalives", "1");
  // 10 s idle, then three probes 5 s apart: 10 + 3 × 5 = 25 s before the connection counts as
  // dead.
  k.emplace_back("keepalives_idle", "10");
  k.emplace_back("keepalives_interval", "5");
  k.emplace_back("keepalives_count", "3");
  return k;
}

// A service without a host is named alone; otherwise user@host:port/database, with "user@" left
// out when no user is set.
std::string PgSettings::Describe() const {
  if (host.empty() && !service.empty()) return "服务 " + service;
  return (user.empty() ? std::string() : user + "@") + host + ":" + std::to_string(port) + "/" + database;
}

// Searches the whole libpq message for known phrases in a fixed order and the first match picks
// the wording, so a message naming both a certificate and a time-out reads as a certificate
// problem. Anything unmatched falls back to Describe(); libpq's last line is appended in
// full-width parentheses when there is one.
std::string DescribeConnectFailure(const PgSettings &settings, const std::string &libpqMessage) {
  const std::string line = FirstLine(libpqMessage.c_str());
  std::string what;
  if (Contains(libpqMessage, "password authentication failed"))
    what = "用户 " + settings.user + " 的密码不对（密码取自 pgpass 文件）";
  else if (Contains(libpqMessage, "no password supplied"))
    what = "pgpass 文件中没有用户 " + settings.user + " 的密码";
  else if (Contains(libpqMessage, "server does not support SSL"))
    what = "服务器不提供加密连接（TLS），而设置要求加密";
  else if (Contains(libpqMessage, "certificate") || Contains(libpqMessage, "SSL error"))
    what = "服务器的证书无法验证";
  else if (Contains(libpqMessage, "Connection refused"))
    what = settings.Describe() + " 拒绝连接（服务器未运行？）";
  else if (Contains(libpqMessage, "timeout expired"))
    what = "连接 " + settings.Describe() + " 超时";
  else if (Contains(libpqMessage, "does not exist"))
    what = "服务器上没有这个数据库或用户";
  else if (Contains(libpqMessage, "no pg_hba.conf entry"))
    what = "服务器不允许这台电脑以此用户连接（pg_hba.conf）";
  else
    what = settings.Describe();
  return "数据库无法连接：" + what + (line.empty() ? std::string() : "（" + line + "）");
}

// The last migration's version, the list being in version order; 0 when no migration is carried.
int PgConnection::KnownSchemaVersion() {
  const auto all = PgMigrations();
  return all.empty() ? 0 : all.back().version;
}

std::unique_ptr<PgConnection> PgConnection::Connect(const PgSettings &settings, std::string &errorText,
                                                    const std::atomic<bool> *cancel) {
  errorText.clear();
  if (!settings.Configured()) {
    errorText = "数据库无法连接：没有设置服务器";
    return nullptr;
  }
  // An empty sslMode sends no sslmode keyword at all; any other value must be one of the six, or
  // the attempt stops here with its own message.
  if (!settings.sslMode.empty() && !IsValidSslMode(settings.sslMode)) {
    errorText = "数据库无法连接：加密方式 “" + settings.sslMode + "” 无效";
    return nullptr;
  }
  const auto keywords = settings.Keywords();
  // These arrays point into the strings of `keywords`, which outlives the call below; both end in
  // nullptr, as libpq requires.
  std::vector<const char *> keys, values;
  for (const auto &[k, v] : keywords) {
    keys.push_back(k.c_str());
    values.push_back(v.c_str());
  }
  keys.push_back(nullptr);
  values.push_back(nullptr);
  // Step by step (libpq's non-blocking connection), so that a stop is seen between the steps; the
  // time-out is kept here, libpq keeps none in this mode.
  PGconn *conn = PQconnectStartParams(keys.data(), values.data(), 0);
  // A null handle means libpq could not even allocate the connection object.
  if (!conn) {
    errorText = "数据库无法连接：内存不足";
    return nullptr;
  }
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(std::max(settings.connectTimeoutSeconds, 2));
  // A connection that failed at once skips the loop; otherwise the first step waits for the socket
  // to be writable, as libpq's non-blocking connect begins.
  PostgresPollingStatusType step =
      PQstatus(conn) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
  while (step == PGRES_POLLING_READING || step == PGRES_POLLING_WRITING) {
    if (cancel && cancel->load()) {
      errorText = "数据库无法连接：连接已取消";
      PQfinish(conn);
      return nullptr;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    if (left <= 0) {
      // Passing the literal phrase routes Connect's own deadline into DescribeConnectFailure's
      // time-out wording.
      errorText = DescribeConnectFailure(settings, "timeout expired");
      PQfinish(conn);
      return nullptr;
    }
    // Each wait is at most 50 ms, less near the deadline: with 30 ms left it waits 30, then the
    // next round finds nothing left and fails.
    const int wait = static_cast<int>(std::min<int64_t>(left, kCancelCheckMs));
    const int fd = PQsocket(conn);
    // PQconnectPoll runs only when the socket is ready or there is none yet; after a quiet wait
    // the loop returns to check cancel and the deadline. A failed wait counts as ready, so
    // PQconnectPoll reports the cause.
    if (fd < 0 || WaitForSocket(fd, step == PGRES_POLLING_WRITING, wait)) step = PQconnectPoll(conn);
  }
  // Both must agree; the loop also ends on PGRES_POLLING_FAILED, whose message comes from
  // PQerrorMessage.
  if (step != PGRES_POLLING_OK || PQstatus(conn) != CONNECTION_OK) {
    errorText = DescribeConnectFailure(settings, PQerrorMessage(conn));
    PQfinish(conn);
    return nullptr;
  }
  // The server's notices (a shutdown under way, ...) are no business of the program's stderr.
  PQsetNoticeProcessor(
      conn, [](void *, const char *) {}, nullptr);
  // From here the PgConnection owns conn and finishes it in its destructor, so the early return
  // below needs no PQfinish.
  std::unique_ptr<PgConnection> c(new PgConnection(conn));
  // Times are handed over as milliseconds since 1970; the server's zone plays no part.
  if (!c->Exec("SET TIME ZONE 'UTC'")) {
    errorText = "数据库无法连接：" + c->LastError();
    return nullptr;
  }
  return c;
}

PgConnection::~PgConnection() {
  if (conn_) PQfinish(conn_);
}

// PQstatus is read afresh on each call, so a connection found broken by a statement reports false
// from then on.
bool PgConnection::Ok() const {
  return conn_ && PQstatus(conn_) == CONNECTION_OK;
}

// Joins `what`, a full-width colon and libpq's last error line; always returns false, so callers
// can write `return Fail(...)` or `r.Ok() || Fail(...)`.
bool PgConnection::Fail(const std::string &what) {
  lastError_ = what + "：" + FirstLine(PQerrorMessage(conn_));
  return false;
}

bool PgConnection::Exec(const char *sql) {
  Result r(PQexec(conn_, sql));
  return r.Ok() || Fail("数据库出错");
}

// Starts as kError, so each failed query returns kError with Fail's message. to_regclass yields
// NULL instead of an error for a missing table. With a known version of 3: server 3 gives
// kCurrent, 4 kNewer, 2 kOlder, no table kMissing with serverVersion 0.
SchemaState PgConnection::CheckSchema() {
  SchemaState s;
  Result has(PQexec(conn_, "SELECT to_regclass('qm738.schema_version') IS NOT NULL"));
  if (!has.Ok()) {
    Fail("无法读取服务器的数据库版本");
    s.message = lastError_;
    return s;
  }
  const int known = KnownSchemaVersion();
  // Booleans come back in text form, "t" or "f".
  if (has.Text(0, 0) != "t") {
    s.kind = SchemaState::kMissing;
    s.message = "服务器上还没有读码数据表（版本 " + std::to_string(known) +
                "），需要管理员执行 qm738-tool db migrate";
    return s;
  }
  Result v(PQexec(conn_, "SELECT coalesce(max(version), 0) FROM qm738.schema_version"));
  if (!v.Ok()) {
    Fail("无法读取服务器的数据库版本");
    s.message = lastError_;
    return s;
  }
  // coalesce makes an empty version table read as 0, which counts as older than any known version
  // above 0.
  s.serverVersion = static_cast<int>(v.Int(0, 0));
  if (s.serverVersion == known) {
    s.kind = SchemaState::kCurrent;
  } else if (s.serverVersion > known) {
    s.kind = SchemaState::kNewer;
    s.message = "服务器的数据库版本 " + std::to_string(s.serverVersion) + " 比本程序认识的版本 " +
                std::to_string(known) + " 新，请升级本程序；在此之前不上传读码记录";
  } else {
    s.kind = SchemaState::kOlder;
    s.message = "服务器的数据库版本 " + std::to_string(s.serverVersion) + " 较旧（本程序为 " +
                std::to_string(known) + "），需要管理员执行 qm738-tool db migrate";
  }
  return s;
}

// Each migration runs in its own transaction under a transaction-scoped advisory lock, and the
// version is read again once the lock is held; kMissing and kOlder both go on, and only migrations
// above the server's version run.
bool PgConnection::Migrate(int *fromVersion) {
  lastError_.clear();
  const SchemaState before = CheckSchema();
  // Set before any check, so even a kError result reports 0 here.
  if (fromVersion) *fromVersion = before.serverVersion;
  if (before.kind == SchemaState::kError) return false;
  if (before.kind == SchemaState::kNewer) {
    lastError_ = before.message;
    return false;
  }
  for (const PgMigration &m : PgMigrations()) {
    // pg_advisory_xact_lock holds until COMMIT or ROLLBACK, so the BEGIN must come first for the
    // lock to cover exactly this migration.
    if (!Exec("BEGIN")) return false;
    // Two administrators migrating at once: the second waits, then finds the work done.
    Result lock(PQexec(conn_, "SELECT pg_advisory_xact_lock(738001)"));
    const SchemaState now = CheckSchema();
    if (!lock.Ok() || now.kind == SchemaState::kError) {
      Exec("ROLLBACK");
      return Fail("无法升级服务器的数据库");
    }
    if (now.serverVersion >= m.version) {
      Exec("ROLLBACK");
      continue;
    }
    Result r(PQexec(conn_, m.sql));
    if (!r.Ok()) {
      Fail("服务器的数据库升级到版本 " + std::to_string(m.version) + " 失败");
      // Saved because the ROLLBACK's own Exec overwrites lastError_ if it fails.
      const std::string message = lastError_;
      Exec("ROLLBACK");
      lastError_ = message;
      return false;
    }
    Result commit(PQexec(conn_, "COMMIT"));
    // A transaction that failed answers COMMIT with ROLLBACK, so only the tag "COMMIT" means the
    // migration is in.
    if (!commit.Ok() || std::strcmp(PQcmdStatus(commit.r), "COMMIT") != 0)
      return Fail("服务器的数据库升级到版本 " + std::to_string(m.version) + " 失败");
  }
  return true;
}

bool PgConnection::InsertBatch(std::span<const StoredRead> rows, size_t *added) {
  lastError_.clear();
  if (added) *added = 0;
  if (rows.empty()) return true;
  std::vector<std::string> text;
  // Reserved beyond the most number strings a row adds (11 of its 20 values), so push_back never
  // reallocates and the pointers kept in `values` stay valid.
  text.reserve(rows.size() * kColumns);
  std::vector<const char *> values;
  std::vector<int> lengths, formats;
  values.reserve(rows.size() * kColumns);
  // known false sends a null pointer, which libpq passes as SQL NULL.
  auto number = [&](int64_t v, bool known) {
    text.push_back(known ? std::to_string(v) : std::string());
    values.push_back(known ? text.back().c_str() : nullptr);
    lengths.push_back(0);
    formats.push_back(0);
  };
  // Points straight into the row's string, so `rows` must stay alive until the execution below; an
  // empty string goes as '' rather than NULL.
  auto str = [&](const std::string &v) {
    values.push_back(v.c_str());
    lengths.push_back(0);
    formats.push_back(0);
  };
  for (const StoredRead &row : rows) {
    str(row.id);
    // The pushes follow kColumnList's order exactly, one value per column.
    number(row.utcMs, true);
    number(row.utcOffsetMinutes, true);
    str(row.bench);
    str(row.instrumentSerial);
    str(row.asn);
    str(row.shortSerial);
    str(row.idSn);
    str(row.msn);
    // vid, pid, ver, av and ic_scheme: a negative value goes as NULL, so -1 becomes NULL and 0
    // becomes "0".
    for (int v : {row.vid, row.pid, row.ver, row.av, row.icScheme}) number(v, v >= 0);
    number(row.verdictCode, true);
    str(row.verdictText);
    text.push_back(row.printed ? "true" : "false");
    values.push_back(text.back().c_str());
    lengths.push_back(0);
    formats.push_back(0);
    // 0 sends NULL, which InsertSql's expression stores as a NULL printed_at.
    number(row.printedUtcMs, row.printedUtcMs != 0);
    // The record goes as binary: no escaping, no doubling of its size.
    values.push_back(row.rawRecord.empty() ? nullptr : reinterpret_cast<const char *>(row.rawRecord.data()));
    lengths.push_back(static_cast<int>(row.rawRecord.size()));
    // Format 1 with an explicit length is binary; an empty record goes as NULL.
    formats.push_back(1);
    number(static_cast<int>(row.source), true);
  }
  // The statement of a whole batch is prepared once per connection and size: parsing and planning
  // ten thousand parameters again for every batch would cost more than the insert.
  const std::string name = "qm738_insert_" + std::to_string(rows.size());
  // Sizes are recorded only for this connection; with 500 rows the statement is named
  // qm738_insert_500 and prepared once.
  if (!prepared_.contains(rows.size())) {
    // No parameter types are given; the server infers them from the casts and target columns.
    Result p(PQprepare(conn_, name.c_str(), InsertSql(rows.size()).c_str(), 0, nullptr));
    if (!p.Ok()) return Fail("上传读码记录失败");
    prepared_.insert(rows.size());
  }
  // The explicit transaction lets beforeCommit run between the INSERT and the COMMIT.
  if (!Exec("BEGIN")) return false;
  Result r(PQexecPrepared(conn_, name.c_str(), static_cast<int>(values.size()), values.data(), lengths.data(),
                          formats.data(), 0));
  if (!r.Ok()) {
    Fail("上传读码记录失败");
    const std::string message = lastError_;
    // ROLLBACK only on a live connection, and the saved message survives the ROLLBACK's own
    // failure.
    if (Ok()) Exec("ROLLBACK");
    lastError_ = message;
    return false;
  }
  if (beforeCommit) beforeCommit();
  Result commit(PQexec(conn_, "COMMIT"));
  // A transaction that failed answers COMMIT with ROLLBACK: only "COMMIT" means the rows are there.
  if (!commit.Ok() || std::strcmp(PQcmdStatus(commit.r), "COMMIT") != 0) return Fail("上传读码记录失败");
  // Taken from the INSERT's result: 500 rows sent with 20 already on the server give 480.
  if (added) *added = static_cast<size_t>(std::strtoull(PQcmdTuples(r.r), nullptr, 10));
  return true;
}

bool PgConnection::InsertPrints(std::span<const PrintEvent> prints, size_t *added) {
  lastError_.clear();
  if (added) *added = 0;
  if (prints.empty()) return true;
  // ($1::uuid, epoch + $2 ms, $3), ($4 ...): one statement is one transaction of its own.
  std::string sql = "INSERT INTO qm738.prints (read_id, printed_at, bench) VALUES ";
  std::vector<std::string> times;
  std::vector<const char *> values;
  // Reserved for exactly one string per print, so the pointers into `times` stay valid.
  times.reserve(prints.size());
  values.reserve(prints.size() * 3);
  int n = 1;
  for (const PrintEvent &p : prints) {
    if (n > 1) sql += ',';
    sql += "($" + std::to_string(n) + "::uuid, timestamptz 'epoch' + $" + std::to_string(n + 1) +
           "::bigint * interval '1 millisecond', $" + std::to_string(n + 2) + ")";
    n += 3;
    times.push_back(std::to_string(p.utcMs));
    values.push_back(p.readId.c_str());
    values.push_back(times.back().c_str());
    values.push_back(p.bench.c_str());
  }
  // The same print sent twice is kept once.
  sql += " ON CONFLICT (read_id, printed_at) DO NOTHING";
  Result r(PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                        nullptr, 0));
  if (!r.Ok()) return Fail("上传打印记录失败");
  if (added) *added = static_cast<size_t>(std::strtoull(PQcmdTuples(r.r), nullptr, 10));
  return true;
}

std::optional<SeenBefore> PgConnection::LookUp(const std::string &asn, const std::string &idSn,
                                               const std::string &bench, int64_t utcMs,
                                               int32_t utcOffsetMinutes, const std::string &excludeId,
                                               int timeoutMs) {
  lastError_.clear();
  // set_config with false sets the session value, so it stays for later statements on this
  // connection; at least 1 ms, since 0 turns the timeout off.
  const std::string timeout = std::to_string(std::max(timeoutMs, 1));
  {
    const char *v[] = {timeout.c_str()};
    Result r(PQexecParams(conn_, "SELECT set_config('statement_timeout', $1, false)", 1, nullptr, v, nullptr,
                          nullptr, 0));
    if (!r.Ok()) {
      Fail("查询服务器失败");
      return std::nullopt;
    }
  }
  constexpr int64_t kMsPerDay = 86'400'000;
  const int64_t local = utcMs + int64_t{utcOffsetMinutes} * 60'000;
  // Floor division toward minus infinity, matching the server's floor(): local 86,400,000 gives
  // day 1, local -1 gives day -1, not 0.
  const int64_t day = local >= 0 ? local / kMsPerDay : -((-local + kMsPerDay - 1) / kMsPerDay);
  const std::string dayText = std::to_string(day);
  // e holds the other reads of the asn; a counts them and asks for another bench, another local
  // day, and the smallest differing id_sn when both sides are non-empty; f and l are the first and
  // last by read_at. The LEFT JOINs keep one row even when e is empty.
  const char *sql =
      "WITH e AS (SELECT read_at, utc_offset_minutes, bench, id_sn FROM qm738.reads"
      "           WHERE asn = $1 AND id::text <> $2),"
      " a AS (SELECT count(*) AS n, coalesce(bool_or(bench <> $3), false) AS other_bench,"
      "        coalesce(bool_or(floor((extract(epoch FROM read_at) * 1000 + utc_offset_minutes * 60000)"
      "                               / 86400000) <> $4::bigint), false) AS other_day,"
      "        min(id_sn) FILTER (WHERE $5 <> '' AND id_sn <> '' AND id_sn <> $5) AS other_chip FROM e),"
      " f AS (SELECT * FROM e ORDER BY read_at ASC LIMIT 1),"
      " l AS (SELECT * FROM e ORDER BY read_at DESC LIMIT 1)"
      " SELECT a.n, a.other_bench, a.other_day, a.other_chip,"
      "  (extract(epoch FROM f.read_at) * 1000)::bigint, f.utc_offset_minutes, f.bench,"
      "  (extract(epoch FROM l.read_at) * 1000)::bigint, l.utc_offset_minutes, l.bench"
      " FROM a LEFT JOIN f ON true LEFT JOIN l ON true";
  const char *v[] = {asn.c_str(), excludeId.c_str(), bench.c_str(), dayText.c_str(), idSn.c_str()};
  Result r(PQexecParams(conn_, sql, 5, nullptr, v, nullptr, nullptr, 0));
  // The aggregate always yields one row, so any other count counts as a failure; the server's
  // timeout is told apart by libpq's error text.
  if (!r.Ok() || PQntuples(r.r) != 1) {
    Fail(Contains(PQerrorMessage(conn_), "statement timeout") ? "查询服务器超时" : "查询服务器失败");
    return std::nullopt;
  }
  SeenBefore s;
  s.asn = asn;
  s.count = r.Int(0, 0);
  // With no earlier reads the f and l columns are NULL, so the fields keep their defaults.
  if (s.count > 0) {
    s.onAnotherBench = r.Text(0, 1) == "t";
    s.onAnotherDay = r.Text(0, 2) == "t";
    s.differentChip = !r.Null(0, 3);
    if (s.differentChip) s.otherIdSn = r.Text(0, 3);
    s.firstUtcMs = r.Int(0, 4);
    s.firstUtcOffsetMinutes = static_cast<int32_t>(r.Int(0, 5));
    s.firstBench = r.Text(0, 6);
    s.lastUtcMs = r.Int(0, 7);
    s.lastUtcOffsetMinutes = static_cast<int32_t>(r.Int(0, 8));
    s.lastBench = r.Text(0, 9);
  }
  return s;
}

}  // namespace qm::db

#pragma once
// A connection to the line's shared PostgreSQL server (libpq), and what the program asks of it:
// the schema version, the migrations, a batch of reads inserted exactly once, and the earlier
// reads of a serial number.
//
// The password never passes through the program: libpq takes it from PostgreSQL's own password
// file (~/.pgpass, PGPASSFILE, or the file named in the settings) or from a service file. The
// connection is opened from separate keywords (PQconnectdbParams without expanding a connection
// string), so no setting can smuggle a password or another option in. Every value in a statement
// is a parameter (PQexecParams). Error texts are UTF-8 Chinese for the status bar and the log.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "database/StoredRead.h"

struct pg_conn;

namespace qm::db {

// Where the shared server is. No password: see above.
struct PgSettings {
  std::string host;  // name, address, or a Unix socket folder (starting with '/')
  int port = 5432;
  std::string database = "qm738";
  std::string user;
  // disable, allow, prefer, require, verify-ca, verify-full (as libpq's sslmode).
  std::string sslMode = "prefer";
  std::string sslRootCert;  // CA certificate for verify-ca / verify-full; empty: libpq's default
  std::string passFile;     // a pgpass file other than libpq's default; empty: the default
  std::string service;      // a service of pg_service.conf instead of the fields above
  int connectTimeoutSeconds = 5;

  bool Configured() const { return !host.empty() || !service.empty(); }
  // The libpq keywords and values (for PQconnectdbParams), in order.
  std::vector<std::pair<std::string, std::string>> Keywords() const;
  // "user@host:port/database" for messages; never anything secret.
  std::string Describe() const;
};

// The sslmode values the settings accept.
bool IsValidSslMode(const std::string &mode);

// What the server's schema is, compared with what this program knows.
struct SchemaState {
  enum Kind { kCurrent, kOlder, kNewer, kMissing, kError } kind = kError;
  int serverVersion = 0;  // 0 when missing
  std::string message;    // UTF-8, for the user; empty when kCurrent
};

class PgConnection {
 public:
  // The schema version this program writes and reads (the highest migration it carries).
  static int KnownSchemaVersion();

  // Opens a connection; nullptr with a message ("数据库无法连接：…") when it cannot. The connection
  // is made without blocking, so a thread being stopped gives up at once: `cancel` (optional) is
  // looked at every few tens of milliseconds until the server answered or
  // settings.connectTimeoutSeconds passed. (Only the host name's look-up, made by libpq when the
  // attempt starts, cannot be broken off.)
  static std::unique_ptr<PgConnection> Connect(const PgSettings &settings, std::string &errorText,
                                               const std::atomic<bool> *cancel = nullptr);
  ~PgConnection();
  PgConnection(const PgConnection &) = delete;
  PgConnection &operator=(const PgConnection &) = delete;

  // False once the connection is broken (the server went away, the network dropped).
  bool Ok() const;
  const std::string &LastError() const { return lastError_; }

  SchemaState CheckSchema();
  // Brings an older (or empty) database to the known version, each migration in a transaction of
  // its own. Refuses a newer one. Needs a member of qm738_owner.
  bool Migrate(int *fromVersion = nullptr);

  // Inserts the rows in one transaction; a row whose id is on the server already is left as it
  // is. True only once COMMIT succeeded; `added` counts the rows that were new on the server.
  bool InsertBatch(std::span<const StoredRead> rows, size_t *added = nullptr);
  // Adds the prints in one statement; a print already there (same read, same moment) is left as
  // it is. `added` counts the prints that were new on the server.
  bool InsertPrints(std::span<const PrintEvent> prints, size_t *added = nullptr);

  // The earlier reads of `asn` on the server, judged as the bench's own database judges them (see
  // ReadsDatabase::LookUp). The statement is cancelled by the server after `timeoutMs`.
  std::optional<SeenBefore> LookUp(const std::string &asn, const std::string &idSn, const std::string &bench,
                                   int64_t utcMs, int32_t utcOffsetMinutes, const std::string &excludeId,
                                   int timeoutMs);

  // Called between the INSERT and the COMMIT of a batch: tests stop the server there.
  std::function<void()> beforeCommit;

  // For tests and tools.
  pg_conn *Handle() const { return conn_; }
  // Runs a statement without parameters and without a result (SET, BEGIN, ...).
  bool Exec(const char *sql);

 private:
  explicit PgConnection(pg_conn *conn) : conn_(conn) {}
  bool Fail(const std::string &what);

  pg_conn *conn_ = nullptr;
  std::string lastError_;
  std::set<size_t> prepared_;  // batch sizes whose INSERT is prepared on this connection
};

// The message for a libpq connection failure, in words for the user, with libpq's own first line.
std::string DescribeConnectFailure(const PgSettings &settings, const std::string &libpqMessage);

}  // namespace qm::db

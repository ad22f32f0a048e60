// qm738-tool db run as processes: query and stats on a generated reads database (their JSON
// checked against the rows put in), import of a sample records folder (twice: nothing doubled),
// the usage errors, and sync / migrate against the private PostgreSQL cluster of scripts/test.sh
// when its QM_PG_* variables are set.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>

#include "database/ReadsDatabase.h"
#include "platform/Gbk.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using qm::db::StoredRead;

// Holds one run of the tool: `code` stays -1 unless the process exits normally, `out` is its
// standard output and `err` the text it wrote to standard error.
struct ToolRun {
  int code = -1;
  std::string out, err;
  // Standard output as one JSON object a line.
  std::vector<json> Lines() const {
    std::vector<json> lines;
    std::istringstream in(out);
    // Each line must be a complete JSON value, because json::parse throws on anything else. Empty
    // output gives no lines.
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
  }
};

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  // read returns 0 only when every write end of the pipe is closed, so this loop ends once the
  // child has exited. It also ends on a read error (-1).
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  return text;
}

// Runs the tool; its standard error goes to a file, so that neither pipe can fill while the other
// is read.
ToolRun Tool(const std::vector<std::string> &args) {
  ToolRun run;
  // The file name carries this test process's pid, so test binaries run side by side don't share
  // it. Successive Tool calls reuse it, and each call removes it when done.
  const fs::path errFile = fs::temp_directory_path() / ("qm738-db-err-" + std::to_string(::getpid()));
  int out[2];
  // If no pipe can be made, the run comes back with code -1 and empty output, and no process is
  // started.
  if (::pipe(out) != 0) return run;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    // The child exits with 126 when it cannot open the error file and with 127 when execv fails.
    // Neither clashes with the codes 0, 1 and 2 that the tests expect from the tool.
    if (!std::freopen(errFile.c_str(), "w", stderr)) ::_exit(126);
    // argv[0] is the tool's path. The const_casts only satisfy execv's signature. The strings stay
    // alive because `args` outlives the call.
    std::vector<char *> argv{const_cast<char *>(QM_TOOL_PATH)};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(QM_TOOL_PATH, argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // The parent closed its own write end just above. Without that, this read would never see end of
  // file.
  run.out = ReadAll(out[0]);
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A tool killed by a signal counts as -1, like a run that never started.
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(errFile);
  // The error file is read only after waitpid, so everything the child wrote is already in it.
  run.err.assign(std::istreambuf_iterator<char>(in), {});
  fs::remove(errFile);
  return run;
}

// The generator is seeded once per process. Each digit is the next value modulo 16. The results
// make temporary folders, roles and database names unique.
std::string RandomHex(int digits) {
  static std::mt19937_64 rng{std::random_device{}()};
  std::string s;
  for (int i = 0; i < digits; ++i) s += "0123456789abcdef"[rng() % 16];
  return s;
}

class TempDir {
 public:
  // With 10 hex digits there are 16^10 possible names.
  TempDir() : path_(fs::temp_directory_path() / ("qm738-dbtool-" + RandomHex(10))) {
    fs::create_directories(path_);
  }
  // Removes the folder with everything the tool wrote into it, databases included.
  ~TempDir() { fs::remove_all(path_); }
  std::string str() const { return path_.string(); }

 private:
  fs::path path_;
};

// 1,234 reads over three days at UTC+8 (more than two of the tool's pages), verdicts and
// benches varying, ASNs repeating.
std::vector<StoredRead> GeneratedReads() {
  std::vector<StoredRead> rows;
  for (int i = 0; i < 1234; ++i) {
    StoredRead r;
    r.id = qm::db::NewReadId();
    r.utcOffsetMinutes = 480;
    const int day = i % 3;
    // The local time is the day's midnight plus 08:00 plus i*7 seconds; subtracting 480 minutes
    // gives UTC. For example, i = 4 is day 1 at local 2024-05-02 08:00:28, which is 00:00:28 UTC.
    // The largest offset, 1233*7 s, is about 2 h 24 min, so every read stays inside its local day
    // and the times never repeat.
    r.utcMs = ((qm::db::DayNumber(2024, 5, 1) + day) * 86400 + 8 * 3600 + i * 7) * 1000 - 480 * 60'000;
    // Every fifth read (i = 0, 5, 10, …) belongs to the second bench; the bench filter below
    // relies on this.
    r.bench = i % 5 == 0 ? "工位2" : "工位1";
    // With 97 different numbers, ASNs repeat: i = 7 and i = 104 both give F1007ABCDEFG. The short
    // serial is the first 11 characters, here F1007ABCDEF.
    r.asn = "F" + std::to_string(1000 + i % 97) + "ABCDEFG";
    r.shortSerial = r.asn.substr(0, 11);
    // Only two ID serial numbers occur, so the test can match "AA BB" by the first character
    // alone.
    r.idSn = i % 11 == 0 ? "AA BB CC DD EE FF " : "11 22 33 44 55 66 ";
    // Verdict codes cycle through 0 to 3, which is why the stats test below can index four
    // counters with them.
    r.verdictCode = static_cast<uint8_t>(i % 4);
    r.verdictText = r.verdictCode == qm::db::kVerdictCopy ? "山寨C10B-1F" : "原装C48";
    r.vid = 0x05AC;
    r.rawRecord.assign(1280, static_cast<uint8_t>(i));
    rows.push_back(std::move(r));
  }
  return rows;
}

class DbCommands : public ::testing::Test {
 protected:
  // One database is shared by every DbCommands test. The tests only run query and stats against
  // it, so their order does not matter.
  static void SetUpTestSuite() {
    data_ = new TempDir;
    reads_ = new std::vector<StoredRead>(GeneratedReads());
    std::string error;
    auto db = qm::db::ReadsDatabase::Open(qm::db::ReadsDatabase::DefaultPath(data_->str()), error);
    ASSERT_TRUE(db) << error;
    ASSERT_TRUE(db->InsertMany(*reads_)) << db->LastError();
  }
  static void TearDownTestSuite() {
    delete data_;
    delete reads_;
  }
  // Appends the shared data folder and asks for JSON output.
  static std::vector<std::string> With(std::vector<std::string> args) {
    args.insert(args.end(), {"--data-dir", data_->str(), "--json"});
    return args;
  }
  // Created in SetUpTestSuite and deleted in TearDownTestSuite.
  static inline TempDir *data_ = nullptr;
  static inline std::vector<StoredRead> *reads_ = nullptr;
};

TEST_F(DbCommands, QueryPrintsEveryMatchingRowNewestFirstAndStatsCountsThem) {
  const int64_t may2 = qm::db::DayNumber(2024, 5, 2);
  struct Case {
    std::vector<std::string> filter;
    std::function<bool(const StoredRead &)> matches;
  };
  const std::vector<Case> cases = {
      {{}, [](const StoredRead &) { return true; }},
      {{"--asn", "F1007"}, [](const StoredRead &r) { return r.asn.find("F1007") != std::string::npos; }},
      {{"--from", "2024-05-02"}, [&](const StoredRead &r) { return r.LocalDay() >= may2; }},
      {{"--from", "2024-05-02", "--to", "2024-05-02", "--verdict", "山寨"},
       [&](const StoredRead &r) { return r.LocalDay() == may2 && r.verdictCode == qm::db::kVerdictCopy; }},
      {{"--to", "2024-05-01", "--bench", "工位2", "--id-sn", "AA BB"},
       [&](const StoredRead &r) { return r.LocalDay() < may2 && r.bench == "工位2" && r.idSn[0] == 'A'; }},
      {{"--asn", "nothing"}, [](const StoredRead &) { return false; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.filter));
    std::vector<StoredRead> expected;
    for (const StoredRead &r : *reads_)
      if (c.matches(r)) expected.push_back(r);
    std::vector<std::string> args = {"db", "query"};
    args.insert(args.end(), c.filter.begin(), c.filter.end());
    const ToolRun query = Tool(With(args));
    ASSERT_EQ(query.code, 0) << query.err;
    const std::vector<json> rows = query.Lines();
    // 1,234 rows span more than two of the tool's pages, so this count also covers paging.
    ASSERT_EQ(rows.size(), expected.size());
    std::set<std::string> ids;
    for (size_t i = 0; i < rows.size(); ++i) {
      ids.insert(rows[i]["id"].get<std::string>());
      if (i > 0) {
        // Equal times would pass this check; only a row newer than the one before it fails.
        EXPECT_GE(rows[i - 1]["utcMs"].get<int64_t>(), rows[i]["utcMs"].get<int64_t>());
      }
    }
    // This count can only equal the number of rows when no id came back twice.
    EXPECT_EQ(ids.size(), expected.size());  // every row once across the pages
    for (const StoredRead &r : expected) EXPECT_TRUE(ids.count(r.id)) << r.id;

    // The same filter, now with stats, must count exactly the rows that query printed.
    args[1] = "stats";
    const ToolRun stats = Tool(With(args));
    ASSERT_EQ(stats.code, 0) << stats.err;
    const std::vector<json> lines = stats.Lines();
    ASSERT_FALSE(lines.empty());
    // The last line holds the totals. Each earlier line is one period, and their totals must add
    // up to the same number.
    const json &total = lines.back();
    EXPECT_EQ(total["total"], expected.size());
    const char *keys[] = {"unread", "original", "copy", "taiwan"};
    int64_t perVerdict[4] = {}, perPeriod = 0;
    for (const StoredRead &r : expected) ++perVerdict[r.verdictCode];
    for (int v = 0; v < 4; ++v) EXPECT_EQ(total[keys[v]], perVerdict[v]) << keys[v];
    for (size_t i = 0; i + 1 < lines.size(); ++i) perPeriod += lines[i]["total"].get<int64_t>();
    EXPECT_EQ(perPeriod, static_cast<int64_t>(expected.size()));
  }
}

TEST_F(DbCommands, StatsPerDayAndQueryLimit) {
  const ToolRun stats = Tool(With({"db", "stats"}));
  ASSERT_EQ(stats.code, 0) << stats.err;
  const std::vector<json> lines = stats.Lines();
  // The output has three day lines and one totals line.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0]["day"], "2024-05-01");
  // The day-1 total is 1,233/3 + 1 = 412. The other two days each have 411.
  EXPECT_EQ(lines[0]["total"], 412);  // i % 3 == 0 for i < 1234
  EXPECT_EQ(lines[2]["day"], "2024-05-03");
  EXPECT_EQ(lines[3]["days"], 3);
  // Nothing has been synced yet, so every read is unsent.
  EXPECT_EQ(lines[3]["unsent"], 1234);

  const ToolRun limited = Tool(With({"db", "query", "--limit", "7"}));
  ASSERT_EQ(limited.code, 0) << limited.err;
  const std::vector<json> rows = limited.Lines();
  ASSERT_EQ(rows.size(), 7u);
  // The newest read is the largest i with i % 3 == 2, which is i = 1232. Its time is unique, so
  // max_element finds exactly that read.
  const auto newest =
      std::max_element(reads_->begin(), reads_->end(),
                       [](const StoredRead &a, const StoredRead &b) { return a.utcMs < b.utcMs; });
  EXPECT_EQ(rows[0]["id"], newest->id);
  EXPECT_EQ(rows[0]["time"], newest->LocalDateTimeText());
  EXPECT_EQ(rows[0]["bench"], newest->bench);
  EXPECT_EQ(rows[0]["vid"], 0x05AC);
  // GeneratedReads sets no pid.
  EXPECT_TRUE(rows[0]["pid"].is_null());

  // Text for people: a header and one line a read.
  const ToolRun text = Tool({"db", "query", "--limit", "2", "--data-dir", data_->str()});
  ASSERT_EQ(text.code, 0) << text.err;
  // Two reads plus the header give three line ends.
  EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), 3) << text.out;
  // rfind with position 0 tests whether the output starts with the header text.
  EXPECT_EQ(text.out.rfind("时间", 0), 0u) << text.out;
}

void Write(const fs::path &path, const std::string &bytes) {
  // Written in binary mode, so the \r\n line ends and the GBK bytes reach the file unchanged.
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(DbImport, ImportsEachReadOnceCountsBrokenLinesAndASecondRunAddsNothing) {
  TempDir dir;
  const fs::path records = fs::path(dir.str()) / "old" / "QM-738 Records";
  fs::create_directories(records);
  const std::string header = qm::GbkFromUtf8("时间,ASN,短序列号,IC方案,已打印\r\n");
  // One CSV day holds two reads and one malformed line between them.
  Write(records / "2024-05-01.reads.csv",
        header + "09:00:01,AAA11111111X,AAA11111111," + qm::GbkFromUtf8("原装C48,是") + "\r\n9:7,broken\r\n" +
            "09:10:00,BBB22222222Y,BBB22222222," + qm::GbkFromUtf8("山寨C10B-1F,否") + "\r\n");
  // The record list repeats both CSV reads and adds one read that is only in the list.
  Write(records / "2024-05-01.TXT", "AAA11111111X\r\nBBB22222222Y\r\nEARLY0000001\r\n");
  // The second day's list holds one read and a line containing a control byte. That line and the
  // malformed CSV line make up the two broken lines.
  Write(records / "2024-05-02.TXT", "CCC33333333Z\r\nbad\x01line\r\n");
  const std::string data = dir.str() + "/data";

  // The data folder stands for its records folder.
  const ToolRun first =
      Tool({"db", "import", dir.str() + "/old", "--data-dir", data, "--bench", "B1", "--json"});
  ASSERT_EQ(first.code, 0) << first.err;
  const json report = json::parse(first.out);
  EXPECT_EQ(report["imported"], 4);  // two reads, the list's extra line, the 02's read
  EXPECT_EQ(report["days"], 2);
  EXPECT_EQ(report["brokenLines"], 2);
  EXPECT_EQ(report["bench"], "B1");

  const ToolRun again =
      Tool({"db", "import", records.string(), "--data-dir", data, "--bench", "B1", "--json"});
  ASSERT_EQ(again.code, 0) << again.err;
  const json second = json::parse(again.out);
  EXPECT_EQ(second["imported"], 0);
  // Both days are recognised as already imported, so nothing is added again.
  EXPECT_EQ(second["daysAlreadyImported"], 2);

  const ToolRun query = Tool({"db", "query", "--data-dir", data, "--json"});
  ASSERT_EQ(query.code, 0) << query.err;
  const std::vector<json> rows = query.Lines();
  ASSERT_EQ(rows.size(), 4u);
  // Newest first: the May 2 read comes first, then the 09:10 and 09:00:01 reads, and last the
  // list-only read at midnight.
  EXPECT_EQ(rows[0]["asn"], "CCC33333333Z");
  EXPECT_EQ(rows[0]["source"], "recordList");
  EXPECT_EQ(rows[2]["asn"], "AAA11111111X");
  EXPECT_EQ(rows[2]["time"], "2024-05-01 09:00:01");
  EXPECT_EQ(rows[2]["verdictText"], "原装C48");
  EXPECT_EQ(rows[2]["printed"], true);
  EXPECT_EQ(rows[3]["asn"], "EARLY0000001");  // in the record list only: 00:00
  EXPECT_EQ(rows[3]["source"], "recordList");
}

TEST(DbUsage, BadArgumentsAndMissingFilesAreOneErrorLine) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;
  };
  // Exit code 2 marks bad arguments; 1 marks a missing database or folder.
  const std::vector<Case> cases = {
      {{"db", "query", "--from", "2024-02-30"}, 2, "is not a date"},
      {{"db", "stats", "--to", "yesterday"}, 2, "is not a date"},
      {{"db", "query", "--from", "2024-05-03", "--to", "2024-05-01"}, 2, "--from is after --to"},
      {{"db", "query", "--verdict", "good"}, 2, "is no verdict"},
      {{"db", "query", "--limit", "0"}, 2, "--limit"},
      {{"db", "query"}, 1, "没有读码数据库"},
      {{"db", "import", dir.str() + "/missing"}, 1, "不是文件夹"},
      {{"db", "sync"}, 1, "没有读码数据库"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--data-dir", dir.str()});
    const ToolRun run = Tool(args);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(run.code, c.code);
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // The folder was empty at the start. A failing query must not have created a records folder
  // there.
  EXPECT_FALSE(fs::exists(fs::path(dir.str()) / "QM-738 Records")) << "query made a database";
}

// --- Against the real server ---------------------------------------------------------------------

const char *Env(const char *name) {
  const char *v = std::getenv(name);
  // An empty variable counts as unset.
  return v && *v ? v : nullptr;
}

std::string Quote(const std::string &s) {
  std::string q = "'";
  // Shell single-quoting: each ' becomes '\'' (close the quote, add an escaped quote, reopen). For
  // example, it's becomes 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// psql as the cluster's superuser on database `db`; the exit status.
int Psql(const std::string &db, const std::string &args) {
  std::string admin = Env("QM_PG_ADMIN");
  // QM_PG_ADMIN is expected to contain "dbname=postgres". Those 15 characters are replaced with
  // the target database.
  admin.replace(admin.find("dbname=postgres"), 15, "dbname=" + db);
  const int rc = std::system(
      ("psql -X -q -v ON_ERROR_STOP=1 " + args + " " + Quote(admin) + " >/dev/null 2>&1").c_str());
  // std::system returns a wait status, so it is decoded the same way as in Tool.
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

class DbLine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Env("QM_PG_ADMIN"))
      GTEST_SKIP() << "no PostgreSQL cluster (QM_PG_* unset): run through scripts/test.sh";
    const std::string sql = std::string(QM_SOURCE_DIR) + "/data/sql/";
    // The role script runs again for every test.
    ASSERT_EQ(Psql("postgres", "-f " + Quote(sql + "roles.sql")), 0);
    // Each test gets its own bench role, with a random name and the password pw-<name>.
    bench_ = "qm738_tool_" + RandomHex(8);
    ASSERT_EQ(Psql("postgres",
                   "-v bench=" + bench_ + " -v password=pw-" + bench_ + " -f " + Quote(sql + "bench.sql")),
              0);
    db_ = "qm738_tool_" + RandomHex(10);
    // A fresh database per test, owned by qm738_owner. The bench group may connect to it, but it
    // has no tables until db migrate runs.
    ASSERT_EQ(Psql("postgres", "-c " + Quote("CREATE DATABASE " + db_ + " OWNER qm738_owner")), 0);
    ASSERT_EQ(Psql("postgres", "-c " + Quote("GRANT CONNECT ON DATABASE " + db_ + " TO qm738_bench")), 0);
    passFile_ = dir_.str() + "/pgpass";
    std::ofstream(passFile_) << "*:*:*:" << bench_ << ":pw-" << bench_ << '\n';
    // libpq ignores a password file that group or others can read, so its permissions are set to
    // the owner only.
    fs::permissions(passFile_, fs::perms::owner_read | fs::perms::owner_write);
  }
  void TearDown() override {
    // A skipped SetUp is still followed by TearDown, so the same check is needed here.
    if (!Env("QM_PG_ADMIN")) return;
    Psql("postgres", "-c " + Quote("DROP DATABASE IF EXISTS " + db_ + " WITH (FORCE)"));
    Psql("postgres", "-c " + Quote("DROP ROLE IF EXISTS " + bench_));
  }
  // The server's options for `user` with its password file.
  std::vector<std::string> Server(const std::string &user, const std::string &passFile) const {
    // The port's value is element 3; the closed-port case below overwrites it.
    return {"--host",        Env("QM_PG_HOST"),
            "--port",        Env("QM_PG_PORT"),
            "--database",    db_,
            "--user",        user,
            "--sslmode",     "verify-full",
            "--sslrootcert", Env("QM_PG_CAFILE"),
            "--passfile",    passFile,
            "--data-dir",    dir_.str(),
            "--json"};
  }
  ToolRun Run(std::vector<std::string> words, const std::vector<std::string> &server) const {
    words.insert(words.end(), server.begin(), server.end());
    return Tool(words);
  }
  int64_t ServerCount() const {
    std::string admin = Env("QM_PG_ADMIN");
    admin.replace(admin.find("dbname=postgres"), 15, "dbname=" + db_);
    const std::string out = dir_.str() + "/count";
    // -A and -t make psql print only the bare number, which is then read back from the file.
    std::system(("psql -X -Atq -c 'SELECT count(*) FROM qm738.reads' " + Quote(admin) + " >" + out).c_str());
    int64_t n = -1;
    // If nothing can be read, the count stays -1.
    std::ifstream(out) >> n;
    return n;
  }

  TempDir dir_;
  std::string bench_, db_, passFile_;
};

TEST_F(DbLine, MigrateOnceThenSyncSendsEachReadExactlyOnce) {
  const auto admin = Server(Env("QM_PG_ADMIN_USER"), Env("QM_PG_PASSFILE"));
  const auto bench = Server(bench_, passFile_);
  {
    std::string error;
    auto db = qm::db::ReadsDatabase::Open(qm::db::ReadsDatabase::DefaultPath(dir_.str()), error);
    ASSERT_TRUE(db) << error;
    std::vector<StoredRead> rows = GeneratedReads();
    // 1,100 reads sent in batches of 300 give four batches, the last one holding 200.
    rows.resize(1100);
    ASSERT_TRUE(db->InsertMany(rows)) << db->LastError();
  }
  // A server without the tables: sync refuses and names the command that makes them.
  const ToolRun early = Run({"db", "sync"}, bench);
  // Before migrate, sync must fail with code 1 and point to db migrate.
  EXPECT_EQ(early.code, 1);
  EXPECT_NE(early.err.find("db migrate"), std::string::npos) << early.err;

  const ToolRun migrate = Run({"db", "migrate"}, admin);
  ASSERT_EQ(migrate.code, 0) << migrate.err;
  const json migrated = json::parse(migrate.out);
  EXPECT_EQ(migrated["from"], 0);
  EXPECT_EQ(migrated["migrated"], true);
  const ToolRun current = Run({"db", "migrate"}, admin);
  ASSERT_EQ(current.code, 0) << current.err;
  // A second migrate finds the schema current and changes nothing.
  EXPECT_EQ(json::parse(current.out)["migrated"], false);

  const ToolRun sync = Run({"db", "sync", "--batch", "300"}, bench);
  ASSERT_EQ(sync.code, 0) << sync.err;
  const json sent = json::parse(sync.out);
  EXPECT_EQ(sent["sent"], 1100);
  EXPECT_EQ(sent["new"], 1100);
  EXPECT_EQ(sent["pending"], 0);
  EXPECT_EQ(ServerCount(), 1100);
  // A second sync sends nothing, so each read goes to the server exactly once.
  const ToolRun again = Run({"db", "sync"}, bench);
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(json::parse(again.out)["sent"], 0);
  EXPECT_EQ(ServerCount(), 1100);
  const ToolRun stats = Tool({"db", "stats", "--data-dir", dir_.str(), "--json"});
  // After the sync, the local database marks every read as sent.
  EXPECT_EQ(stats.Lines().back()["unsent"], 0);
}

TEST_F(DbLine, NewerSchemaUnreachableServerAndWrongPasswordFailWithOneLine) {
  const auto admin = Server(Env("QM_PG_ADMIN_USER"), Env("QM_PG_PASSFILE"));
  {
    std::string error;
    auto db = qm::db::ReadsDatabase::Open(qm::db::ReadsDatabase::DefaultPath(dir_.str()), error);
    ASSERT_TRUE(db) << error;
    ASSERT_TRUE(db->Insert(GeneratedReads().front()));
  }
  ASSERT_EQ(Run({"db", "migrate"}, admin).code, 0);
  // The server now records schema version 99. Both migrate and sync must refuse, and their message
  // must name that version.
  ASSERT_EQ(Psql(db_, "-c 'INSERT INTO qm738.schema_version (version) VALUES (99)'"), 0);

  const std::string wrongPass = dir_.str() + "/wrong";
  std::ofstream(wrongPass) << "*:*:*:" << bench_ << ":not-it\n";
  fs::permissions(wrongPass, fs::perms::owner_read | fs::perms::owner_write);
  auto closedPort = Server(bench_, passFile_);
  // Index 3 is the value after --port.
  closedPort[3] = "1";  // nothing listens there
  struct Case {
    const char *name;
    std::vector<std::string> words;
    std::vector<std::string> server;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"newer schema, migrate", {"db", "migrate"}, admin, "99"},
      {"newer schema, sync", {"db", "sync"}, Server(bench_, passFile_), "99"},
      {"closed port", {"db", "sync"}, closedPort, "数据库无法连接"},
      {"wrong password", {"db", "sync"}, Server(bench_, wrongPass), "数据库无法连接"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = Run(c.words, c.server);
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // The wrong password must never appear in the error text.
    EXPECT_EQ(run.err.find("not-it"), std::string::npos) << "the password shown: " << run.err;
  }
  // Every sync failed, and migrate adds no reads, so the server table stays empty.
  EXPECT_EQ(ServerCount(), 0);
}

}  // namespace

// qm738-tool db query / stats / import / sync / migrate: the reads database from the command line.
//
// The bench's own database is "<data folder>/QM-738 Records/reads.db" (ReadsDatabase); --data-dir
// names another data folder, as for the instrument commands. query and stats read it page by page
// and through its counts, never all rows at once. sync and migrate talk to the line's shared
// PostgreSQL server: where it is comes from the [Database] section of the data folder's
// Options.ini, each value replaceable by an option. The password is never an option: libpq takes
// it from PostgreSQL's password file or service file.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ToolCli.h"
#include "database/BenchDatabase.h"
#include "database/ReadsDatabase.h"
#include "database/ReadsImport.h"
#include "platform/AppPaths.h"
#include "platform/Files.h"
#include "platform/Gbk.h"
#include "platform/IniFile.h"
#ifdef QM_TOOL_LINE_MODE
#include "database/line/LineSettings.h"
#include "database/line/PgConnection.h"
#include "database/line/ReadsDatabaseQueue.h"
#include "database/line/ReadsSender.h"
#endif

#ifdef _WIN32
#include <io.h>
#include <windows.h>
// Tells whether a file descriptor is a terminal, with the platform's spelling of the call.
#define QM_ISATTY(fd) _isatty(fd)
#else
#include <unistd.h>
#define QM_ISATTY(fd) isatty(fd)
#endif

namespace {

using json = nlohmann::ordered_json;
using qm::db::ReadFilter;
using qm::db::ReadsDatabase;
using qm::db::StoredRead;
using qmtool::DisplayWidth;
using qmtool::kExitFailed;
using qmtool::kExitOk;
using qmtool::kExitUsage;
using qmtool::PrintAligned;
using qmtool::ReportError;
using qmtool::ToolIo;

// One set of fields for every db subcommand; each field is filled only by the options its
// subcommand adds.
struct DbArgs {
  std::string dataDir;
  std::string asn, idSn, bench, verdict, from, to;
  // With --limit checked as a positive number, 0 arises only when the option is left out.
  size_t limit = 0;  // 0: every matching row
  std::string folder;
  // The shared server; unset: Options.ini's value.
  std::optional<std::string> host, database, user, sslMode, sslRootCert, passFile, service;
  std::optional<int> port;
  // Reads per server transaction for sync, limited to 1 to 3000 by its option.
  size_t batch = 500;
};

// --- Output -------------------------------------------------------------------------------------

void WriteJson(ToolIo &io, const json &object) {
  // The replace handler turns bytes that are not UTF-8 into replacement characters instead of
  // throwing. The flush sends each line to a pipe at once, so a reader sees rows while later pages
  // load.
  io.out << object.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
  io.out.flush();
}

// Pads by display columns (DisplayWidth), not bytes, so CJK text lines up. Text already at or over
// the width comes back whole and is not cut.
std::string Padded(const std::string &text, size_t width) {
  const size_t w = DisplayWidth(text);
  return w >= width ? text : text + std::string(width - w, ' ');
}

// Pads on the left, so the numbers in the stats table line up on their right edge.
std::string PaddedLeft(const std::string &text, size_t width) {
  const size_t w = DisplayWidth(text);
  return w >= width ? text : std::string(width - w, ' ') + text;
}

// One line on a terminal that the next replaces ("\r"); nothing when standard output is no terminal
// or with --json.
class ProgressLine {
 public:
  explicit ProgressLine(const ToolIo &io)
      : io_(io), shown_(!io.json && &io.out == &std::cout && QM_ISATTY(1)) {}
  void Show(const std::string &text) {
    if (!shown_) return;
    const size_t width = DisplayWidth(text);
    // Spaces cover the rest of a longer previous line: after 20 columns, a 15-column text adds 5
    // spaces.
    io_.out << '\r' << text << std::string(width < last_ ? last_ - width : 0, ' ') << std::flush;
    last_ = width;
  }
  void Clear() {
    // Blanks the line and returns the cursor to column 0, so the report that follows does not mix
    // with the last progress text.
    if (shown_ && last_ > 0) io_.out << '\r' << std::string(last_, ' ') << '\r' << std::flush;
    last_ = 0;
  }

 private:
  const ToolIo &io_;
  const bool shown_;
  size_t last_ = 0;
};

// --- The bench's database ----------------------------------------------------------------------

std::string DataDir(const DbArgs &args) {
  return args.dataDir.empty() ? qm::AppPaths::DataDir() : args.dataDir;
}

// The bench's name for imported rows, as the window takes it: Options.ini, else the computer's name.
std::string BenchName(const std::string &dataDir) {
  return qm::db::BenchName(dataDir + "/Options.ini");
}

// Opens the data folder's reads.db; an existing one only unless `create`. nullptr after an error line.
std::unique_ptr<ReadsDatabase> OpenDatabase(ToolIo &io, std::string_view command, const DbArgs &args,
                                            bool create) {
  const std::string path = ReadsDatabase::DefaultPath(DataDir(args));
  std::error_code ec;
  // Without create, a missing reads.db is an error rather than a new empty database.
  if (!create && !std::filesystem::exists(qm::PathFromUtf8(path), ec)) {
    ReportError(io, command, "没有读码数据库（用 --data-dir 指定数据文件夹）", path);
    return nullptr;
  }
  std::string error;
  // An older file is brought up to date by the open, which takes minutes for millions of reads: a
  // line on the terminal says why nothing happens meanwhile.
  const std::optional<int> version = ReadsDatabase::StoredSchemaVersion(path, error);
  // Only versions 1 up to one below kSchemaVersion count as an upgrade; a missing version (new or
  // unreadable file) shows no notice.
  const bool upgrading = version && *version >= 1 && *version < ReadsDatabase::kSchemaVersion;
  const bool onTerminal = !io.json && &io.err == &std::cerr && QM_ISATTY(2);
  if (upgrading && onTerminal)
    io.err << "正在升级读码数据库（格式版本 " << *version << " → " << ReadsDatabase::kSchemaVersion
           << "），读码记录多时需要几分钟…" << std::endl;
  // StoredSchemaVersion's error only decides the notice; clearing it keeps it out of Open's
  // message.
  error.clear();
  auto db = ReadsDatabase::Open(path, error);
  if (!db) ReportError(io, command, error, path);
  return db;
}

// The filter the options ask for (the dates are checked by the parser already).
ReadFilter FilterOf(const DbArgs &args) {
  ReadFilter f;
  f.asnPart = args.asn;
  f.idSnPart = args.idSn;
  f.bench = args.bench;
  if (!args.from.empty()) f.fromLocalDay = qm::db::ParseDayText(args.from);
  if (!args.to.empty()) f.toLocalDay = qm::db::ParseDayText(args.to);
  // VerdictValidator has already rewritten --verdict to "0" to "3", so stoi sees only a digit.
  if (!args.verdict.empty()) f.verdictCode = static_cast<uint8_t>(std::stoi(args.verdict));
  return f;
}

// The verdicts as the window names them, by code.
constexpr const char *kVerdictNames[] = {"未读", "原装", "山寨", "台湾"};
constexpr const char *kVerdictKeys[] = {"unread", "original", "copy", "taiwan"};
constexpr size_t kVerdicts = 4;

const char *SourceKey(qm::db::ReadSource source) {
  switch (source) {
    case qm::db::ReadSource::kLive:
      return "live";
    case qm::db::ReadSource::kReadsFile:
      return "readsFile";
    case qm::db::ReadSource::kRecordList:
      return "recordList";
  }
  // Reached only for a value outside the enum's named members.
  return "live";
}

// Drops trailing blanks only, so a stored ID-SN prints without its padding but keeps any leading
// spaces.
std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

json RowJson(const StoredRead &r) {
  // A negative stored number means the value is absent and becomes JSON null.
  const auto number = [](int v) { return v < 0 ? json(nullptr) : json(v); };
  json row = {{"id", r.id},
              {"time", r.LocalDateTimeText()},
              {"utcMs", r.utcMs},
              {"utcOffsetMinutes", r.utcOffsetMinutes},
              {"bench", r.bench},
              {"instrumentSerial", r.instrumentSerial},
              {"asn", r.asn},
              {"shortSerial", r.shortSerial},
              {"idSn", Trimmed(r.idSn)},
              {"msn", r.msn},
              {"vid", number(r.vid)},
              {"pid", number(r.pid)},
              {"ver", number(r.ver)},
              {"av", number(r.av)},
              {"icScheme", number(r.icScheme)},
              {"verdict", r.verdictCode},
              {"verdictText", r.verdictText},
              {"printed", r.printed}};
  row["printedUtcMs"] = r.printed ? json(r.printedUtcMs) : json(nullptr);
  row["source"] = SourceKey(r.source);
  row["sent"] = r.sent;
  return row;
}

// Declared ahead because Query and Stats call it; it is defined next to the option helpers further
// down.
int CheckRange(ToolIo &io, std::string_view command, const ReadFilter &filter);

int Query(ToolIo &io, const DbArgs &args) {
  static constexpr char kCommand[] = "db query";
  const ReadFilter filter = FilterOf(args);
  if (const int code = CheckRange(io, kCommand, filter)) return code;
  auto db = OpenDatabase(io, kCommand, args, false);
  if (!db) return kExitFailed;
  constexpr size_t kPage = 500;
  // Text columns: time, ASN, verdict, printed, bench, ID-SN; they only ever widen.
  size_t asnWidth = 16, verdictWidth = 10, benchWidth = 6;
  bool headerShown = false;
  size_t shown = 0;
  std::optional<qm::db::ReadCursor> after;
  do {
    // With --limit, the last page asks only for what is left: a limit of 1200 reads pages of 500,
    // 500 and 200.
    const size_t want = args.limit ? std::min(kPage, args.limit - shown) : kPage;
    const auto page = db->Query(filter, want, after);
    if (!page) {
      ReportError(io, kCommand, db->LastError(), db->Path());
      return kExitFailed;
    }
    if (io.json) {
      for (const StoredRead &r : page->rows) WriteJson(io, RowJson(r));
    } else {
      for (const StoredRead &r : page->rows) {
        asnWidth = std::max(asnWidth, DisplayWidth(r.asn));
        verdictWidth = std::max(verdictWidth, DisplayWidth(r.verdictText));
        benchWidth = std::max(benchWidth, DisplayWidth(r.bench));
      }
      // The header waits for the first page that has rows, so it uses that page's widths and is
      // skipped when nothing matches.
      if (!headerShown && !page->rows.empty()) {
        io.out << Padded("时间", 21) << Padded("ASN", asnWidth + 2) << Padded("IC方案", verdictWidth + 2)
               << Padded("打印", 6) << Padded("工位", benchWidth + 2) << "ID-SN\n";
        headerShown = true;
      }
      for (const StoredRead &r : page->rows)
        io.out << Padded(r.LocalDateTimeText(), 21) << Padded(r.asn, asnWidth + 2)
               << Padded(r.verdictText, verdictWidth + 2) << Padded(r.printed ? "是" : "否", 6)
               << Padded(r.bench, benchWidth + 2) << Trimmed(r.idSn) << '\n';
      io.out.flush();
    }
    shown += page->rows.size();
    after = page->next;
  } while (after && (!args.limit || shown < args.limit));
  // JSON output prints nothing when no row matches.
  if (!io.json && shown == 0) io.out << "没有符合条件的读码记录\n";
  return kExitOk;
}

int Stats(ToolIo &io, const DbArgs &args) {
  static constexpr char kCommand[] = "db stats";
  const ReadFilter filter = FilterOf(args);
  if (const int code = CheckRange(io, kCommand, filter)) return code;
  auto db = OpenDatabase(io, kCommand, args, false);
  if (!db) return kExitFailed;
  // Each count runs only after the one before it succeeded. The first failure leaves unsent empty,
  // and LastError then describes that failure.
  const auto total = db->Count(filter);
  const auto periods = total ? db->CountByPeriod(filter) : std::nullopt;
  const auto unsent = periods ? db->UnsentCount() : std::nullopt;
  if (!unsent) {
    ReportError(io, kCommand, db->LastError(), db->Path());
    return kExitFailed;
  }
  // One filter day: the core counts per hour of it.
  const bool hours = filter.fromLocalDay && filter.toLocalDay && *filter.fromLocalDay == *filter.toLocalDay;
  struct Line {
    int64_t period = 0;
    int64_t counts[kVerdicts] = {};
    int64_t total = 0;
  };
  std::vector<Line> lines;
  Line sum;
  for (const qm::db::PeriodCount &p : *periods) {
    // A new line begins whenever the period changes, so rows of one period must arrive next to
    // each other.
    if (lines.empty() || lines.back().period != p.period) lines.push_back(Line{p.period});
    // A verdict code of 4 or more is counted as 未读 (code 0).
    const size_t v = p.verdictCode < kVerdicts ? p.verdictCode : 0;
    lines.back().counts[v] += p.count;
    lines.back().total += p.count;
    sum.counts[v] += p.count;
  }
  const auto periodText = [&](int64_t period) {
    if (!hours) return qm::db::DayText(period);
    char text[8];
    // The hour as two digits: period 7 prints "07:00".
    std::snprintf(text, sizeof text, "%02d:00", static_cast<int>(period));
    return std::string(text);
  };
  if (io.json) {
    for (const Line &l : lines) {
      json object;
      if (hours) {
        object["day"] = qm::db::DayText(*filter.fromLocalDay);
        object["hour"] = l.period;
      } else {
        object["day"] = qm::db::DayText(l.period);
      }
      object["total"] = l.total;
      // Keys in the table's order: original, copy, taiwan, then unread.
      for (size_t v : {1, 2, 3, 0}) object[kVerdictKeys[v]] = l.counts[v];
      WriteJson(io, object);
    }
    json object = {{"total", *total}};
    for (size_t v : {1, 2, 3, 0}) object[kVerdictKeys[v]] = sum.counts[v];
    // Hour mode covers a single day, so "days" is 1 when it has rows and 0 when it has none.
    object["days"] = hours ? (lines.empty() ? 0 : 1) : lines.size();
    object["unsent"] = *unsent;
    WriteJson(io, object);
    return kExitOk;
  }
  constexpr size_t kColumn = 8;
  io.out << Padded(hours ? "时段" : "日期", 12) << PaddedLeft("合计", kColumn);
  for (size_t v : {1, 2, 3, 0}) io.out << PaddedLeft(kVerdictNames[v], kColumn);
  io.out << '\n';
  const auto row = [&](const std::string &label, int64_t all, const int64_t *counts) {
    io.out << Padded(label, 12) << PaddedLeft(std::to_string(all), kColumn);
    for (size_t v : {1, 2, 3, 0}) io.out << PaddedLeft(std::to_string(counts[v]), kColumn);
    io.out << '\n';
  };
  for (const Line &l : lines) row(periodText(l.period), l.total, l.counts);
  row("合计", *total, sum.counts);
  // The unsent count is printed only without --asn, and only when Options.ini names a Host or
  // Service for the shared server.
  if (*unsent > 0 && filter.asnPart.empty()) {
    // Only worth saying on a bench of a line.
    const qm::IniFile ini(DataDir(args) + "/Options.ini");
    if (!ini.ReadString("Database", "Host", "").empty() || !ini.ReadString("Database", "Service", "").empty())
      io.out << "未上传到共享服务器：" << *unsent << " 条\n";
  }
  return kExitOk;
}

int Import(ToolIo &io, const DbArgs &args) {
  static constexpr char kCommand[] = "db import";
  std::error_code ec;
  std::string folder = args.folder;
  if (!std::filesystem::is_directory(qm::PathFromUtf8(folder), ec)) {
    ReportError(io, kCommand, "不是文件夹", folder);
    return kExitFailed;
  }
  // A data folder stands for its records folder.
  if (std::filesystem::is_directory(qm::PathFromUtf8(folder + "/QM-738 Records"), ec))
    folder += "/QM-738 Records";
  // create is true here, unlike query and stats, so importing into a fresh data folder makes its
  // reads.db.
  auto db = OpenDatabase(io, kCommand, args, true);
  if (!db) return kExitFailed;

  qm::db::ImportOptions options;
  options.bench = args.bench.empty() ? BenchName(DataDir(args)) : args.bench;
  ProgressLine progress(io);
  options.progress = [&progress](const qm::db::ImportProgress &p) {
    // Counts the day being imported from 1: with 2 of 10 days done, the line reads "3/10".
    if (!p.day.empty())
      progress.Show("正在导入 " + p.day + "  " + std::to_string(p.daysDone + 1) + "/" +
                    std::to_string(p.daysTotal) + " 天");
  };
  const qm::db::ImportReport report = qm::db::ImportRecordsFolder(*db, folder, options);
  progress.Clear();
  if (io.json) {
    WriteJson(io, {{"folder", folder},
                   {"database", db->Path()},
                   {"bench", options.bench},
                   {"imported", report.rowsAdded},
                   {"days", report.daysImported},
                   {"daysAlreadyImported", report.daysAlreadyImported},
                   {"brokenLines", report.linesSkipped},
                   {"unreadableFiles", report.filesUnreadable}});
  } else {
    PrintAligned(io.out, {{"导入的读码记录", std::to_string(report.rowsAdded) + " 条"},
                          {"导入的天数", std::to_string(report.daysImported) + " 天"},
                          {"已导入过（跳过）", std::to_string(report.daysAlreadyImported) + " 天"},
                          {"无法识别的行（跳过）", std::to_string(report.linesSkipped) + " 行"},
                          {"无法读取的文件", std::to_string(report.filesUnreadable) + " 个"}});
    io.out.flush();
  }
  // The counts are printed first, so a failed import still shows what it had added.
  if (!report.ok) {
    ReportError(io, kCommand, report.error, folder);
    return kExitFailed;
  }
  // Unreadable files make the exit a failure even though everything else was imported; a later
  // import tries those days again.
  if (report.filesUnreadable > 0) {
    ReportError(io, kCommand, std::to_string(report.filesUnreadable) + " 个文件无法读取，再次导入时重试",
                folder);
    return kExitFailed;
  }
  return kExitOk;
}

#ifdef QM_TOOL_LINE_MODE

// Where the shared server is: the data folder's Options.ini as the "数据库设置" dialog saved it,
// each value replaced by its option when given.
qm::db::PgSettings ServerSettings(const DbArgs &args) {
  // Each option, when given, replaces the Options.ini value; an option left out keeps the saved
  // value.
  qm::db::PgSettings s = qm::db::LoadLineSettings(DataDir(args) + "/Options.ini").server;
  s.host = args.host.value_or(s.host);
  s.port = args.port.value_or(s.port);
  s.database = args.database.value_or(s.database);
  s.user = args.user.value_or(s.user);
  s.sslMode = args.sslMode.value_or(s.sslMode);
  s.sslRootCert = args.sslRootCert.value_or(s.sslRootCert);
  s.passFile = args.passFile.value_or(s.passFile);
  s.service = args.service.value_or(s.service);
  return s;
}

// The connection, or nullptr after an error line (exit code in `code`).
std::unique_ptr<qm::db::PgConnection> ConnectToServer(ToolIo &io, std::string_view command,
                                                      const DbArgs &args, int &code) {
  const qm::db::PgSettings settings = ServerSettings(args);
  if (!settings.Configured()) {
    ReportError(io, command,
                "没有设置共享数据库服务器：用 --host（或 --service）指定，或在“数据库设置”中设置");
    // The code tells the caller whether this was a usage error (no server, bad TLS mode) or a
    // failed connection.
    code = kExitUsage;
    return nullptr;
  }
  if (!qm::db::IsValidSslMode(settings.sslMode)) {
    ReportError(io, command, "TLS 模式“" + settings.sslMode + "”无效");
    code = kExitUsage;
    return nullptr;
  }
  std::string error;
  auto server = qm::db::PgConnection::Connect(settings, error);
  if (!server) {
    ReportError(io, command, error);
    // code is set only on failure; the callers start it at kExitOk.
    code = kExitFailed;
  }
  return server;
}

int Sync(ToolIo &io, const DbArgs &args) {
  static constexpr char kCommand[] = "db sync";
  // The local database is opened before connecting, so a missing reads.db fails without contacting
  // the server.
  auto db = OpenDatabase(io, kCommand, args, false);
  if (!db) return kExitFailed;
  int code = kExitOk;
  auto server = ConnectToServer(io, kCommand, args, code);
  if (!server) return code;
  const qm::db::SchemaState schema = server->CheckSchema();
  // Only a schema at this program's version is written to; any other state reports its message,
  // with migrate as the way to bring the server up to date.
  if (schema.kind != qm::db::SchemaState::kCurrent) {
    ReportError(io, kCommand, schema.message);
    return kExitFailed;
  }
  const auto pending = db->UnsentCount();
  if (!pending) {
    ReportError(io, kCommand, db->LastError(), db->Path());
    return kExitFailed;
  }
  // The queue takes over the database; from here it is reached only through queue.
  qm::db::ReadsDatabaseQueue queue(std::move(db));
  ProgressLine progress(io);
  const std::string total = std::to_string(*pending);
  const qm::db::SyncOutcome outcome =
      qm::db::SyncAll(*server, queue, args.batch, nullptr, [&progress, &total](size_t sent) {
        progress.Show("已上传 " + std::to_string(sent) + "/" + total + " 条");
      });
  progress.Clear();
  // Counted after the sync; nullopt when the count fails, printed as null in JSON and left out of
  // the text.
  const auto left = queue.UnsentCount();
  if (io.json) {
    json object = {{"server", ServerSettings(args).Describe()},
                   {"sent", outcome.sent},
                   {"new", outcome.added},
                   {"printsSent", outcome.printsSent}};
    object["pending"] = left ? json(*left) : json(nullptr);
    WriteJson(io, object);
  } else {
    std::vector<std::pair<std::string, std::string>> lines = {
        {"已上传",
         std::to_string(outcome.sent) + " 条（服务器上新增 " + std::to_string(outcome.added) + " 条）"},
        {"已上传打印", std::to_string(outcome.printsSent) + " 条"}};
    if (left) lines.emplace_back("待上传", std::to_string(*left) + " 条");
    PrintAligned(io.out, lines);
    io.out.flush();
  }
  if (!outcome.ok) {
    // The local database's path is added only when the failure was local, not on the server.
    ReportError(io, kCommand, outcome.error, outcome.localError ? queue.Database().Path() : std::string());
    return kExitFailed;
  }
  return kExitOk;
}

int Migrate(ToolIo &io, const DbArgs &args) {
  static constexpr char kCommand[] = "db migrate";
  int code = kExitOk;
  auto server = ConnectToServer(io, kCommand, args, code);
  if (!server) return code;
  const qm::db::SchemaState before = server->CheckSchema();
  // An unreadable schema or one newer than this program stops the command; any other state that is
  // not current is migrated.
  if (before.kind == qm::db::SchemaState::kError || before.kind == qm::db::SchemaState::kNewer) {
    ReportError(io, kCommand, before.message);
    return kExitFailed;
  }
  const int known = qm::db::PgConnection::KnownSchemaVersion();
  // The server's version before migrating; Migrate may update it through the pointer, and it is
  // what the report prints as "from".
  int from = before.serverVersion;
  const bool needed = before.kind != qm::db::SchemaState::kCurrent;
  if (needed && !server->Migrate(&from)) {
    ReportError(io, kCommand, "升级服务器数据库失败：" + server->LastError());
    return kExitFailed;
  }
  const std::string where = ServerSettings(args).Describe();
  if (io.json) {
    WriteJson(io, {{"server", where}, {"from", from}, {"to", known}, {"migrated", needed}});
  } else if (needed) {
    io.out << "服务器数据库（" << where << "）已从版本 " << from << " 升级到版本 " << known << '\n';
  } else {
    io.out << "服务器数据库（" << where << "）已是版本 " << known << "，无需升级\n";
  }
  return kExitOk;
}

#else

// The line's server is reached by the companion qm738-tool-line, which carries the PostgreSQL
// client; without one this build cannot reach it.
int NoLineMode(ToolIo &io, std::string_view command) {
#ifdef QM_TOOL_LINE_COMPANION
  // HandOverTo's returned text is shown in parentheses in the error.
  const std::string problem = qmtool::HandOverTo("qm738-tool-line");
  ReportError(io, command, "此版本不含共享数据库（PostgreSQL）的支持（" + problem + "）");
#else
  ReportError(io, command, "此版本不含共享数据库（PostgreSQL）的支持");
#endif
  return kExitFailed;
}
int Sync(ToolIo &io, const DbArgs &) {
  return NoLineMode(io, "db sync");
}
int Migrate(ToolIo &io, const DbArgs &) {
  return NoLineMode(io, "db migrate");
}

#endif

// --- The commands ------------------------------------------------------------------------------

// A date option: "YYYY-MM-DD", a usage error otherwise.
CLI::Validator DayValidator() {
  // A check and not a transform: the option keeps the text as given, and FilterOf parses it again.
  return CLI::Validator(
      [](std::string &value) -> std::string {
        return qm::db::ParseDayText(value) ? std::string() : "'" + value + "' is not a date (YYYY-MM-DD)";
      },
      "", "day");
}

// --verdict: a name (Chinese or English) or the code, stored as the code.
CLI::Validator VerdictValidator() {
  return CLI::Validator(
      [](std::string &value) -> std::string {
        // Rewrites the option to the code, so "山寨", "copy" and "2" all store "2".
        for (size_t v = 0; v < kVerdicts; ++v)
          if (value == kVerdictNames[v] || value == kVerdictKeys[v] || value == std::to_string(v)) {
            value = std::to_string(v);
            return {};
          }
        return "'" + value +
               "' is no verdict (原装 / 山寨 / 台湾 / 未读, or original / copy / taiwan / unread)";
      },
      "", "verdict");
}

void AddDataDir(CLI::App &command, DbArgs &args) {
  command
      .add_option("--data-dir", args.dataDir,
                  "the data folder (Options.ini, QM-738 Records/reads.db); default: the program's")
      ->type_name("DIR");
}

void AddFilter(CLI::App &command, DbArgs &args) {
  command.add_option("--asn", args.asn, "reads whose ASN contains TEXT")->type_name("TEXT");
  command.add_option("--id-sn", args.idSn, "reads whose chip serial (ID-SN) contains TEXT");
  command.add_option("--bench", args.bench, "reads of this bench only")->type_name("NAME");
  command.add_option("--verdict", args.verdict, "reads with this verdict: 原装, 山寨, 台湾, 未读")
      ->transform(VerdictValidator())
      ->type_name("VERDICT");
  command.add_option("--from", args.from, "reads on or after this local day (YYYY-MM-DD)")
      ->check(DayValidator())
      ->type_name("YYYY-MM-DD");
  command.add_option("--to", args.to, "reads on or before this local day (YYYY-MM-DD)")
      ->check(DayValidator())
      ->type_name("YYYY-MM-DD");
}

// --from after --to: a usage error (exit code 2), else 0.
int CheckRange(ToolIo &io, std::string_view command, const ReadFilter &filter) {
  // Both days must be given; a range that is open on one side is never an error.
  if (filter.fromLocalDay && filter.toLocalDay && *filter.fromLocalDay > *filter.toLocalDay) {
    ReportError(io, command, "--from is after --to");
    return kExitUsage;
  }
  return kExitOk;
}

void AddServer(CLI::App &command, DbArgs &args) {
  command
      .add_option("--host", args.host, "the server (name, address or socket folder); default: Options.ini")
      ->type_name("HOST");
  command.add_option("--port", args.port, "its port; default: Options.ini, else 5432")
      ->check(CLI::Range(1, 65535))
      ->type_name("PORT");
  command.add_option("--database", args.database, "the line's database; default: Options.ini, else qm738")
      ->type_name("NAME");
  command.add_option("--user", args.user, "the login; default: Options.ini")->type_name("NAME");
  command
      .add_option("--sslmode", args.sslMode, "TLS: disable, allow, prefer, require, verify-ca, verify-full")
      ->type_name("MODE");
  command.add_option("--sslrootcert", args.sslRootCert, "the CA certificate for verify-ca / verify-full")
      ->type_name("FILE");
  command.add_option("--passfile", args.passFile, "a PostgreSQL password file other than ~/.pgpass")
      ->type_name("FILE");
  command
      .add_option("--service", args.service, "a service of PostgreSQL's service file instead of --host ...")
      ->type_name("NAME");
}

void Add(CLI::App &app, ToolIo &io, int &result) {
  CLI::App &group = qmtool::CommandGroup(app, "db", "the reads database");
  // One static DbArgs serves all five subcommands. It must outlive Add because the callbacks run
  // at parse time, and only the chosen subcommand's options fill it.
  static DbArgs args;

  CLI::App *query = group.add_subcommand("query", "prints the matching reads, newest first");
  AddFilter(*query, args);
  // PositiveNumber refuses 0; the limit stays 0, meaning every row, only when --limit is left out.
  query->add_option("--limit", args.limit, "at most N reads (default: all)")
      ->check(CLI::PositiveNumber)
      ->type_name("N");
  AddDataDir(*query, args);
  qmtool::OnRun(*query, result, [&io] { return Query(io, args); });

  CLI::App *stats = group.add_subcommand("stats", "counts the reads per verdict and per day");
  AddFilter(*stats, args);
  AddDataDir(*stats, args);
  qmtool::OnRun(*stats, result, [&io] { return Stats(io, args); });

  CLI::App *import =
      group.add_subcommand("import", "imports the day files of a records folder, each day once");
  import->add_option("FOLDER", args.folder, "the records folder (or a data folder holding QM-738 Records)")
      ->required();
  import
      ->add_option("--bench", args.bench,
                   "the bench the files come from; default: Options.ini, else this computer")
      ->type_name("NAME");
  AddDataDir(*import, args);
  qmtool::OnRun(*import, result, [&io] { return Import(io, args); });

  CLI::App *sync = group.add_subcommand("sync", "sends the reads not yet on the line's server");
  AddServer(*sync, args);
  sync->add_option("--batch", args.batch, "reads per transaction (default 500)")
      ->check(CLI::Range(1, 3000))
      ->type_name("N");
  AddDataDir(*sync, args);
  qmtool::OnRun(*sync, result, [&io] { return Sync(io, args); });

  CLI::App *migrate =
      group.add_subcommand("migrate", "brings the line server's tables to this program's version");
  AddServer(*migrate, args);
  AddDataDir(*migrate, args);
  qmtool::OnRun(*migrate, result, [&io] { return Migrate(io, args); });
}

const qmtool::CommandGroupRegistration registration{{"db"}, Add};

}  // namespace

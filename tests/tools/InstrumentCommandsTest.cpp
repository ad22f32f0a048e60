// qm738-tool's instrument commands run as processes against the virtual instrument: what they
// print is compared with what the reading core gives the window for the same read, and the files
// they leave with what the window writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "database/ReadsDatabase.h"
#include "instrument/SampleData.h"
#include "layouts/LayoutFiles.h"
#include "platform/Gbk.h"
#include "platform/IniFile.h"
#include "platform/NamedMutex.h"
#include "reading/ReadArchiving.h"
#include "reading/ReadResult.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

struct ToolRun {
  int code = -1;
  std::string out, err;
};

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  return text;
}

// Starts the tool with its standard output and error on pipes.
pid_t Start(const std::vector<std::string> &args, int &outFd, int &errFd) {
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::close(out[0]);
    ::close(err[0]);
    std::vector<char *> argv{const_cast<char *>(QM_TOOL_PATH)};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(QM_TOOL_PATH, argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  outFd = out[0];
  errFd = err[0];
  return pid;
}

int ExitCode(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ToolRun Tool(const std::vector<std::string> &args) {
  ToolRun run;
  int out = -1, err = -1;
  const pid_t pid = Start(args, out, err);
  run.out = ReadAll(out);  // the outputs are small: the error pipe never fills meanwhile
  run.err = ReadAll(err);
  ::close(out);
  ::close(err);
  run.code = ExitCode(pid);
  return run;
}

std::vector<json> JsonLines(const std::string &text) {
  std::vector<json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
  return lines;
}

std::string FileText(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class InstrumentCommandsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The instrument lock lives in the temporary folder: a private one keeps these runs apart from
    // any program on the machine, and this process takes the same lock as the tools it starts.
    static const fs::path locks =
        fs::temp_directory_path() / ("qm738-tool-locks-" + std::to_string(::getpid()));
    fs::create_directories(locks);
    ::setenv("TMPDIR", locks.c_str(), 1);
  }

  void SetUp() override {
    std::random_device random;
    dir = fs::temp_directory_path() / ("qm738-tool-test-" + std::to_string(random()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::vector<std::string> Args(std::vector<std::string> args) const {
    args.insert(args.end(), {"--data-dir", dir.string()});
    return args;
  }
  fs::path RecordsFolder() const { return dir / "QM-738 Records"; }
  // The day's record file and reads file (the only ones in the folder).
  fs::path DayFile(const std::string &suffix) const {
    for (const auto &entry : fs::directory_iterator(RecordsFolder()))
      if (entry.path().string().ends_with(suffix) && !entry.path().filename().string().starts_with("."))
        return entry.path();
    return {};
  }

  fs::path dir;
};

// A read of each sample accessory carries what the window shows for the same record.
TEST_F(InstrumentCommandsTest, ReadJsonCarriesTheWindowsFieldsForEachAccessory) {
  const std::vector<qm::instrument::Accessory> accessories = qm::instrument::SampleAccessories();
  const char *const keys[] = {"accessoryId", "vid", "pid", "ver", "av", "idSn", "msn", "asn", "icScheme"};
  std::vector<std::string> recorded;
  for (size_t i = 0; i < 4; ++i) {  // genuine, knock-off, Taiwan, unread
    SCOPED_TRACE(accessories[i].name);
    const ToolRun run = Tool(Args({"read", "--virtual", "--json", "--accessory", std::to_string(i)}));
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<json> lines = JsonLines(run.out);
    ASSERT_EQ(lines.size(), 1u);
    const json &read = lines[0];

    const qm::ReadResult record = qm::ReadResult::FromBytes(accessories[i].result);
    const qm::DecodedReadResult window = qm::DecodeReadResult(record);
    EXPECT_EQ(read["event"], "read");
    for (size_t f = 0; f < qm::kResultFieldCount; ++f)
      EXPECT_EQ(read["fields"][keys[f]], qm::Utf8FromGbk(window.fields[f])) << keys[f];
    ASSERT_EQ(read["engineering"].size(), qm::kEngineeringLineCount);
    for (size_t l = 0; l < qm::kEngineeringLineCount; ++l)
      EXPECT_EQ(read["engineering"][l], qm::Utf8FromGbk(window.engineeringLines[l]));
    EXPECT_EQ(read["verdict"]["code"], record.verdict());
    EXPECT_EQ(read["verdict"]["text"], qm::Utf8FromGbk(window.fields[qm::kFieldIcScheme]));
    EXPECT_EQ(read["instrument"]["serial"], 20260001u);
    EXPECT_EQ(read["log"].size(), accessories[i].logLines.size() + accessories[i].tracesSent.size() +
                                      accessories[i].tracesReceived.size());
    EXPECT_EQ(read["recorded"], record.hasAsn());
    EXPECT_EQ(read["shortSerial"], record.hasAsn() ? qm::ShortSerial(record.asn()) : "");
    if (record.hasAsn()) recorded.push_back(record.asn());
  }

  // The day's files as the window writes them: one line a read with an ASN, one row each.
  std::string expected;
  for (const std::string &asn : recorded) expected += asn + "\r\n";
  EXPECT_EQ(FileText(DayFile(".TXT")), expected);
  EXPECT_EQ(FileText(dir / "SN.TXT"), qm::ShortSerial(recorded.back()) + "\r\n");
  const std::string reads = FileText(DayFile(".reads.csv"));
  for (const std::string &asn : recorded) EXPECT_NE(reads.find("," + asn + ","), std::string::npos);
}

TEST_F(InstrumentCommandsTest, ReadAsTextAlignsTheWindowsLabelsAndMarksARepeat) {
  ASSERT_EQ(Tool(Args({"read", "--virtual"})).code, 0);
  const ToolRun run = Tool(Args({"read", "--virtual"}));
  ASSERT_EQ(run.code, 0) << run.err;
  // Every value starts in the same column of the terminal (CJK characters take two).
  const auto valueColumn = [&](const std::string &label, const std::string &value) {
    const size_t start = run.out.find(label);
    const size_t at = run.out.find(value, start);
    if (start == std::string::npos || at == std::string::npos) return std::string::npos;
    const std::string before = run.out.substr(start, at - start);
    size_t width = 0;
    for (unsigned char c : before) width += c < 0x80 ? 1 : (c & 0xC0) == 0xC0 ? 2 : 0;
    return width;
  };
  const size_t column = valueColumn("ASN：", "DQ57253HJ0QF1KPAT\n");
  EXPECT_NE(column, std::string::npos) << run.out;
  EXPECT_EQ(valueColumn("IC方案：", "原装C48\n"), column) << run.out;
  EXPECT_EQ(valueColumn("重复读码：", "今日 "), column) << run.out;
  EXPECT_EQ(FileText(DayFile(".TXT")), "DQ57253HJ0QF1KPAT\r\nDQ57253HJ0QF1KPAT\r\n");
}

TEST_F(InstrumentCommandsTest, ReadWithoutRecordWritesNoFile) {
  const ToolRun run = Tool(Args({"read", "--virtual", "--json", "--no-record"}));
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(JsonLines(run.out).at(0)["recorded"], false);
  EXPECT_FALSE(fs::exists(dir / "SN.TXT"));
  EXPECT_TRUE(!fs::exists(RecordsFolder()) || fs::is_empty(RecordsFolder()));
}

// Each read goes to the bench's reads database as the window puts it there: under the bench name
// of Options.ini, with the instrument's serial and the whole record; an ASN read on another day or
// bench is told as seen before. Day files older than the database are imported when the tool makes
// it, and --no-record leaves the database alone.
TEST_F(InstrumentCommandsTest, ReadsAreArchivedInTheReadsDatabase) {
  const std::string asn = "DQ57253HJ0QF1KPAT";
  fs::create_directories(RecordsFolder());
  std::ofstream(RecordsFolder() / "2026-01-05.TXT", std::ios::binary) << asn << "\r\n";
  const auto setBench = [&](const std::string &bench) {
    std::ofstream(dir / "Options.ini", std::ios::binary)
        << "[Database]\r\nBench=" << qm::GbkFromUtf8(bench) << "\r\n";
  };
  setBench("一号工位");
  const ToolRun first = Tool(Args({"read", "--virtual", "--json"}));
  ASSERT_EQ(first.code, 0) << first.err;
  const json read = JsonLines(first.out).at(0);
  ASSERT_EQ(read["database"]["stored"], true) << read.dump();
  // The day file was imported before the read was archived.
  EXPECT_EQ(read["seenBefore"]["count"], 1) << read.dump();
  EXPECT_NE(read["seenBefore"]["text"].get<std::string>().find("2026-01-05"), std::string::npos);

  std::string error;
  auto db = qm::db::ReadsDatabase::Open(qm::db::ReadsDatabase::DefaultPath(dir.string()), error);
  ASSERT_TRUE(db) << error;
  const std::optional<qm::db::StoredRead> row = db->Get(read["database"]["id"]);
  ASSERT_TRUE(row) << db->LastError();
  EXPECT_EQ(row->bench, "一号工位");
  EXPECT_EQ(row->instrumentSerial, "20260001");
  EXPECT_EQ(row->asn, read["fields"]["asn"]);
  EXPECT_EQ(row->shortSerial, read["shortSerial"]);
  EXPECT_EQ(row->idSn, read["fields"]["idSn"]);
  EXPECT_EQ(row->msn, read["fields"]["msn"]);
  EXPECT_EQ(row->verdictCode, read["verdict"]["code"]);
  EXPECT_EQ(row->verdictText, read["verdict"]["text"]);
  EXPECT_EQ(row->source, qm::db::ReadSource::kLive);
  const qm::ReadResult sample = qm::ReadResult::FromBytes(qm::instrument::SampleAccessories()[0].result);
  EXPECT_EQ(qm::RecordOf(*row).bytes, sample.bytes);
  EXPECT_EQ(db->Count(), 2);  // the imported day and this read

  setBench("二号工位");
  const ToolRun second = Tool(Args({"read", "--virtual", "--json"}));
  ASSERT_EQ(second.code, 0) << second.err;
  const json again = JsonLines(second.out).at(0);
  EXPECT_EQ(again["seenBefore"]["count"], 2);
  EXPECT_NE(again["seenBefore"]["text"].get<std::string>().find("一号工位"), std::string::npos);

  ASSERT_EQ(Tool(Args({"read", "--virtual", "--json", "--no-record"})).code, 0);
  EXPECT_EQ(db->Count(), 3);
}

// A reads database that cannot be opened: the read is shown and in the day's files, and the tool
// says why the database has not got it (exit code 1), as the window's status bar does.
TEST_F(InstrumentCommandsTest, UnusableReadsDatabaseFailsTheReadButNotItsFiles) {
  fs::create_directories(RecordsFolder());
  std::ofstream(RecordsFolder() / "reads.db", std::ios::binary) << std::string(4096, 'x');
  const ToolRun run = Tool(Args({"read", "--virtual", "--json"}));
  EXPECT_EQ(run.code, 1);
  const json read = JsonLines(run.out).at(0);
  EXPECT_EQ(read["recorded"], true);
  EXPECT_EQ(read["database"]["stored"], false);
  const json error = json::parse(run.err);  // one line
  EXPECT_EQ(error["command"], "read");
  EXPECT_TRUE(error["error"].get<std::string>().starts_with("数据库无法打开")) << run.err;
  EXPECT_EQ(FileText(DayFile(".TXT")), read["fields"]["asn"].get<std::string>() + "\r\n");
}

// A read whose result never comes ends with exit code 4 and one error line, recording nothing.
TEST_F(InstrumentCommandsTest, ReadTimesOut) {
  const ToolRun run =
      Tool(Args({"read", "--virtual", "--json", "--timeout", "0.3", "--virtual-read-delay", "60000"}));
  EXPECT_EQ(run.code, 4);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(json::parse(run.err)["error"], "等待读码结果超时");
  EXPECT_FALSE(fs::exists(dir / "SN.TXT"));
}

TEST_F(InstrumentCommandsTest, RecordTheInstrumentCannotShowFails) {
  const ToolRun run =
      Tool(Args({"read", "--virtual", "--json", "--accessory", "4"}));  // a record of old firmware
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out, "");
  const json error = json::parse(run.err);
  EXPECT_EQ(error["command"], "read");
  EXPECT_NE(error["error"].get<std::string>().find("请更新固件"), std::string::npos);
}

TEST_F(InstrumentCommandsTest, DevicesAndInfoTellTheInstrumentsIdentity) {
  const ToolRun devices = Tool(Args({"devices", "--virtual", "--json"}));
  ASSERT_EQ(devices.code, 0) << devices.err;
  const json device = JsonLines(devices.out).at(0);
  EXPECT_EQ(device["path"], "virtual:1");
  EXPECT_EQ(device["busy"], false);
  EXPECT_EQ(device["mode"], "normal");

  const ToolRun info = Tool(Args({"info", "--virtual", "--json"}));
  ASSERT_EQ(info.code, 0) << info.err;
  const json identity = JsonLines(info.out).at(0);
  EXPECT_EQ(identity["serial"], 20260001u);
  EXPECT_EQ(identity["hardwareVersion"], "1.02");
  EXPECT_EQ(identity["biosVersion"], "1.05");
  EXPECT_EQ(identity["firmwareDate"], "2026.11.15");
  EXPECT_EQ(identity["firmwareChecksum"], device["firmwareChecksum"]);

  const ToolRun text = Tool(Args({"info", "--virtual"}));
  EXPECT_NE(text.out.find("序 列 号:  0020260001\n"), std::string::npos) << text.out;
}

// Exit code 3 and one error line when the instrument is held elsewhere or not there at all; 2 for
// options that do not fit.
TEST_F(InstrumentCommandsTest, BusyMissingAndMisusedInstrument) {
  struct Case {
    std::vector<std::string> args;
    bool holdLock;
    int code;
    std::string error;
  };
  const Case cases[] = {
      {{"read", "--virtual"}, true, 3, "仪器已被占用"},
      {{"info", "--virtual", "--json"}, true, 3, "仪器已被占用"},
      {{"layouts", "pull", "x.BPF738", "--virtual"}, true, 3, "仪器已被占用"},
      {{"watch", "--virtual"}, true, 3, "仪器已被占用"},
      {{"read", "--virtual", "--device", "virtual:9"}, false, 3, "仪器未连接"},
      {{"devices", "--virtual", "--device", "virtual:9"}, false, 3, "仪器未连接"},
      {{"read", "--virtual", "--accessory", "nothing"}, false, 2, "没有这个配件"},
      {{"read", "--accessory", "0"}, false, 2, "--virtual"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    std::unique_ptr<qm::NamedMutex> held;
    if (c.holdLock) {
      held = qm::NamedMutex::TryAcquire("QM738");
      ASSERT_TRUE(held);
    }
    const ToolRun run = Tool(Args(c.args));
    EXPECT_EQ(run.code, c.code);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    if (c.args[1] != "--accessory") {  // the parser's own usage text is not ours
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
  }
  // A busy instrument is listed as such.
  auto held = qm::NamedMutex::TryAcquire("QM738");
  const ToolRun devices = Tool(Args({"devices", "--virtual", "--json"}));
  EXPECT_EQ(devices.code, 0);
  EXPECT_EQ(JsonLines(devices.out).at(0)["busy"], true);
}

// Ctrl+C ends a watch between reads: every read it printed is in the day's files, whole, and the
// instrument is free again.
TEST_F(InstrumentCommandsTest, WatchEndsCleanlyOnInterrupt) {
  int out = -1, err = -1;
  const pid_t pid = Start(Args({"watch", "--virtual", "--json", "--press-every", "15"}), out, err);
  ASSERT_GT(pid, 0);
  FILE *lines = ::fdopen(out, "r");
  std::vector<json> reads;
  char line[65536];
  while (reads.size() < 5 && std::fgets(line, sizeof line, lines)) reads.push_back(json::parse(line));
  ASSERT_EQ(reads.size(), 5u);
  ::kill(pid, SIGINT);
  while (std::fgets(line, sizeof line, lines)) reads.push_back(json::parse(line));
  std::fclose(lines);
  const std::string errors = ReadAll(err);
  ::close(err);
  EXPECT_EQ(ExitCode(pid), 0) << errors;

  std::string expected;
  for (const json &read : reads) {
    EXPECT_EQ(read["event"], "read");
    expected += read["fields"]["asn"].get<std::string>() + "\r\n";
  }
  EXPECT_EQ(FileText(DayFile(".TXT")), expected);
  const std::string csv = FileText(DayFile(".reads.csv"));
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), static_cast<long>(reads.size()) + 1);  // and the header
  EXPECT_TRUE(csv.ends_with("\r\n"));
  for (const auto &entry : fs::recursive_directory_iterator(dir))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << "left behind: " << entry.path();
  EXPECT_TRUE(qm::NamedMutex::TryAcquire("QM738"));
}

TEST_F(InstrumentCommandsTest, WatchStopsAfterItsCount) {
  const ToolRun run =
      Tool(Args({"watch", "--virtual", "--json", "--press-every", "5", "--count", "2", "--no-record"}));
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(JsonLines(run.out).size(), 2u);
}

// The layouts pulled are the instrument's; a file edited and pushed is what the instrument then holds.
TEST_F(InstrumentCommandsTest, LayoutsPullAndPush) {
  const std::string pulled = (dir / "pulled.BPF738").string();
  const ToolRun pull = Tool(Args({"layouts", "pull", pulled, "--virtual", "--json"}));
  ASSERT_EQ(pull.code, 0) << pull.err;
  EXPECT_EQ(JsonLines(pull.out).at(0)["action"], "pull");

  // The file "批量导出" makes of the factory block.
  qm::IniFile expected = qm::IniFile::FromBytes("", pulled);
  qm::WriteBatchLayoutFile(expected, qm::PrintLayoutBlock::FromBytes(qm::instrument::FactoryLayoutBlock()));
  EXPECT_EQ(FileText(pulled), expected.Serialize());

  qm::IniFile file(pulled);
  file.WriteString(qm::BatchLayoutSection(3), "Name", qm::GbkFromUtf8("改过的设置"));
  ASSERT_TRUE(file.Save());
  const ToolRun push = Tool(Args({"layouts", "push", pulled, "--virtual", "--json"}));
  ASSERT_EQ(push.code, 0) << push.err;
  EXPECT_EQ(JsonLines(push.out).at(0)["imported"], 30);

  const std::string single = (dir / "one.SPF738").string();
  std::ofstream(single) << "[HEADER]\r\nFileType=QM-738SinglePrintFile\r\nVersion=200\r\n";
  const ToolRun wrong = Tool(Args({"layouts", "push", single, "--virtual"}));
  EXPECT_EQ(wrong.code, 1);
  EXPECT_NE(wrong.err.find("one.SPF738"), std::string::npos) << wrong.err;
}

// A label that cannot be printed fails the read's command, but the read is shown and recorded.
TEST_F(InstrumentCommandsTest, ReadWithAnUnknownPrinterIsRecordedButFails) {
  const ToolRun run = Tool(Args({"read", "--virtual", "--json", "--print", "QM738-no-such-printer"}));
  EXPECT_EQ(run.code, 1);
  const json read = JsonLines(run.out).at(0);
  EXPECT_EQ(read["printed"], false);
  EXPECT_EQ(read["recorded"], true);
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_NE(run.err.find("QM738-no-such-printer"), std::string::npos) << run.err;
  EXPECT_EQ(FileText(DayFile(".TXT")), "DQ57253HJ0QF1KPAT\r\n");
}

// With a real queue (scripts/test.sh starts CUPS with QM738-Label) the label is printed and the
// read's row in the day's reads is marked as printed, as after the window's automatic print.
TEST_F(InstrumentCommandsTest, ReadPrintsItsLabel_Spooler) {
  const char *queues = std::getenv("QM_CUPS_QUEUES");
  if (!queues || std::string(queues).find("QM738-Label") == std::string::npos)
    GTEST_SKIP() << "no CUPS queue QM738-Label (QM_CUPS_QUEUES)";
  const ToolRun run = Tool(Args({"read", "--virtual", "--json", "--print", "QM738-Label"}));
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(JsonLines(run.out).at(0)["printed"], true);
  const std::string csv = FileText(DayFile(".reads.csv"));
  EXPECT_TRUE(csv.ends_with(qm::GbkFromUtf8(",是\r\n"))) << csv;
}

#ifdef QM_CARRYING_PROGRAM
// The update runs to the instrument's new checksum, or says why it failed when the instrument
// loses or alters a block or is pulled out in the middle.
TEST_F(InstrumentCommandsTest, FirmwareUpdateEndsWithTheCheckedChecksumOrAClearFailure) {
  const ToolRun done =
      Tool(Args({"firmware", "update", "--virtual", "--yes", "--json", "--from", QM_CARRYING_PROGRAM}));
  ASSERT_EQ(done.code, 0) << done.err;
  const std::vector<json> lines = JsonLines(done.out);
  ASSERT_FALSE(lines.empty());
  int percent = -1;
  for (const json &line : lines) {
    if (line["event"] != "progress") continue;
    EXPECT_GT(line["percent"].get<int>(), percent);
    percent = line["percent"];
    EXPECT_EQ(line["blocks"], 233);
  }
  EXPECT_EQ(percent, 100);
  const json &result = lines.back();
  EXPECT_EQ(result["event"], "firmware");
  EXPECT_EQ(result["success"], true);
  EXPECT_EQ(result["checksum"], result["expected"]);
  EXPECT_NE(result["checksum"], result["before"]);
  EXPECT_EQ(result["message"], "固件更新成功");
  EXPECT_EQ(result["layouts"], "unchanged");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "QM-738 Layouts"), fs::directory_iterator()), 1);

  const std::pair<const char *, const char *> faults[] = {
      {"drop-block", "仪器报告的固件校验和为 0x00000000"},
      {"alter-block", "仪器报告的固件校验和为 0x00000000"},
      {"unplug", "无法发送，仪器已断开"},
  };
  for (const auto &[fault, why] : faults) {
    SCOPED_TRACE(fault);
    const ToolRun failed = Tool(Args({"firmware", "update", "--virtual", "--yes", "--from",
                                      QM_CARRYING_PROGRAM, "--virtual-fault", fault}));
    EXPECT_EQ(failed.code, 1);
    EXPECT_EQ(std::count(failed.err.begin(), failed.err.end(), '\n'), 1) << failed.err;
    EXPECT_NE(failed.err.find("固件更新失败"), std::string::npos) << failed.err;
    EXPECT_NE(failed.err.find(why), std::string::npos) << failed.err;
    EXPECT_EQ(failed.out.find("固件更新成功"), std::string::npos) << failed.out;
  }

  // Without a terminal to ask on, the update needs --yes; without the program, there is no firmware.
  EXPECT_EQ(Tool(Args({"firmware", "update", "--virtual", "--from", QM_CARRYING_PROGRAM})).code, 2);
  const ToolRun missing =
      Tool(Args({"firmware", "update", "--virtual", "--yes", "--from", (dir / "none").string()}));
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("none"), std::string::npos);
}
#endif

}  // namespace

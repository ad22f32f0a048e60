// The commands that drive the instrument: devices, info, read, watch, layouts pull|push (and the
// firmware update in InstrumentFirmware.cpp). Each claims the instrument through
// InstrumentSession, under the lock the main window holds, and writes one line a result: aligned
// text, or with --json one JSON object a line.
#include <CLI/CLI.hpp>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <ostream>

#include "InstrumentCli.h"
#include "InstrumentSession.h"
#include "LabelModule.h"
#include "layouts/LayoutExchange.h"
#include "layouts/LayoutFiles.h"
#include "layouts/LayoutMessages.h"
#include "link/ConnectionStatus.h"
#include "link/InstrumentInfoExchange.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "reading/ReadResult.h"

namespace qmtool {

namespace {

using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// Set by SIGINT and SIGTERM while a watch runs; the loop sees it within 50 ms.
std::atomic<bool> interrupted{false};
// A lock-free atomic is required so that storing to it from OnInterrupt is allowed inside a signal
// handler.
static_assert(std::atomic<bool>::is_always_lock_free);

// Does nothing but set the flag, leaving the release of the instrument and the restoring of the
// previous handlers to Watch's normal path.
extern "C" void OnInterrupt(int) {
  interrupted.store(true);
}

// The JSON keys of read.fields, in the same order as those fields and as kResultFieldLabels.
const std::array<const char *, qm::kResultFieldCount> kFieldKeys = {
    "accessoryId", "vid", "pid", "ver", "av", "idSn", "msn", "asn", "icScheme"};

std::string Hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// Version numbers count hundredths: 105 prints as 1.05 and 1234 as 12.34.
std::string VersionText(uint32_t version) {
  char text[24];
  std::snprintf(text, sizeof text, "%u.%02u", version / 100, version % 100);
  return text;
}

// Splits an eight-digit number into groups of 4, 2 and 2 digits joined by dots: 12345678 prints as
// 1234.56.78.
std::string DateText(uint32_t yyyymmdd) {
  char text[24];
  std::snprintf(text, sizeof text, "%u.%02u.%02u", yyyymmdd / 10000, (yyyymmdd / 100) % 100, yyyymmdd % 100);
  return text;
}

// Zero-padded to ten digits, so 42 prints as 0000000042.
std::string SerialText(uint32_t serial) {
  char text[16];
  std::snprintf(text, sizeof text, "%010u", serial);
  return text;
}

void WriteJson(ToolIo &io, const json &object) {
  WriteJsonLine(io, object);
}

// A firmware checksum of 0 is how this file tells update mode from normal mode, here and in
// ModeText and PrepareReading.
json InfoJson(const InstrumentSession &session) {
  const qm::InstrumentInfo &info = session.Info();
  return {{"serial", info.serialNumber()},
          {"hardwareVersion", VersionText(info.hardwareVersion())},
          {"biosVersion", VersionText(info.biosVersion())},
          {"firmwareDate", DateText(info.firmwareDate())},
          {"firmwareChecksum", Hex32(info.firmwareChecksum())},
          {"mode", info.firmwareChecksum() == 0 ? "update" : "normal"}};
}

const char *ModeText(const qm::InstrumentInfo &info) {
  return info.firmwareChecksum() == 0 ? "固件更新模式" : "正常";
}

// Claims and identifies the instrument (exit code 3 or 4 when that fails).
int ClaimAndIdentify(InstrumentSession &session, ToolIo &io, std::string_view command) {
  if (const int code = ClaimInstrument(session, io, command); code != kExitOk) return code;
  // A claimed instrument that does not answer the identify request gives kExitTimeout, distinct
  // from the codes ClaimInstrument returns for a failed claim.
  if (session.Identify()) return kExitOk;
  ReportError(io, command, "仪器没有应答（仪器信息）");
  return kExitTimeout;
}

// With --json, one object a line whose optional members appear only when they carry something:
// recordProblem when set, firstTime only for a duplicate, database when an id or a problem exists,
// seenBefore when a history or a copy suspicion exists, and printed when a print succeeded or
// failed. Without --json, labelled lines are aligned in columns with a blank line after each read.
void PrintRead(ToolIo &io, const InstrumentSession &session, const ReadReport &read) {
  if (io.json) {
    json fields = json::object();
    for (size_t i = 0; i < qm::kResultFieldCount; ++i) fields[kFieldKeys[i]] = read.fields[i];
    json object = {
        {"event", "read"},
        {"date", read.date},
        {"time", read.time},
        {"instrument", {{"path", session.ClaimedPath()}, {"serial", session.Info().serialNumber()}}},
        {"fields", fields},
        {"verdict",
         {{"code", read.verdict},
          {"text", read.verdictText},
          {"icScheme", read.icScheme},
          {"schemeCode", read.schemeCode}}},
        {"shortSerial", read.shortSerial},
        {"engineering", read.engineeringLines},
        {"log", read.logLines},
        {"recorded", read.recorded},
        {"duplicate", read.duplicate}};
    if (!read.recordProblem.empty()) object["recordProblem"] = read.recordProblem;
    if (read.duplicate) object["firstTime"] = read.firstTime;
    if (!read.readId.empty() || !read.databaseProblem.empty()) {
      // stored is true exactly when the read got an id; the problem text may appear with or
      // without it.
      json database = {{"stored", !read.readId.empty()}};
      if (!read.readId.empty()) database["id"] = read.readId;
      if (!read.databaseProblem.empty()) database["problem"] = read.databaseProblem;
      object["database"] = database;
    }
    if (!read.seenBefore.empty() || !read.suspectedCopy.empty()) {
      json seen = {{"count", read.seenCount}, {"text", read.seenBefore}};
      if (!read.suspectedCopy.empty()) seen["suspectedCopy"] = read.suspectedCopy;
      object["seenBefore"] = seen;
    }
    if (!read.printProblem.empty() || read.printed) object["printed"] = read.printed;
    if (!read.printProblem.empty()) object["printProblem"] = read.printProblem;
    WriteJson(io, object);
    return;
  }
  std::vector<std::pair<std::string, std::string>> lines;
  lines.emplace_back("时间：", read.date + " " + read.time);
  for (size_t i = 0; i < qm::kResultFieldCount; ++i)
    lines.emplace_back(std::string(qm::kResultFieldLabels[i]), read.fields[i]);
  if (read.duplicate) lines.emplace_back("重复读码：", "今日 " + read.firstTime + " 已读过");
  if (!read.seenBefore.empty()) lines.emplace_back("曾经读过：", read.seenBefore);
  if (!read.suspectedCopy.empty()) lines.emplace_back("疑似仿冒：", read.suspectedCopy);
  if (read.printed) lines.emplace_back("标签：", "已打印");
  PrintAligned(io.out, lines);
  io.out << '\n';
  // Flushed so a watch piped to another program shows each read as it happens.
  io.out.flush();
}

// What a read result needs beyond its printing: the problems as error lines, and the exit code.
int ReadOutcome(ToolIo &io, std::string_view command, const ReadReport &read) {
  int code = kExitOk;
  // A message means the read itself failed. The callers print nothing else for it, and the record,
  // database and print problems are not looked at.
  if (!read.message.empty()) {
    ReportError(io, command, read.message);
    return kExitFailed;
  }
  // Record and database problems are each reported on their own line, and either one makes the
  // exit code kExitFailed without hiding the other.
  if (!read.recordProblem.empty()) {
    ReportError(io, command, "记录未能保存：" + read.recordProblem);
    code = kExitFailed;
  }
  if (!read.databaseProblem.empty()) {
    ReportError(io, command, read.databaseProblem);
    code = kExitFailed;
  }
  if (!read.printProblem.empty()) code = kExitFailed;  // the label module said why
  return code;
}

// A first session only lists the instruments and is destroyed before each one gets a session of
// its own pinned by path. A busy or silent instrument is still listed, and the command succeeds as
// long as any instrument is present.
int Devices(ToolIo &io, const InstrumentArgs &args) {
  std::vector<qm::HidDeviceInfo> present;
  {
    InstrumentSession lister(SessionFor(args));
    present = lister.InstrumentsPresent();
  }
  if (present.empty()) {
    ReportError(io, "devices", qm::StatusFor(qm::ConnectionState::NotConnected, 0).text);
    return kExitNoInstrument;
  }
  std::vector<std::pair<std::string, std::string>> lines;
  for (const qm::HidDeviceInfo &device : present) {
    InstrumentArgs one = args;
    one.device = device.path;
    InstrumentSession session(SessionFor(one));
    const qm::ConnectionState state = session.Claim();
    const bool busy = state == qm::ConnectionState::Occupied;
    // Identify is only tried on an instrument this session actually claimed.
    const bool identified = state == qm::ConnectionState::Connected && session.Identify();
    if (io.json) {
      json object = {{"event", "device"}, {"path", device.path}, {"busy", busy}, {"identified", identified}};
      if (identified) object.update(InfoJson(session));
      WriteJson(io, object);
    } else {
      const qm::InstrumentInfo &info = session.Info();
      // Busy wins over no answer, which wins over free. An identified instrument gets its serial,
      // checksum and mode in front of the word.
      std::string text = busy ? "已被占用" : !identified ? "无应答" : "空闲";
      if (identified)
        text = "序列号 " + SerialText(info.serialNumber()) + "  固件校验 " + Hex32(info.firmwareChecksum()) +
               "  " + ModeText(info) + "  " + text;
      lines.emplace_back(device.path, text);
    }
  }
  // Printed after the loop so the columns line up across all devices.
  if (!io.json) PrintAligned(io.out, lines);
  return kExitOk;
}

int Info(ToolIo &io, const InstrumentArgs &args) {
  InstrumentSession session(SessionFor(args));
  if (const int code = ClaimAndIdentify(session, io, "info"); code != kExitOk) return code;
  const qm::InstrumentInfo &info = session.Info();
  if (io.json) {
    json object = {{"event", "info"}, {"path", session.ClaimedPath()}};
    object.update(InfoJson(session));
    WriteJson(io, object);
    return kExitOk;
  }
  // The lines of the "仪器信息" box, then what the box leaves out.
  std::vector<std::pair<std::string, std::string>> lines{{"路径:", session.ClaimedPath()}};
  // Each line of the info box of the form "  Label: value" becomes a pair: leading blanks are
  // dropped, the label keeps its colon and the value starts after ": ". Lines with no ": " are
  // skipped.
  const std::string box = qm::InstrumentInfoText(info, 0);
  for (size_t start = 0; start < box.size();) {
    size_t end = box.find('\n', start);
    if (end == std::string::npos) end = box.size();
    const std::string line = box.substr(start, end - start);
    start = end + 1;
    const size_t first = line.find_first_not_of(' ');
    const size_t colon = line.find(": ");
    if (first == std::string::npos || colon == std::string::npos) continue;
    lines.emplace_back(line.substr(first, colon + 1 - first), line.substr(colon + 2));
  }
  lines.emplace_back("固件校验:", Hex32(info.firmwareChecksum()));
  lines.emplace_back("模式:", ModeText(info));
  PrintAligned(io.out, lines);
  return kExitOk;
}

// read and watch share the claim, the identification and the update-mode check.
int PrepareReading(InstrumentSession &session, ToolIo &io, std::string_view command,
                   const InstrumentArgs &args) {
  if (const int code = ClaimAndIdentify(session, io, command); code != kExitOk) return code;
  // Update mode, shown by a checksum of 0, refuses reading before any read is started.
  if (session.Info().firmwareChecksum() == 0) {
    ReportError(io, command, "仪器处于固件更新模式，不能读码（qm738-tool firmware update）");
    return kExitFailed;
  }
  if (!args.printer.empty()) {
    // As the print dialog does after a live read: the label of the current print settings, drawn
    // by the label module, read back and printed. Its errors are reported by the module.
    session.SetPrinter([&io, command, printer = args.printer, options = session.DataDir() + "/Options.ini"](
                           const std::string &asnGbk, const std::string &shortSerialGbk) -> std::string {
      const LabelPrintRequest request{printer, asnGbk, shortSerialGbk, options};
      return PrintLabel(io, command, request) == kExitOk ? std::string() : std::string("标签未打印");
    });
  }
  return kExitOk;
}

int Read(ToolIo &io, const InstrumentArgs &args) {
  InstrumentSession session(SessionFor(args));
  if (const int code = PrepareReading(session, io, "read", args); code != kExitOk) return code;
  // A read that cannot be started is reported with the not-connected status text.
  if (!session.StartRead()) {
    ReportError(io, "read", qm::StatusFor(qm::ConnectionState::NotConnected, 0).text);
    return kExitNoInstrument;
  }
  // One deadline covers the whole wait: 2.5 seconds becomes 2500 ms, and the events that only
  // continue the loop do not extend it.
  const auto deadline =
      Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(args.timeoutSeconds * 1000));
  for (;;) {
    ReadReport read;
    switch (session.Wait(deadline, nullptr, read)) {
      case InstrumentSession::Event::kRead: {
        // The output first, then the instrument is released.
        if (read.message.empty()) PrintRead(io, session, read);
        const int code = ReadOutcome(io, "read", read);
        session.Release();
        return code;
      }
      // Cleared, back and stopped do not end a single read; the wait resumes with the same
      // deadline.
      case InstrumentSession::Event::kCleared:
      case InstrumentSession::Event::kBack:
      case InstrumentSession::Event::kStopped:
        continue;
      case InstrumentSession::Event::kLost:
        ReportError(io, "read", "读码时仪器断开");
        return kExitNoInstrument;
      case InstrumentSession::Event::kTimeout:
        ReportError(io, "read", "等待读码结果超时");
        return kExitTimeout;
    }
  }
}

int Watch(ToolIo &io, const InstrumentArgs &args) {
  InstrumentSession session(SessionFor(args));
  if (const int code = PrepareReading(session, io, "watch", args); code != kExitOk) return code;
  // Automatic button presses are only set up for a virtual instrument with a positive interval.
  if (args.virtualInstrument && args.pressEveryMs > 0)
    session.PressButtonEvery(std::chrono::milliseconds(args.pressEveryMs));
  // Cleared before the handlers are installed so a flag left from an earlier watch cannot end this
  // one at once. The previous handlers are kept so they can be put back when the watch ends.
  interrupted.store(false);
  auto previousInt = std::signal(SIGINT, OnInterrupt);
  auto previousTerm = std::signal(SIGTERM, OnInterrupt);
  int code = kExitOk;
  int reads = 0;
  bool stop = false;
  while (!stop) {
    ReadReport read;
    // No deadline is given: the watch waits for a read, another event or the interrupt flag.
    switch (session.Wait(Clock::time_point::max(), &interrupted, read)) {
      case InstrumentSession::Event::kRead:
        if (read.message.empty()) PrintRead(io, session, read);
        // A failed read does not end the watch; it only fixes the exit code at kExitFailed.
        if (ReadOutcome(io, "watch", read) != kExitOk) code = kExitFailed;
        // With count 0 the reads are not even counted; with --count 3 the third read sets stop.
        stop = args.count > 0 && ++reads >= args.count;
        break;
      case InstrumentSession::Event::kCleared:
        if (io.json) WriteJson(io, {{"event", "cleared"}});
        break;
      case InstrumentSession::Event::kLost:
        if (io.json)
          WriteJson(io, {{"event", "disconnected"}});
        else
          io.err << "watch: 仪器已断开，等待重新连接\n";
        break;
      case InstrumentSession::Event::kBack:
        if (io.json)
          WriteJson(io, {{"event", "connected"}, {"path", session.ClaimedPath()}});
        else
          io.err << "watch: 仪器已连接 " << session.ClaimedPath() << '\n';
        // After a reconnection the instrument is identified again and update mode is reported, but
        // the watch goes on waiting.
        if (session.Identify() && session.Info().firmwareChecksum() == 0)
          ReportError(io, "watch", "仪器处于固件更新模式，不能读码");
        break;
      case InstrumentSession::Event::kStopped:
      case InstrumentSession::Event::kTimeout:
        stop = true;
        break;
    }
  }
  // Every file was written whole with its read; the reader ends before the instrument goes.
  session.Release();
  std::signal(SIGINT, previousInt);
  std::signal(SIGTERM, previousTerm);
  return code;
}

int LayoutsPull(ToolIo &io, const InstrumentArgs &args) {
  InstrumentSession session(SessionFor(args));
  // Pulling needs only a claim, no identification. A failed layout read maps kNotConnected to
  // kExitNoInstrument and every other failure to kExitTimeout.
  if (const int code = ClaimInstrument(session, io, "layouts pull"); code != kExitOk) return code;
  qm::PrintLayoutBlock block;
  int current = 0;
  const qm::LayoutReadResult result = qm::ReadPrintLayouts(session.Link(), block, &current);
  if (result != qm::LayoutReadResult::kOk) {
    ReportError(io, "layouts pull", Utf8(qm::LayoutReadMessage(result)));
    return result == qm::LayoutReadResult::kNotConnected ? kExitNoInstrument : kExitTimeout;
  }
  // The instrument is released once the layouts are in memory, before the file is written.
  session.Release();
  if (!qm::ExportBatchLayoutFile(args.file, block)) {
    ReportError(io, "layouts pull", "无法写入文件", args.file);
    return kExitFailed;
  }
  if (io.json)
    WriteJson(io, {{"event", "layouts"}, {"action", "pull"}, {"file", args.file}, {"current", current}});
  else
    io.out << "已从仪器读取 30 个打印设置到 " << args.file << "（当前第 " << current + 1 << " 个）\n";
  return kExitOk;
}

int LayoutsPush(ToolIo &io, const InstrumentArgs &args) {
  std::string bytes;
  // The file is read and parsed before the instrument is claimed, so an unreadable file never
  // touches the instrument.
  if (qm::ReadWholeFile(args.file, bytes) != qm::ReadFileOutcome::kRead) {
    ReportError(io, "layouts push", "无法读取文件", args.file);
    return kExitFailed;
  }
  const qm::IniFile ini = qm::IniFile::FromBytes(bytes, args.file);
  InstrumentSession session(SessionFor(args));
  if (const int code = ClaimInstrument(session, io, "layouts push"); code != kExitOk) return code;
  // As "批量导入" does in the print layouts window: the file over the block the instrument holds, so
  // the slots the file does not name and the current layout stay as they are.
  qm::PrintLayoutBlock block;
  const qm::LayoutReadResult result = qm::ReadPrintLayouts(session.Link(), block);
  if (result != qm::LayoutReadResult::kOk) {
    ReportError(io, "layouts push", Utf8(qm::LayoutReadMessage(result)));
    return result == qm::LayoutReadResult::kNotConnected ? kExitNoInstrument : kExitTimeout;
  }
  std::string message;
  size_t imported = 0;
  const qm::LayoutFileStatus status = qm::ImportBatchLayoutFile(ini, block, message, &imported);
  // A wrong file type or unknown version stops the push before anything is downloaded.
  if (status == qm::LayoutFileStatus::kWrongType || status == qm::LayoutFileStatus::kUnknownVersion) {
    ReportError(io, "layouts push", Utf8(message), args.file);
    return kExitFailed;
  }
  // A file of a newer version is reported, but its import still goes ahead and the command can
  // still succeed.
  if (status == qm::LayoutFileStatus::kReadNewerVersion)
    ReportError(io, "layouts push", Utf8(message), args.file);
  if (!qm::DownloadPrintLayouts(session.Link(), block)) {
    ReportError(io, "layouts push", Utf8(qm::kLayoutDownloadFailedGbk));
    return kExitFailed;
  }
  // The instrument acknowledges nothing: what it holds now is read back and compared.
  qm::PrintLayoutBlock stored;
  // A failed read-back counts as a mismatch, so verified is true only when the instrument answered
  // with exactly the downloaded bytes.
  const bool verified = qm::ReadPrintLayouts(session.Link(), stored) == qm::LayoutReadResult::kOk &&
                        stored.bytes == block.bytes;
  session.Release();
  if (!verified) {
    ReportError(io, "layouts push", "仪器中的打印设置与下载的不一致");
    return kExitFailed;
  }
  if (io.json)
    WriteJson(io, {{"event", "layouts"}, {"action", "push"}, {"file", args.file}, {"imported", imported}});
  else
    io.out << "已下载 " << imported << " 个打印设置到仪器并核对无误\n";
  return kExitOk;
}

void AddInstrumentCommands(CLI::App &app, ToolIo &io, int &result) {
  // One InstrumentArgs serves every subcommand here. The shared_ptr is copied into each callback
  // so the options outlive this function, and the parsed subcommand's options fill it before its
  // callback runs.
  const auto args = std::make_shared<InstrumentArgs>();
  // run turns a command function into a callback that stores its exit code in result.
  const auto run = [&io, &result, args](int (*command)(ToolIo &, const InstrumentArgs &)) {
    return [&io, &result, args, command] { result = command(io, *args); };
  };

  CLI::App *devices = app.add_subcommand("devices",
                                         "every instrument present, one a line: path, serial, firmware "
                                         "checksum, normal or update mode, free or busy");
  AddInstrumentOptions(*devices, *args, false);
  devices->callback(run(Devices));

  CLI::App *info = app.add_subcommand(
      "info",
      "the instrument's identity: serial, hardware and BIOS versions, firmware date and checksum, mode");
  AddInstrumentOptions(*info, *args, false);
  info->callback(run(Info));

  CLI::App *read = app.add_subcommand(
      "read", "one read (command 5): waits for its result, prints it and records it as the window does");
  AddInstrumentOptions(*read, *args, true);
  AddReadingOptions(*read, *args);
  read->add_option("--timeout", args->timeoutSeconds, "seconds to wait for the result (default 10)")
      ->check(CLI::PositiveNumber);
  read->callback(run(Read));

  CLI::App *watch = app.add_subcommand(
      "watch", "every read, also those started with the instrument's button, until Ctrl+C");
  AddInstrumentOptions(*watch, *args, true);
  AddReadingOptions(*watch, *args);
  watch->add_option("--count", args->count, "end after this many reads")->check(CLI::PositiveNumber);
  watch
      ->add_option("--press-every", args->pressEveryMs,
                   "the virtual instrument's read button pressed every MS milliseconds")
      ->check(CLI::PositiveNumber)
      ->needs("--virtual");
  watch->callback(run(Watch));

  CLI::App *layouts =
      app.add_subcommand("layouts", "the instrument's 30 print layouts and batch layout files (.BPF738)");
  // layouts alone does nothing: exactly one of pull or push must follow.
  layouts->require_subcommand(1);
  CLI::App *pull =
      layouts->add_subcommand("pull", "reads the instrument's print layouts into a batch layout file");
  pull->add_option("FILE", args->file, "batch layout file (.BPF738)")->required();
  AddInstrumentOptions(*pull, *args, false);
  pull->callback(run(LayoutsPull));
  CLI::App *push = layouts->add_subcommand(
      "push", "imports the file over the instrument's layouts, downloads them and reads them back to check");
  push->add_option("FILE", args->file, "batch layout file (.BPF738)")->required();
  AddInstrumentOptions(*push, *args, false);
  push->callback(run(LayoutsPush));

  AddFirmwareUpdateCommand(app, io, result);
}

const CommandGroupRegistration registration{AddInstrumentCommands};

}  // namespace

// Only the session-level options are copied. record is the inverse of --no-record, and
// readDelayMs, checked positive when given and 0 otherwise, fits the unsigned field. The printer,
// count and press interval are applied by the commands themselves.
SessionOptions SessionFor(const InstrumentArgs &args) {
  SessionOptions options;
  options.devicePath = args.device;
  options.virtualInstrument = args.virtualInstrument;
  options.accessory = args.accessory;
  options.dataDir = args.dataDir;
  options.record = !args.noRecord;
  options.readDelayMs = static_cast<uint32_t>(args.readDelayMs);
  return options;
}

// Claims the instrument; reports why not (exit code 3) otherwise.
int ClaimInstrument(InstrumentSession &session, ToolIo &io, std::string_view command) {
  // An unknown --accessory is a usage error listing the virtual accessories' names joined by 、,
  // and it is found before any claim is tried.
  if (!session.AccessoryKnown()) {
    std::string names;
    for (const std::string &name : InstrumentSession::VirtualAccessoryNames())
      names += (names.empty() ? "" : "、") + name;
    ReportError(io, command, "没有这个配件（--accessory 可以是序号 0 起、名称或其中一段）：" + names);
    return kExitUsage;
  }
  const qm::ConnectionState state = session.Claim();
  if (state == qm::ConnectionState::Connected) return kExitOk;
  // Every state other than Connected, including Occupied, is reported with its status text.
  ReportError(io, command, qm::StatusFor(state, 0).text);
  return kExitNoInstrument;
}

void WriteJsonLine(ToolIo &io, const nlohmann::ordered_json &object) {
  // dump(-1) keeps the object on one line, and the replace handler puts U+FFFD in place of invalid
  // UTF-8 instead of throwing.
  io.out << object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
  io.out.flush();  // a script reading a pipe sees each line at once
}

void AddInstrumentOptions(CLI::App &command, InstrumentArgs &args, bool withAccessory) {
  command.add_option("--device", args.device,
                     "the instrument's device path (when several are present; see devices)");
  CLI::Option *virtualFlag = command.add_flag(
      "--virtual", args.virtualInstrument, "a virtual instrument instead of the USB devices (demos, tests)");
  // --accessory is offered only to read and watch, and is refused unless --virtual is also given.
  if (withAccessory)
    command
        .add_option("--accessory", args.accessory,
                    "what the virtual instrument reads: index from 0, name or part of one")
        ->needs(virtualFlag);
  command.add_option("--data-dir", args.dataDir,
                     "the data folder (Options.ini, SN.TXT, QM-738 Records); default: the program's");
}

void AddReadingOptions(CLI::App &command, InstrumentArgs &args) {
  command.add_flag("--no-record", args.noRecord,
                   "no record of the reads (day's record file, reads file, SN.TXT, reads database)");
  command.add_option("--print", args.printer,
                     "prints each read's label on PRINTER with the current print settings, read back first");
  // The delay only means something to the virtual instrument, hence the needs on --virtual.
  command
      .add_option("--virtual-read-delay", args.readDelayMs,
                  "the virtual instrument sends each read's result MS milliseconds late (to see --timeout)")
      ->check(CLI::PositiveNumber)
      ->needs("--virtual");
}

}  // namespace qmtool

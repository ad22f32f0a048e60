// "firmware update": the update of "更新仪器固件程序" from the terminal. The sequence is the
// window's own (FirmwareUpdate, driven to its end by DriveFirmwareUpdate), and so is keeping the
// print layouts through it (LayoutsThroughUpdate); this file asks the question, shows the progress
// and tells the result. The firmware comes from the container carried by the window's program.
#include <CLI/CLI.hpp>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <ostream>

#include "InstrumentCli.h"
#include "firmware/FirmwareUpdate.h"
#include "instrument/VirtualInstrument.h"
#include "layouts/LayoutsThroughUpdate.h"
#include "platform/AppPaths.h"
#include "platform/Files.h"
#include "resources/ResourceContainer.h"

#ifdef _WIN32
#include <io.h>
// Tests whether a descriptor is a terminal. It is applied to descriptor 0 to decide whether
// questions can be asked, and to descriptor 1 to decide whether the progress bar is redrawn in
// place.
#define QM_ISATTY(fd) _isatty(fd)
#else
#include <unistd.h>
#define QM_ISATTY(fd) isatty(fd)
#endif

namespace qmtool {

namespace {

using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// Set only by the SIGINT handler and cleared just before the update is driven. It is atomic
// because the handler writes it asynchronously while drive.stop reads it.
std::atomic<bool> interrupted{false};

// Only stores the flag, so the handler stays signal-safe. The drive loop decides later whether the
// interrupt may stop anything.
extern "C" void OnUpdateInterrupt(int) {
  interrupted.store(true);
}

// Prints eight upper-case hex digits, so 0x1A2B becomes "0x00001A2B". The 16-byte buffer holds
// those ten characters and the terminator.
std::string Hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// Each double newline is first replaced by one space, then any single newline left becomes a
// space, so "a\n\nb\nc" becomes "a b c". The search restarts from the front after each
// replacement.
std::string OneLine(std::string text) {
  for (size_t at; (at = text.find("\n\n")) != std::string::npos;) text.replace(at, 2, " ");
  for (char &c : text)
    if (c == '\n') c = ' ';
  return text;
}

// The window's program beside this one: it carries the firmware.
std::string DefaultFirmwareSource() {
#ifdef _WIN32
  return qm::AppPaths::ExecutableDir() + "/qm738.exe";
#else
  return qm::AppPaths::ExecutableDir() + "/qm738";
#endif
}

// Percent, blocks, rate and time left: a bar redrawn in place on a terminal, a line every tenth
// otherwise, and with --json one object per whole percent.
class ProgressView {
 public:
  // Under --json the bar is switched off, so JSON output never gets carriage-return redraws mixed
  // into it.
  ProgressView(ToolIo &io, bool terminal) : io_(io), terminal_(terminal && !io.json) {}

  // A kShow with the caption "更新：" starts the timed block transfer. A kShow with any other caption
  // is printed as a status line. Other progress kinds only move the bar while a transfer is
  // running, and kHide closes it.
  void Show(const qm::FirmwareUpdateProgress &progress) {
    using Kind = qm::FirmwareUpdateProgress::Kind;
    if (progress.kind == Kind::kHide) {
      EndBar();
      return;
    }
    if (progress.kind == Kind::kShow) {
      // A new kShow arriving mid-transfer first draws the old transfer at its final value, then
      // closes its bar.
      if (transferring_) Move(progress.value);  // the last block went out: 100 %
      EndBar();
      minimum_ = progress.minimum;
      maximum_ = progress.maximum;
      if (progress.caption != "更新：") {  // the restart: no blocks any more
        Say(progress.caption);
        return;
      }
      start_ = Clock::now();
      transferring_ = true;
      lastPercent_ = -1;
    }
    if (transferring_) Move(progress.value);
  }

  void EndBar() {
    if (barShown_) io_.out << '\n';
    barShown_ = false;
    transferring_ = false;
  }

  void Say(const std::string &text) {
    EndBar();
    if (io_.json)
      WriteJsonLine(io_, {{"event", "status"}, {"text", text}});
    else
      io_.out << text << '\n' << std::flush;
  }

 private:
  // Worked example with minimum 0 and maximum 100000: blocks = (100000+2047)/2048 = 49. At offset
  // 51200, done = 25 and percent = 25*100/49 = 51. A block is 2048 bytes, so KiB/s is rate*2, and
  // the seconds left are (49-25)/rate.
  void Move(uint32_t offset) {
    constexpr uint32_t kBlock = 2048;
    // When maximum is not above minimum, the span falls back to 1. That keeps blocks at least 1,
    // so the percent division never divides by zero.
    const uint32_t span = maximum_ > minimum_ ? maximum_ - minimum_ : 1;
    const uint32_t blocks = (span + kBlock - 1) / kBlock;
    const uint32_t done = offset > minimum_ ? (offset - minimum_) / kBlock : 0;  // sent before this one
    // The product is widened to 64 bits so that done*100 cannot overflow for large images.
    const int percent = static_cast<int>(uint64_t{done} * 100 / blocks);
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    const double rate = seconds > 0 && done > 0 ? done / seconds : 0;  // blocks a second
    const double left = rate > 0 ? (blocks - done) / rate : 0;
    char text[160];
    if (io_.json) {
      // JSON mode writes one object each time the whole percent changes, and nothing in between.
      if (percent == lastPercent_) return;
      lastPercent_ = percent;
      WriteJsonLine(io_, {{"event", "progress"},
                          {"percent", percent},
                          {"block", done},
                          {"blocks", blocks},
                          {"kibPerSecond", static_cast<int>(rate * 2)},
                          {"secondsLeft", static_cast<int>(left + 0.5)}});
      return;
    }
    if (terminal_) {
      const Clock::time_point now = Clock::now();
      // Terminal redraws are limited to one every 100 ms. The very first block (done 0) is always
      // drawn.
      if (now - lastDraw_ < std::chrono::milliseconds(100) && done != 0) return;
      lastDraw_ = now;
      constexpr int kWidth = 30;
      const int filled = percent * kWidth / 100;
      std::snprintf(text, sizeof text, "\r更新固件 [%s%s] %3d%%  %u/%u 块  %.1f KiB/s  剩余 %d:%02d ",
                    std::string(static_cast<size_t>(filled), '#').c_str(),
                    std::string(static_cast<size_t>(kWidth - filled), '.').c_str(), percent, done, blocks,
                    rate * 2, static_cast<int>(left) / 60, static_cast<int>(left) % 60);
      io_.out << text << std::flush;
      barShown_ = true;
      return;
    }
    // Plain output prints a line only when the tens digit changes. The lastPercent_ >= 0 test is
    // needed because -1/10 is 0 in C++; without it, a first value from 0 to 9 would be skipped.
    if (percent / 10 == lastPercent_ / 10 && lastPercent_ >= 0) return;
    lastPercent_ = percent;
    std::snprintf(text, sizeof text, "更新固件 %3d%%  %u/%u 块  %.1f KiB/s  剩余 %d 秒\n", percent, done,
                  blocks, rate * 2, static_cast<int>(left + 0.5));
    io_.out << text << std::flush;
  }

  ToolIo &io_;
  const bool terminal_;
  uint32_t minimum_ = 0, maximum_ = 0;
  bool transferring_ = false;
  bool barShown_ = false;
  // -1 means nothing has been reported yet for the current transfer.
  int lastPercent_ = -1;
  Clock::time_point start_{}, lastDraw_{};
};

// Asks on the terminal; true for y or 是.
bool AskOnTerminal(ToolIo &io, const std::string &question) {
  // The question is flattened to one line. End of input or a read failure counts as "no".
  io.out << OneLine(question) << " [y/N] " << std::flush;
  std::string answer;
  if (!std::getline(io.in, answer)) return false;
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "是";
}

// Order of work: checks that confirmation is possible and the firmware source exists, arms any
// virtual faults, claims and identifies the instrument, and records the old checksum. It then
// wires layouts, options and hooks into FirmwareUpdate, drives it with Ctrl+C trapped, and maps
// the outcome to an exit code.
int FirmwareUpdateRun(ToolIo &io, const InstrumentArgs &args) {
  static constexpr char kCommand[] = "firmware update";
  // Only the real stdin, when it is a terminal, can answer questions; a substituted input stream
  // counts as non-interactive. Without --yes in that case, the command stops with a usage error.
  const bool terminalIn = &io.in == &std::cin && QM_ISATTY(0);
  if (!args.yes && !terminalIn) {
    ReportError(io, kCommand, "更新固件前要确认：在终端上运行，或者加 --yes");
    return kExitUsage;
  }
  const std::string source = args.from.empty() ? DefaultFirmwareSource() : args.from;
  if (!std::filesystem::exists(qm::PathFromUtf8(source))) {
    ReportError(io, kCommand, "找不到带固件的程序（用 --from 指定 qm738）", source);
    return kExitFailed;
  }

  InstrumentSession session(SessionFor(args));
  if (qm::instrument::VirtualInstrument *instrument = session.Virtual()) {
    // The faults the virtual instrument can play, to see a failed update reported.
    if (args.fault == "drop-block") instrument->SetBlockFault(qm::instrument::BlockFault::kDrop, 40);
    if (args.fault == "alter-block") instrument->SetBlockFault(qm::instrument::BlockFault::kCorrupt, 40);
  }
  if (const int code = ClaimInstrument(session, io, kCommand); code != kExitOk) return code;
  if (!session.Identify()) {
    ReportError(io, kCommand, "仪器没有应答（仪器信息）");
    return kExitTimeout;
  }
  // The checksum read before the update is shown next to the new one, and it is the only one
  // reported when the firmware was already up to date.
  const uint32_t before = session.Info().firmwareChecksum();

  ProgressView view(io, &io.out == &std::cout && QM_ISATTY(1));
  std::vector<std::string> messages;
  // The first callback decides whether to go on when the layout backup fails; with --yes it
  // answers no. The second decides whether to restore the layouts afterwards; with --yes it
  // answers yes.
  qm::LayoutsThroughUpdate layouts(
      session.Link(), session.DataDir(),
      {[&](const std::string &error) {
         return args.yes ? false
                         : AskOnTerminal(io, "无法备份仪器上的打印版式：" + error +
                                                 "。更新可能会清除这些打印版式。不备份也继续更新固件吗?");
       },
       [&] { return args.yes || AskOnTerminal(io, qm::kRestoreLayoutsQuestion); }});
  qm::FirmwareUpdateOptions options;
  // The path is captured by value, so each resource entry is read from the file only when the
  // update asks for that index.
  options.resources = [path = qm::PathFromUtf8(source)](int32_t index) {
    return qm::ReadResourceEntryFromFile(path, index);
  };
  // Returning false here keeps the update from starting. When a backup was made, its path is
  // announced first.
  options.beforeUpdate = [&] {
    if (!layouts.BeforeUpdate()) return false;
    if (layouts.Backup()) view.Say("打印版式已备份到 " + layouts.Backup()->path);
    return true;
  };
  using Restore = qm::LayoutsThroughUpdate::Restore;
  // Stays kNoBackup unless afterSuccess runs, which happens only after a successful update.
  Restore restore = Restore::kNoBackup;
  options.afterSuccess = [&] { restore = layouts.AfterSuccess(); };
  bool unplugArmed = false;
  qm::FirmwareUpdateHooks hooks;
  hooks.confirm = [&](const std::string &question) { return args.yes || AskOnTerminal(io, question); };
  hooks.inform = [&](const std::string &text) { messages.push_back(text); };
  // The unplug fault is armed once, on the kShow that starts the block transfer, so the virtual
  // instrument disappears partway through the blocks.
  hooks.progress = [&](const qm::FirmwareUpdateProgress &progress) {
    view.Show(progress);
    // The virtual instrument pulled out in the middle of the blocks.
    if (!unplugArmed && args.fault == "unplug" && session.Virtual() &&
        progress.kind == qm::FirmwareUpdateProgress::Kind::kShow && progress.caption == "更新：") {
      unplugArmed = true;
      session.Virtual()->SetUnplugAfterReports(40 * 33);
    }
  };
  qm::FirmwareUpdate update(session.Link(), session.InfoMaskConstant(), options, hooks);

  // The flag is cleared before the handler is installed, so an earlier Ctrl+C cannot stop this
  // run.
  interrupted.store(false);
  auto previousInt = std::signal(SIGINT, OnUpdateInterrupt);
  qm::FirmwareDriveOptions drive;
  // Ctrl+C is honoured while nothing is being written; once the blocks go out the update runs to
  // its end, as the window does not close during it.
  drive.stop = [&] { return interrupted.load() && !update.HoldsInstrument(); };
  const qm::FirmwareDriveResult outcome =
      qm::DriveFirmwareUpdate(update, session.Link(), session.InfoMaskConstant(), true, drive);
  // The previous SIGINT handler is restored before any reporting. EndBar then ends a bar line that
  // may still be open.
  std::signal(SIGINT, previousInt);
  view.EndBar();

  using Check = qm::FirmwareCheckOutcome;
  // The check made after the instrument returned is used when there is one; otherwise the first
  // check is used.
  const Check last = outcome.afterReturn.value_or(outcome.first);
  std::string joined;
  for (const std::string &message : messages) joined += (joined.empty() ? "" : " ") + OneLine(message);
  if (outcome.result && outcome.result->success) {
    const uint32_t now = session.Info().firmwareChecksum();
    // Indexed by the Restore value, so this array's order has to follow the order of that enum.
    static const char *const kRestoreNames[] = {"none", "unchanged", "kept", "restored", "failed"};
    const char *layoutsState = kRestoreNames[static_cast<int>(restore)];
    if (io.json) {
      WriteJsonLine(io, {{"event", "firmware"},
                         {"success", true},
                         {"before", Hex32(before)},
                         {"checksum", Hex32(now)},
                         {"expected", Hex32(update.Image() ? update.Image()->checksum : 0)},
                         {"layouts", layoutsState},
                         {"message", joined}});
    } else {
      io.out << joined << "（固件校验 " << Hex32(before) << " → " << Hex32(now) << "，已核对）\n";
      if (restore == Restore::kRestored) io.out << "打印版式已恢复\n";
    }
    // The firmware did update, but the command still exits as failed when the layouts could not be
    // put back, and it names the backup file.
    if (restore == Restore::kFailed) {
      ReportError(io, kCommand, "打印版式未能恢复，备份在 " + layouts.Backup()->path);
      return kExitFailed;
    }
    return kExitOk;
  }
  // Up to date: nothing was sent, and this counts as success with the unchanged checksum.
  if (last == Check::kUpToDate) {
    if (io.json)
      WriteJsonLine(
          io, {{"event", "firmware"}, {"success", true}, {"checksum", Hex32(before)}, {"message", joined}});
    else
      io.out << joined << "（固件校验 " << Hex32(before) << "）\n";
    return kExitOk;
  }
  // Interruption is reported before a return timeout, and both are reported before the individual
  // check outcomes.
  if (outcome.stopped) {
    ReportError(io, kCommand, "已中断，仪器的固件没有改动");
    return kExitFailed;
  }
  if (outcome.returnTimedOut) {
    ReportError(io, kCommand, "仪器没有回到固件更新模式");
    return kExitTimeout;
  }
  switch (last) {
    case Check::kNoInstrument:
      ReportError(io, kCommand, joined.empty() ? "仪器未连接" : joined);
      return kExitNoInstrument;
    case Check::kNotIdentified:
      ReportError(io, kCommand, "仪器没有应答（仪器信息）");
      return kExitTimeout;
    case Check::kDeclined:
      ReportError(io, kCommand, "没有更新固件");
      return kExitFailed;
    default:
      ReportError(io, kCommand, joined.empty() ? "固件更新失败" : joined);
      return kExitFailed;
  }
}

}  // namespace

// The arguments live in a shared_ptr owned by the callback, so they outlive this function. io and
// result are captured by reference and must outlive the parse. --virtual-fault is accepted only
// together with --virtual and with one of the three listed names.
void AddFirmwareUpdateCommand(CLI::App &app, ToolIo &io, int &result) {
  const auto args = std::make_shared<InstrumentArgs>();
  CLI::App &firmware = CommandGroup(app, "firmware", "firmware images and updates");
  CLI::App *update =
      firmware.add_subcommand("update",
                              "sends the firmware qm738 carries to the instrument (print layouts backed up "
                              "first) and checks the checksum it then reports");
  update->add_flag("--yes", args->yes,
                   "no questions: update, and download the layouts again if the update changed them");
  update->add_option("--from", args->from,
                     "the program whose firmware is sent (default: qm738 in the same folder)");
  AddInstrumentOptions(*update, *args, false);
  update
      ->add_option("--virtual-fault", args->fault,
                   "the virtual instrument loses a block, alters one or is pulled out during the update")
      ->check(CLI::IsMember({"drop-block", "alter-block", "unplug"}))
      ->needs("--virtual");
  update->callback([&io, &result, args] { result = FirmwareUpdateRun(io, *args); });
}

}  // namespace qmtool

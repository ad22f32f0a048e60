#pragma once
// The options the instrument commands share.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "InstrumentSession.h"
#include "ToolCli.h"

namespace qmtool {

struct InstrumentArgs {
  std::string device;
  bool virtualInstrument = false;
  std::string accessory;
  std::string dataDir;
  bool noRecord = false;
  std::string printer;  // read, watch: the PC printer for each read's label
  double timeoutSeconds = 10;
  int count = 0;         // watch: reads before it ends (0: until interrupted)
  int pressEveryMs = 0;  // watch --virtual: the read button pressed this often
  int readDelayMs = 0;   // read, watch --virtual: the instrument's results come this late
  bool yes = false;      // firmware update: no question
  std::string from;      // firmware update: the program whose carried firmware is sent
  std::string fault;     // firmware update --virtual: the fault the virtual instrument plays
  std::string file;
};

// --device, --virtual, (--accessory), --data-dir.
void AddInstrumentOptions(CLI::App &command, InstrumentArgs &args, bool withAccessory);
// --no-record, --print, --virtual-read-delay.
void AddReadingOptions(CLI::App &command, InstrumentArgs &args);

// The session the options ask for.
SessionOptions SessionFor(const InstrumentArgs &args);
// Claims the instrument; otherwise reports why (one error line) and returns the exit code.
int ClaimInstrument(InstrumentSession &session, ToolIo &io, std::string_view command);
// One JSON object on a line of its own, flushed at once.
void WriteJsonLine(ToolIo &io, const nlohmann::ordered_json &object);

// "firmware update" (InstrumentFirmware.cpp).
void AddFirmwareUpdateCommand(CLI::App &app, ToolIo &io, int &result);

}  // namespace qmtool

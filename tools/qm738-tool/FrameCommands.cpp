// qm738-tool frame encode COMMAND HEXPAYLOAD / frame decode: the frame codec of the program,
// for scripting and checking captures.
#include <algorithm>
#include <cctype>
#include <iostream>
#include <optional>

#include "ToolCli.h"
#include "link/FrameProtocol.h"

namespace {

using qmtool::ReportError;
using qmtool::ToolIo;

// Hexadecimal digits (blanks ignored) to bytes; on failure `problem` says why.
std::optional<std::vector<uint8_t>> ParseHex(const std::string &text, std::string *problem = nullptr) {
  std::vector<uint8_t> bytes;
  std::string digits;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) {
      if (problem) *problem = "is not hexadecimal (it holds '" + std::string(1, c) + "')";
      return std::nullopt;
    }
    digits += c;
  }
  // Odd digit counts are rejected before conversion so every byte comes from an aligned pair. Text
  // of only blanks yields an empty vector rather than a failure, which Decode treats as a blank
  // line.
  if (digits.size() % 2) {
    if (problem) *problem = "has an odd number of hexadecimal digits";
    return std::nullopt;
  }
  // All digits are already checked as hexadecimal, so stoi cannot throw here; "0aFF" gives 0x0A,
  // 0xFF.
  for (size_t i = 0; i < digits.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return bytes;
}

// The first eight bytes of a report that opens a frame. Decode uses them only to recognise a
// header the assembler did not accept.
constexpr uint8_t kHeaderMarker[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0x55, 0x55, 0x55, 0x55};

// Two upper-case digits a byte with no separators, e.g. 0x0A 0xFF prints as 0AFF.
void PrintHex(std::ostream &out, std::span<const uint8_t> bytes) {
  static const char digits[] = "0123456789ABCDEF";
  for (uint8_t b : bytes) out << digits[b >> 4] << digits[b & 15];
}

int Encode(ToolIo &io, const std::string &commandText, const std::string &payloadText) {
  unsigned long command = 0;
  try {
    size_t used = 0;
    // used must cover the whole text, so "12x" fails. A value above 255 is turned into the same
    // exception so that one message covers every bad COMMAND.
    command = std::stoul(commandText, &used, 10);
    if (used != commandText.size() || command > 255) throw std::out_of_range("command");
  } catch (const std::exception &) {
    ReportError(io, "frame encode", "COMMAND must be a decimal number from 0 to 255");
    return qmtool::kExitUsage;
  }
  std::string problem;
  auto payload = ParseHex(payloadText, &problem);
  if (!payload) {
    ReportError(io, "frame encode",
                "HEXPAYLOAD " + problem + "; it must be an even number of hexadecimal digits");
    return qmtool::kExitUsage;
  }
  // The payload limit is checked here so the user gets a size message before EncodeFrame is
  // called.
  if (payload->size() > qm::kMaxFramePayload) {
    ReportError(io, "frame encode",
                "HEXPAYLOAD holds " + std::to_string(payload->size()) +
                    " bytes; the instrument takes at most " + std::to_string(qm::kMaxFramePayload) +
                    " bytes a frame");
    return qmtool::kExitUsage;
  }
  // Each report EncodeFrame returns goes on its own line in hexadecimal.
  for (const auto &report : qm::EncodeFrame(static_cast<uint8_t>(command), *payload)) {
    PrintHex(io.out, report);
    io.out << '\n';
  }
  return qmtool::kExitOk;
}

// Prints every complete frame with a good checksum. A line that is no report, a frame whose
// checksum disagrees, a header announcing more than a frame holds and a frame cut off by the end
// of the input each give an error line, and make the exit code 1.
int Decode(ToolIo &io) {
  qm::FrameAssembler assembler;
  std::string line;
  int lineNo = 0, bad = 0, frameLine = 0;
  const auto fail = [&](int at, const std::string &message) {
    ReportError(io, "frame decode", "line " + std::to_string(at) + ": " + message);
    ++bad;
  };
  while (std::getline(io.in, line)) {
    ++lineNo;
    auto bytes = ParseHex(line);
    if (bytes && bytes->empty()) continue;  // blank line
    if (!bytes || bytes->size() != qm::kHidReportDataSize) {
      fail(lineNo, (bytes ? std::to_string(bytes->size()) + " bytes" : std::string("not hexadecimal")) +
                       "; frame decode reads input reports of " + std::to_string(qm::kHidReportDataSize) +
                       " bytes (" + std::to_string(2 * qm::kHidReportDataSize) +
                       " hexadecimal digits a line, without the report ID byte)");
      continue;
    }
    qm::HidReportData report{};
    std::copy(bytes->begin(), bytes->end(), report.begin());
    // Frame starts and ends are found by comparing the assembler's state before and after each
    // report. A change from 0 to 1 opens a frame, whose line is kept in frameLine for later
    // messages, and 1 to 0 closes one.
    const uint32_t stateBefore = assembler.state;
    qm::FeedReport(assembler, report);
    if (stateBefore == 0 && assembler.state == 1) frameLine = lineNo;
    // A report carrying the header marker that leaves the state at 0 was a header the assembler
    // refused. Its bytes 8 to 11 are read as a little-endian length, so 08 00 01 00 reports 65544,
    // and widening the top byte keeps the shift out of int's sign bit.
    if (stateBefore == 0 && assembler.state == 0 &&
        std::equal(report.begin(), report.begin() + 8, kHeaderMarker)) {
      const uint32_t length = report[8] | report[9] << 8 | report[10] << 16 | uint32_t{report[11]} << 24;
      fail(lineNo, "frame header announces " + std::to_string(length) + " bytes, more than the " +
                       std::to_string(qm::kMaxFramePayload) + " a frame holds; skipped");
    }
    if (stateBefore == 1 && assembler.state == 0) {
      if (assembler.complete) {
        // The flag is cleared after printing so the next frame that ends without setting it is
        // reported as dropped rather than printed again.
        assembler.complete = false;
        io.out << assembler.command << ' ' << assembler.length << ' ';
        PrintHex(io.out, assembler.Payload());
        io.out << '\n';
      } else {
        fail(frameLine, "frame of command " + std::to_string(assembler.command) + " (" +
                            std::to_string(assembler.length) +
                            " bytes) dropped: its checksum does not match");
      }
    }
  }
  // A frame still open when input ends is reported at the line of its header.
  if (assembler.state == 1)
    fail(frameLine, "frame of command " + std::to_string(assembler.command) +
                        " cut off: " + std::to_string(assembler.received) + " of " +
                        std::to_string(assembler.length) + " bytes before the end of the input");
  return bad ? qmtool::kExitFailed : qmtool::kExitOk;
}

void Add(CLI::App &app, ToolIo &io, int &result) {
  CLI::App &group = qmtool::CommandGroup(app, "frame", "the instrument's USB frames");
  // Static because the run callbacks read them after Add has returned. HEXPAYLOAD is optional, and
  // an empty one encodes an empty payload.
  static std::string command, payload;
  CLI::App *encode =
      group.add_subcommand("encode", "the output reports of one frame, 65 bytes a line in hexadecimal");
  encode->add_option("COMMAND", command, "the command number, 0 to 255")->required();
  encode->add_option("HEXPAYLOAD", payload, "the payload in hexadecimal digits (none: empty)");
  qmtool::OnRun(*encode, result, [&io] { return Encode(io, command, payload); });

  CLI::App *decode = group.add_subcommand(
      "decode",
      "frames from input reports on standard input (128 hexadecimal digits a line): COMMAND LENGTH PAYLOAD");
  qmtool::OnRun(*decode, result, [&io] { return Decode(io); });
}

const qmtool::CommandGroupRegistration registration{{"frame"}, Add};

}  // namespace

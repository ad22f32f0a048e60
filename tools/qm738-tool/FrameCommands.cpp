// qm738-tool frame encode COMMAND HEXPAYLOAD / frame decode: the frame codec of the program,
// for scripting and checking captures.
#include <cctype>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>

#include "ToolCommand.h"
#include "link/FrameProtocol.h"

namespace {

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
  if (digits.size() % 2) {
    if (problem) *problem = "has an odd number of hexadecimal digits";
    return std::nullopt;
  }
  for (size_t i = 0; i < digits.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return bytes;
}

void PrintHex(std::ostream &out, std::span<const uint8_t> bytes) {
  static const char digits[] = "0123456789ABCDEF";
  for (uint8_t b : bytes) out << digits[b >> 4] << digits[b & 15];
}

int Encode(const std::vector<std::string> &args, std::istream &, std::ostream &out, std::ostream &err) {
  if (args.empty() || args.size() > 2) {
    err << "usage: qm738-tool frame encode COMMAND HEXPAYLOAD\n";
    return 2;
  }
  unsigned long command = 0;
  try {
    size_t used = 0;
    command = std::stoul(args[0], &used, 10);
    if (used != args[0].size() || command > 255) throw std::out_of_range("command");
  } catch (const std::exception &) {
    err << "frame encode: COMMAND must be a decimal number from 0 to 255\n";
    return 2;
  }
  std::string problem;
  auto payload = ParseHex(args.size() > 1 ? args[1] : "", &problem);
  if (!payload) {
    err << "frame encode: HEXPAYLOAD " << problem << "; it must be an even number of hexadecimal digits\n";
    return 2;
  }
  if (payload->size() > qm::kMaxFramePayload) {
    err << "frame encode: HEXPAYLOAD holds " << payload->size() << " bytes; the instrument takes at most "
        << qm::kMaxFramePayload << " bytes a frame\n";
    return 2;
  }
  for (const auto &report : qm::EncodeFrame(static_cast<uint8_t>(command), *payload)) {
    PrintHex(out, report);
    out << '\n';
  }
  return 0;
}

int Decode(const std::vector<std::string> &args, std::istream &in, std::ostream &out, std::ostream &err) {
  if (!args.empty()) {
    err << "usage: qm738-tool frame decode < REPORTS\n";
    return 2;
  }
  qm::FrameAssembler assembler;
  std::string line;
  int lineNo = 0, bad = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    auto bytes = ParseHex(line);
    if (bytes && bytes->empty()) continue;  // blank line
    if (!bytes || bytes->size() != qm::kHidReportDataSize) {
      err << "frame decode: line " << lineNo << ": ";
      if (!bytes)
        err << "not hexadecimal";
      else
        err << bytes->size() << " bytes";
      err << "; frame decode reads input reports of " << qm::kHidReportDataSize << " bytes ("
          << 2 * qm::kHidReportDataSize << " hexadecimal digits a line, without the report ID byte)\n";
      ++bad;
      continue;
    }
    qm::HidReportData report{};
    std::copy(bytes->begin(), bytes->end(), report.begin());
    qm::FeedReport(assembler, report);
    if (assembler.complete) {
      assembler.complete = false;
      out << assembler.command << ' ' << assembler.length << ' ';
      PrintHex(out, assembler.Payload());
      out << '\n';
    }
  }
  return bad ? 1 : 0;
}

const qmtool::ToolCommandRegistration encode{{"frame encode", "COMMAND HEXPAYLOAD", Encode}};
const qmtool::ToolCommandRegistration decode{{"frame decode", "< REPORTS (128 hex digits a line)", Decode}};

}  // namespace

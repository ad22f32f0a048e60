// qm738-tool hex load FILE --capacity N --base ADDR [--out IMAGE]: one Intel HEX text loaded as the
// firmware update loads it; prints the image end.
// qm738-tool firmware build --arm ARM.hex --mini MINI.hex --key K0,K1,K2,K3,K4,K5 [--out IMAGE]:
// the image an instrument with that key should hold; prints its end, checksum and block count.
// qm738-tool firmware sample --seed N [--arm ARM.hex] [--mini MINI.hex]: made-up firmware texts.
//
// Numbers are decimal or hexadecimal with 0x. Messages of the program are printed in UTF-8.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>

#include "ToolCommand.h"
#include "firmware/FirmwareImage.h"
#include "firmware/HexImage.h"
#include "firmware/SampleFirmware.h"
#include "platform/Gbk.h"

namespace {

// Largest image `hex load` will allocate.
constexpr uint64_t kMaxCapacity = 0x10000000;

std::optional<uint64_t> ParseNumber(const std::string &text, uint64_t max) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char *first = text.data() + (hex ? 2 : 0);
  const char *last = text.data() + text.size();
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(first, last, value, hex ? 16 : 10);
  if (first == last || ec != std::errc() || end != last || value > max) return std::nullopt;
  return value;
}

// "--name value" pairs; false (with a message) for anything else or an option not in `known`.
bool ParseOptions(const std::vector<std::string> &args, size_t first, const std::vector<std::string> &known,
                  std::map<std::string, std::string> &options, std::ostream &err) {
  for (size_t i = first; i < args.size(); i += 2) {
    if (std::find(known.begin(), known.end(), args[i]) == known.end() || i + 1 >= args.size()) {
      err << "unexpected argument: " << args[i] << '\n';
      return false;
    }
    options[args[i]] = args[i + 1];
  }
  return true;
}

std::optional<std::string> ReadText(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return std::nullopt;
  return text;
}

bool WriteBytes(const std::string &path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  file.close();
  return !file.fail();
}

bool WriteBytes(const std::string &path, std::span<const uint8_t> bytes) {
  return WriteBytes(path, std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
}

std::string Hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

void PrintHexError(std::ostream &err, const qm::HexError &error) {
  if (error.line > 0) err << "line " << error.line << ": ";
  err << error.reason << '\n';
}

int HexLoad(const std::vector<std::string> &args, std::istream &, std::ostream &out, std::ostream &err) {
  static const char kUsage[] = "usage: qm738-tool hex load FILE --capacity N --base ADDR [--out IMAGE]\n";
  std::map<std::string, std::string> options;
  if (args.empty() || !ParseOptions(args, 1, {"--capacity", "--base", "--out"}, options, err) ||
      !options.count("--capacity")) {
    err << kUsage;
    return 2;
  }
  const auto capacity = ParseNumber(options["--capacity"], kMaxCapacity);
  const auto base = ParseNumber(options.count("--base") ? options["--base"] : "0", 0xFFFFFFFF);
  if (!capacity || !base) {
    err << "hex load: --capacity (at most 0x10000000) and --base must be numbers, decimal or 0x hex\n";
    return 2;
  }
  const auto text = ReadText(args[0]);
  if (!text) {
    err << "hex load: cannot read " << args[0] << '\n';
    return 1;
  }
  std::vector<uint8_t> image(static_cast<size_t>(*capacity), 0);
  qm::HexError error;
  const uint32_t end = qm::LoadHexImage(image, static_cast<uint32_t>(*base), *text, &error);
  if (end == 0) {
    PrintHexError(err, error);
    return 1;
  }
  if (options.count("--out") && !WriteBytes(options["--out"], image)) {
    err << "hex load: cannot write " << options["--out"] << '\n';
    return 1;
  }
  out << "end " << Hex32(end) << '\n';
  return 0;
}

std::optional<qm::ImageKey> ParseKey(const std::string &text) {
  qm::ImageKey key{};
  size_t start = 0;
  for (size_t i = 0; i < 6; ++i) {
    const size_t comma = text.find(',', start);
    if ((i < 5) == (comma == std::string::npos)) return std::nullopt;  // exactly five commas
    const auto value = ParseNumber(text.substr(start, comma - start), 0xFFFF);
    if (!value) return std::nullopt;
    key[2 * i] = static_cast<uint8_t>(*value);
    key[2 * i + 1] = static_cast<uint8_t>(*value >> 8);
    start = comma + 1;
  }
  return key;
}

int FirmwareBuild(const std::vector<std::string> &args, std::istream &, std::ostream &out,
                  std::ostream &err) {
  static const char kUsage[] =
      "usage: qm738-tool firmware build --arm ARM.hex --mini MINI.hex --key K0,K1,K2,K3,K4,K5 [--out "
      "IMAGE]\n";
  std::map<std::string, std::string> options;
  if (!ParseOptions(args, 0, {"--arm", "--mini", "--key", "--out"}, options, err) ||
      !options.count("--arm") || !options.count("--mini") || !options.count("--key")) {
    err << kUsage;
    return 2;
  }
  const auto key = ParseKey(options["--key"]);
  if (!key) {
    err << "firmware build: --key takes six 16-bit numbers separated by commas\n";
    return 2;
  }
  const auto arm = ReadText(options["--arm"]);
  const auto mini = ReadText(options["--mini"]);
  if (!arm || !mini) {
    err << "firmware build: cannot read " << options[arm ? "--mini" : "--arm"] << '\n';
    return 1;
  }
  qm::FirmwareBuildError error;
  const auto image = qm::BuildFirmwareImage(*arm, *mini, *key, &error);
  if (!image) {
    err << qm::Utf8FromGbk(qm::FirmwareLoadFailedMessage(error.part)) << '\n';
    PrintHexError(err, error.hex);
    return 1;
  }
  if (options.count("--out") && !WriteBytes(options["--out"], image->bytes)) {
    err << "firmware build: cannot write " << options["--out"] << '\n';
    return 1;
  }
  out << "end " << Hex32(image->end) << " checksum " << Hex32(image->checksum) << " blocks "
      << image->blockCount << '\n';
  return 0;
}

int FirmwareSample(const std::vector<std::string> &args, std::istream &, std::ostream &, std::ostream &err) {
  static const char kUsage[] =
      "usage: qm738-tool firmware sample --seed N [--arm ARM.hex] [--mini MINI.hex]\n";
  std::map<std::string, std::string> options;
  if (!ParseOptions(args, 0, {"--seed", "--arm", "--mini"}, options, err) || !options.count("--seed") ||
      (!options.count("--arm") && !options.count("--mini"))) {
    err << kUsage;
    return 2;
  }
  const auto seed = ParseNumber(options["--seed"], 0xFFFFFFFF);
  if (!seed) {
    err << "firmware sample: --seed must be a 32-bit number\n";
    return 2;
  }
  for (const char *name : {"--arm", "--mini"}) {
    if (!options.count(name)) continue;
    const bool isArm = name[2] == 'a';
    const std::string text =
        isArm ? qm::EncodeIntelHex(qm::SampleArmFirmware(static_cast<uint32_t>(*seed)), qm::kSampleArmStart)
              : qm::EncodeIntelHex(qm::SampleMiniMcuFirmware(static_cast<uint32_t>(*seed)), 0);
    if (!WriteBytes(options[name], std::string_view(text))) {
      err << "firmware sample: cannot write " << options[name] << '\n';
      return 1;
    }
  }
  return 0;
}

const qmtool::ToolCommandRegistration hexLoad{
    {"hex load", "FILE --capacity N --base ADDR [--out IMAGE]  (numbers decimal or 0x hex)", HexLoad}};
const qmtool::ToolCommandRegistration firmwareBuild{
    {"firmware build", "--arm ARM.hex --mini MINI.hex --key K0,K1,K2,K3,K4,K5 [--out IMAGE]", FirmwareBuild}};
const qmtool::ToolCommandRegistration firmwareSample{
    {"firmware sample", "--seed N [--arm ARM.hex] [--mini MINI.hex]", FirmwareSample}};

}  // namespace

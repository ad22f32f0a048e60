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
#include <optional>

#include "ToolCli.h"
#include "firmware/FirmwareImage.h"
#include "firmware/HexImage.h"
#include "firmware/SampleFirmware.h"
#include "platform/Gbk.h"

namespace {

using qmtool::ReportError;
using qmtool::ToolIo;

// Largest image `hex load` will allocate.
constexpr uint64_t kMaxCapacity = 0x10000000;

// A leading 0x or 0X switches to base 16 and is skipped. from_chars must then consume every
// remaining character, so an empty text, a bare "0x", a sign, trailing junk such as "12k", 64-bit
// overflow or a value above max each give nullopt. Example: "0x1F" with max 0xFFFF yields 31.
std::optional<uint64_t> ParseNumber(const std::string &text, uint64_t max) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char *first = text.data() + (hex ? 2 : 0);
  const char *last = text.data() + text.size();
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(first, last, value, hex ? 16 : 10);
  if (first == last || ec != std::errc() || end != last || value > max) return std::nullopt;
  return value;
}

// Reads the file in binary mode, so the bytes reach the HEX loader with their line endings
// untouched. It returns nullopt when the file cannot be opened or a read error occurs; an empty
// file gives an empty text.
std::optional<std::string> ReadText(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return std::nullopt;
  return text;
}

// Truncates any existing file. A failed open, write or close each leave the fail bit set, and it
// is checked only after close, so buffered data that cannot be flushed also counts as failure.
bool WriteBytes(const std::string &path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  file.close();
  return !file.fail();
}

bool WriteBytes(const std::string &path, std::span<const uint8_t> bytes) {
  return WriteBytes(path, std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
}

// Eight upper-case digits after 0x, so 0x12A00 prints as 0x00012A00; the 16-byte buffer holds the
// ten characters and the terminator.
std::string Hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// The loader's reason, with the line of the HEX text when there is one.
std::string HexErrorText(const qm::HexError &error) {
  return (error.line > 0 ? "line " + std::to_string(error.line) + ": " : std::string()) + error.reason;
}

// Raw option texts for all three subcommands of this file. Numbers stay strings until a handler
// parses them, so bad values get this file's own messages. base starts as "0" so --base may be
// left out.
struct Options {
  std::string file, capacity, base = "0", out, arm, mini, key, seed;
};

int HexLoad(ToolIo &io, const Options &o) {
  // The capacity limit is checked before the image vector is allocated, so a huge --capacity fails
  // as a usage error instead of allocating.
  const auto capacity = ParseNumber(o.capacity, kMaxCapacity);
  const auto base = ParseNumber(o.base, 0xFFFFFFFF);
  if (!capacity || !base) {
    ReportError(io, "hex load",
                "--capacity (at most 0x10000000) and --base must be numbers, decimal or 0x hex");
    return qmtool::kExitUsage;
  }
  const auto text = ReadText(o.file);
  if (!text) {
    ReportError(io, "hex load", "cannot read", o.file);
    return qmtool::kExitFailed;
  }
  std::vector<uint8_t> image(static_cast<size_t>(*capacity), 0);
  qm::HexError error;
  // LoadHexImage fills the zeroed image relative to base and returns the end address. A return of
  // 0 means failure, with the reason left in error.
  const uint32_t end = qm::LoadHexImage(image, static_cast<uint32_t>(*base), *text, &error);
  if (end == 0) {
    ReportError(io, "hex load", HexErrorText(error), o.file);
    return qmtool::kExitFailed;
  }
  // The image file is written only after a successful load, and the end line is printed only when
  // that write succeeded or no --out was given.
  if (!o.out.empty() && !WriteBytes(o.out, image)) {
    ReportError(io, "hex load", "cannot write", o.out);
    return qmtool::kExitFailed;
  }
  io.out << "end " << Hex32(end) << '\n';
  return qmtool::kExitOk;
}

// Turns "K0,...,K5" into the 12 key bytes, each number little-endian: Ki's low byte goes at index
// 2i and its high byte at 2i+1, so "0x1234,0,0,0,0,0" starts 34 12. An empty field or a number
// above 0xFFFF rejects the whole key.
std::optional<qm::ImageKey> ParseKey(const std::string &text) {
  qm::ImageKey key{};
  size_t start = 0;
  for (size_t i = 0; i < 6; ++i) {
    const size_t comma = text.find(',', start);
    if ((i < 5) == (comma == std::string::npos)) return std::nullopt;  // exactly five commas
    // For the sixth number comma is npos, so the substring runs to the end of the text.
    const auto value = ParseNumber(text.substr(start, comma - start), 0xFFFF);
    if (!value) return std::nullopt;
    key[2 * i] = static_cast<uint8_t>(*value);
    key[2 * i + 1] = static_cast<uint8_t>(*value >> 8);
    start = comma + 1;
  }
  return key;
}

int FirmwareBuild(ToolIo &io, const Options &o) {
  // The key is checked before any file is read, so a bad key is reported as a usage error even
  // when the files are missing.
  const auto key = ParseKey(o.key);
  if (!key) {
    ReportError(io, "firmware build", "--key takes six 16-bit numbers separated by commas");
    return qmtool::kExitUsage;
  }
  const auto arm = ReadText(o.arm);
  const auto mini = ReadText(o.mini);
  if (!arm || !mini) {
    // Both files are read first; when both fail, the ARM path is the one named.
    ReportError(io, "firmware build", "cannot read", arm ? o.mini : o.arm);
    return qmtool::kExitFailed;
  }
  qm::FirmwareBuildError error;
  const auto image = qm::BuildFirmwareImage(*arm, *mini, *key, &error);
  if (!image) {
    // error.part says which of the two texts failed. Its GBK message is converted to UTF-8 and
    // followed by the loader's line and reason, and the failing file's path is named.
    ReportError(
        io, "firmware build",
        qm::Utf8FromGbk(qm::FirmwareLoadFailedMessage(error.part)) + " (" + HexErrorText(error.hex) + ")",
        error.part == qm::FirmwarePart::kArm ? o.arm : o.mini);
    return qmtool::kExitFailed;
  }
  if (!o.out.empty() && !WriteBytes(o.out, image->bytes)) {
    ReportError(io, "firmware build", "cannot write", o.out);
    return qmtool::kExitFailed;
  }
  io.out << "end " << Hex32(image->end) << " checksum " << Hex32(image->checksum) << " blocks "
         << image->blockCount << '\n';
  return qmtool::kExitOk;
}

int FirmwareSample(ToolIo &io, const Options &o) {
  // At least one output path is required; the same seed is passed to both sample generators.
  if (o.arm.empty() && o.mini.empty()) {
    ReportError(io, "firmware sample", "--arm or --mini (or both) names the file to write");
    return qmtool::kExitUsage;
  }
  const auto seed = ParseNumber(o.seed, 0xFFFFFFFF);
  if (!seed) {
    ReportError(io, "firmware sample", "--seed must be a 32-bit number");
    return qmtool::kExitUsage;
  }
  // The ARM text is produced first, encoded from kSampleArmStart, then the mini MCU text from
  // address 0. A write failure ends the command, so a failed ARM write leaves the mini text
  // unwritten.
  for (const bool isArm : {true, false}) {
    const std::string &path = isArm ? o.arm : o.mini;
    if (path.empty()) continue;
    const std::string text =
        isArm ? qm::EncodeIntelHex(qm::SampleArmFirmware(static_cast<uint32_t>(*seed)), qm::kSampleArmStart)
              : qm::EncodeIntelHex(qm::SampleMiniMcuFirmware(static_cast<uint32_t>(*seed)), 0);
    if (!WriteBytes(path, std::string_view(text))) {
      ReportError(io, "firmware sample", "cannot write", path);
      return qmtool::kExitFailed;
    }
  }
  return qmtool::kExitOk;
}

void Add(CLI::App &app, ToolIo &io, int &result) {
  // Static because the run callbacks fire during parsing, after Add has returned. The one Options
  // serves load, build and sample, and only the options of the subcommand given are set from the
  // command line.
  static Options o;
  CLI::App &hex = qmtool::CommandGroup(app, "hex", "Intel HEX texts");
  CLI::App *load =
      hex.add_subcommand("load", "loads FILE as the firmware update loads it; prints the image end");
  load->add_option("FILE", o.file, "the Intel HEX text")->required();
  load->add_option("--capacity", o.capacity, "the image size in bytes (decimal or 0x hex)")->required();
  load->add_option("--base", o.base, "the address of the image's first byte (default 0)");
  load->add_option("--out", o.out, "writes the image to this file");
  qmtool::OnRun(*load, result, [&io] { return HexLoad(io, o); });

  CLI::App &firmware = qmtool::CommandGroup(app, "firmware", "firmware images and updates");
  CLI::App *build = firmware.add_subcommand(
      "build", "the image an instrument with key K should hold; prints its end, checksum and block count");
  build->add_option("--arm", o.arm, "the ARM firmware (Intel HEX)")->required();
  build->add_option("--mini", o.mini, "the mini MCU firmware (Intel HEX)")->required();
  build->add_option("--key", o.key, "six 16-bit numbers K0,K1,K2,K3,K4,K5 (decimal or 0x hex)")->required();
  build->add_option("--out", o.out, "writes the image to this file");
  qmtool::OnRun(*build, result, [&io] { return FirmwareBuild(io, o); });

  CLI::App *sample = firmware.add_subcommand("sample", "made-up firmware texts (Intel HEX) for tests");
  sample->add_option("--seed", o.seed, "a 32-bit number choosing the contents")->required();
  sample->add_option("--arm", o.arm, "writes the ARM firmware text here");
  sample->add_option("--mini", o.mini, "writes the mini MCU firmware text here");
  qmtool::OnRun(*sample, result, [&io] { return FirmwareSample(io, o); });
}

// Constructed at program start, this hands Add and the group names hex and firmware to
// CommandGroupRegistration.
const qmtool::CommandGroupRegistration registration{
    {"hex", "firmware"}, Add, qmtool::CommandGroupRegistration::Names::kShared};

}  // namespace

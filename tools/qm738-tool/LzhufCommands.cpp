// qm738-tool lzhuf decode IN OUT / lzhuf encode IN OUT: the LZHUF stored form the program reads
// (10 free bytes, the size, the bit stream), for preparing the program's data and checking it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ToolCli.h"
#include "resources/Lzhuf.h"

namespace {

using qmtool::ReportError;
using qmtool::ToolIo;

std::string Reason() {
  return errno ? std::strerror(errno) : "input/output error";
}

// The whole file, or nullopt with the reason in `problem`.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string &path, std::string &problem) {
  errno = 0;
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (!file) {
    problem = "cannot read: " + Reason();
    return std::nullopt;
  }
  std::vector<uint8_t> bytes;
  if (std::fseek(file, 0, SEEK_END) == 0) {  // a regular file: one allocation
    const long end = std::ftell(file);
    if (end > 0) bytes.reserve(static_cast<size_t>(end));
    std::rewind(file);
  }
  uint8_t chunk[1 << 16];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    problem = "cannot read: " + Reason();
    return std::nullopt;
  }
  return bytes;
}

bool WriteWholeFile(const std::string &path, const std::vector<uint8_t> &bytes, std::string &problem) {
  errno = 0;
  std::FILE *file = std::fopen(path.c_str(), "wb");
  if (!file) {
    problem = "cannot write: " + Reason();
    return false;
  }
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  ok = std::fclose(file) == 0 && ok;
  if (!ok) problem = "cannot write: " + Reason();
  return ok;
}

// The reason a decode failed, for the error line.
std::string DecodeProblem(qm::LzhufStatus status, uint32_t size) {
  return status == qm::LzhufStatus::kOutOfMemory
             ? "its size field asks for " + std::to_string(size) + " bytes, more than memory holds"
             : "the stream ends before its " + std::to_string(size) +
                   " bytes are decoded: it is cut off, or no LZHUF stream";
}

// The whole stored form in memory, then the whole output: for a source that cannot be read twice
// (a pipe), whose header decides whether OUT is written at all.
int DecodeInMemory(ToolIo &io, const std::string &in, const std::string &outPath) {
  std::string text;
  const auto stored = ReadWholeFile(in, text);
  if (!stored) {
    ReportError(io, "lzhuf decode", text, in);
    return qmtool::kExitFailed;
  }
  const auto size = qm::LzhufStoredSize(*stored);
  if (!size) {
    ReportError(io, "lzhuf decode",
                "source shorter than " + std::to_string(qm::kLzhufHeaderSize) + " bytes (" +
                    std::to_string(stored->size()) + "), so it holds no size field",
                in);
    return qmtool::kExitFailed;
  }
  qm::LzhufStatus status = qm::LzhufStatus::kOk;
  const auto decoded = qm::LzhufDecodeBytes(*stored, &status);
  if (!decoded) {
    ReportError(io, "lzhuf decode", DecodeProblem(status, *size), in);
    return qmtool::kExitFailed;
  }
  if (!WriteWholeFile(outPath, *decoded, text)) {
    ReportError(io, "lzhuf decode", text, outPath);
    return qmtool::kExitFailed;
  }
  return qmtool::kExitOk;
}

// Decodes file to file in chunks: the output never sits in memory whole, which for a large stream
// saves more time (fresh pages, one per 4 KiB) than the decoding of a small one takes. A stream
// that fails leaves no OUT behind.
int Decode(ToolIo &io, const std::string &in, const std::string &outPath) {
  errno = 0;
  std::ifstream source(in, std::ios::binary);
  if (!source) {
    ReportError(io, "lzhuf decode", "cannot read: " + Reason(), in);
    return qmtool::kExitFailed;
  }
  if (!source.seekg(0, std::ios::end) || !source.seekg(0)) {  // a pipe, say: nothing read from it yet
    source.close();
    return DecodeInMemory(io, in, outPath);
  }
  uint8_t header[qm::kLzhufHeaderSize];
  errno = 0;
  source.read(reinterpret_cast<char *>(header), sizeof header);
  const auto got = static_cast<size_t>(source.gcount());
  if (got < sizeof header && (source.bad() || errno != 0)) {  // a folder, say
    ReportError(io, "lzhuf decode", "cannot read: " + Reason(), in);
    return qmtool::kExitFailed;
  }
  const auto size = qm::LzhufStoredSize(std::span<const uint8_t>(header, got));
  if (!size) {
    ReportError(io, "lzhuf decode",
                "source shorter than " + std::to_string(qm::kLzhufHeaderSize) + " bytes (" +
                    std::to_string(got) + "), so it holds no size field",
                in);
    return qmtool::kExitFailed;
  }
  source.clear();
  if (!source.seekg(0)) {
    ReportError(io, "lzhuf decode", "cannot read: " + Reason(), in);
    return qmtool::kExitFailed;
  }
  errno = 0;
  std::ofstream destination(outPath, std::ios::binary | std::ios::trunc);
  if (!destination) {
    ReportError(io, "lzhuf decode", "cannot write: " + Reason(), outPath);
    return qmtool::kExitFailed;
  }
  qm::LzhufJob job;
  job.source = &source;
  job.destination = &destination;
  errno = 0;
  bool ok = qm::LzhufDecode(job);
  const int writeErrno = errno;
  destination.close();
  if (ok && destination.fail()) {
    job.status = qm::LzhufStatus::kWriteFailed;
    ok = false;
  }
  if (ok) return qmtool::kExitOk;
  // Only a file of its own is taken away: OUT may name a device or a link (/dev/stdout).
  std::error_code ec;
  if (std::filesystem::symlink_status(outPath, ec).type() == std::filesystem::file_type::regular)
    std::filesystem::remove(outPath, ec);
  if (job.status == qm::LzhufStatus::kWriteFailed) {
    errno = writeErrno;
    ReportError(io, "lzhuf decode", "cannot write: " + Reason(), outPath);
  } else {
    ReportError(io, "lzhuf decode", DecodeProblem(job.status, *size), in);
  }
  return qmtool::kExitFailed;
}

int Encode(ToolIo &io, const std::string &in, const std::string &outPath) {
  std::string text;
  const auto data = ReadWholeFile(in, text);
  if (!data) {
    ReportError(io, "lzhuf encode", text, in);
    return qmtool::kExitFailed;
  }
  const auto stored = qm::LzhufEncode(*data);
  if (!stored) {
    ReportError(io, "lzhuf encode",
                "holds " + std::to_string(data->size()) + " bytes; the size field takes at most 4294967295",
                in);
    return qmtool::kExitFailed;
  }
  if (!WriteWholeFile(outPath, *stored, text)) {
    ReportError(io, "lzhuf encode", text, outPath);
    return qmtool::kExitFailed;
  }
  return qmtool::kExitOk;
}

void Add(CLI::App &app, ToolIo &io, int &result) {
  CLI::App &group = qmtool::CommandGroup(app, "lzhuf", "LZHUF streams in the program's stored form");
  static std::string in, out;
  CLI::App *decode = group.add_subcommand("decode", "decompresses the stored form IN into OUT");
  CLI::App *encode = group.add_subcommand("encode", "compresses IN into the stored form OUT");
  for (CLI::App *c : {decode, encode}) {
    c->add_option("IN", in, "the file to read")->required();
    c->add_option("OUT", out, "the file to write")->required();
  }
  qmtool::OnRun(*decode, result, [&io] { return Decode(io, in, out); });
  qmtool::OnRun(*encode, result, [&io] { return Encode(io, in, out); });
}

const qmtool::CommandGroupRegistration registration{{"lzhuf"}, Add};

}  // namespace

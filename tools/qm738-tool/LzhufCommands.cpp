// qm738-tool lzhuf decode IN OUT / lzhuf encode IN OUT: the LZHUF stored form the program reads
// (10 free bytes, the size, the bit stream), for preparing the program's data and checking it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "ToolCommand.h"
#include "resources/Lzhuf.h"

namespace {

std::string Reason() {
  return errno ? std::strerror(errno) : "input/output error";
}

// The whole file, or nullopt with the reason in `problem`.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string &path, std::string &problem) {
  errno = 0;
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (!file) {
    problem = "cannot read " + path + ": " + Reason();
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
    problem = "cannot read " + path + ": " + Reason();
    return std::nullopt;
  }
  return bytes;
}

bool WriteWholeFile(const std::string &path, const std::vector<uint8_t> &bytes, std::string &problem) {
  errno = 0;
  std::FILE *file = std::fopen(path.c_str(), "wb");
  if (!file) {
    problem = "cannot write " + path + ": " + Reason();
    return false;
  }
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  ok = std::fclose(file) == 0 && ok;
  if (!ok) problem = "cannot write " + path + ": " + Reason();
  return ok;
}

int Decode(const std::vector<std::string> &args, std::istream &, std::ostream &, std::ostream &err) {
  if (args.size() != 2) {
    err << "usage: qm738-tool lzhuf decode IN OUT\n";
    return 2;
  }
  std::string problem;
  const auto stored = ReadWholeFile(args[0], problem);
  if (!stored) {
    err << "lzhuf decode: " << problem << '\n';
    return 1;
  }
  const auto size = qm::LzhufStoredSize(*stored);
  if (!size) {
    err << "lzhuf decode: " << args[0] << ": source shorter than " << qm::kLzhufHeaderSize << " bytes ("
        << stored->size() << "), so it holds no size field\n";
    return 1;
  }
  const auto decoded = qm::LzhufDecodeBytes(*stored);
  if (!decoded) {
    err << "lzhuf decode: " << args[0] << ": its size field asks for " << *size
        << " bytes, more than memory holds\n";
    return 1;
  }
  if (!WriteWholeFile(args[1], *decoded, problem)) {
    err << "lzhuf decode: " << problem << '\n';
    return 1;
  }
  return 0;
}

int Encode(const std::vector<std::string> &args, std::istream &, std::ostream &, std::ostream &err) {
  if (args.size() != 2) {
    err << "usage: qm738-tool lzhuf encode IN OUT\n";
    return 2;
  }
  std::string problem;
  const auto data = ReadWholeFile(args[0], problem);
  if (!data) {
    err << "lzhuf encode: " << problem << '\n';
    return 1;
  }
  const auto stored = qm::LzhufEncode(*data);
  if (!stored) {
    err << "lzhuf encode: " << args[0] << " holds " << data->size()
        << " bytes; the size field takes at most 4294967295\n";
    return 1;
  }
  if (!WriteWholeFile(args[1], *stored, problem)) {
    err << "lzhuf encode: " << problem << '\n';
    return 1;
  }
  return 0;
}

const qmtool::ToolCommandRegistration decode{{"lzhuf decode", "IN OUT", Decode}};
const qmtool::ToolCommandRegistration encode{{"lzhuf encode", "IN OUT", Encode}};

}  // namespace

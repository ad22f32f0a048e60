#include "firmware/HexImage.h"

#include <algorithm>
#include <array>
#include <limits>

namespace qm {

namespace {

// 0..15 for '0'-'9' and 'A'-'F'; -1 for anything else (lower case included).
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

uint32_t Fail(HexError *error, uint32_t line, const char *reason) {
  if (error) *error = {line, reason};
  return 0;
}

}  // namespace

uint32_t LoadHexImage(std::span<uint8_t> image, uint32_t base, std::string_view text, HexError *error) {
  // Offsets are 32-bit: an image larger than that is used for its first 2^32 - 1 bytes, which
  // also keeps highest + 1 from wrapping.
  const uint32_t capacity =
      static_cast<uint32_t>(std::min<uint64_t>(image.size(), std::numeric_limits<uint32_t>::max()));
  uint32_t ext = 0;
  uint32_t highest = 0;
  uint32_t lineNumber = 0;
  std::array<uint8_t, kMaxHexRecordBytes> record{};

  size_t pos = 0;
  while (pos < text.size()) {  // a line break at the very end makes no extra line
    size_t end = pos;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    const std::string_view line = text.substr(pos, end - pos);
    pos = end;
    if (pos < text.size() && text[pos] == '\r') ++pos;  // CR, or the CR of CR LF
    if (pos < text.size() && text[pos] == '\n') ++pos;  // LF, or the LF of CR LF
    ++lineNumber;

    if (line.empty()) return Fail(error, lineNumber, "empty line");
    if (line[0] != ':') return Fail(error, lineNumber, "missing ':'");
    const std::string_view digits = line.substr(1);
    size_t count = 0;
    for (size_t i = 0; i < digits.size(); i += 2) {
      const int high = HexDigit(digits[i]);
      if (high < 0) return Fail(error, lineNumber, "bad hex digit");
      if (i + 1 >= digits.size()) return Fail(error, lineNumber, "odd number of hex digits");
      const int low = HexDigit(digits[i + 1]);
      if (low < 0) return Fail(error, lineNumber, "bad hex digit");
      if (count == record.size()) return Fail(error, lineNumber, "record longer than 260 bytes");
      record[count++] = static_cast<uint8_t>(high << 4 | low);
    }

    if (count == 0) return Fail(error, lineNumber, "record shorter than its count");
    const size_t n = record[0];
    if (n == 0) return highest + 1;
    if (count < n + 5) return Fail(error, lineNumber, "record shorter than its count");
    uint8_t sum = 0;
    for (size_t i = 0; i < n + 5; ++i) sum = static_cast<uint8_t>(sum + record[i]);
    if (sum != 0) return Fail(error, lineNumber, "checksum");

    const uint8_t type = record[3];
    if (n == 2 && record[1] == 0 && record[2] == 0 && type == 4) {
      ext = uint32_t(record[4]) << 8 | record[5];
    } else if (type == 0) {
      uint32_t address = (ext << 16) + (uint32_t(record[1]) << 8 | record[2]) - base;
      for (size_t i = 0; i < n; ++i, ++address) {
        if (address >= capacity) continue;
        image[address] = record[4 + i];
        highest = std::max(highest, address);
      }
    }
  }
  return Fail(error, lineNumber + 1, "no end record");
}

}  // namespace qm

#pragma once
// Intel HEX records written by hand for the firmware tests (independent of the sample encoder).
#include <cstdint>
#include <string>
#include <vector>

namespace qm::test {

// One record: count, address, type, data and the check byte that makes them add up to 0.
inline std::string Record(uint8_t type, uint16_t address, const std::vector<uint8_t> &data) {
  static const char digits[] = "0123456789ABCDEF";
  std::vector<uint8_t> bytes{static_cast<uint8_t>(data.size()), static_cast<uint8_t>(address >> 8),
                             static_cast<uint8_t>(address), type};
  bytes.insert(bytes.end(), data.begin(), data.end());
  uint8_t sum = 0;
  for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
  bytes.push_back(static_cast<uint8_t>(-sum));
  std::string text = ":";
  for (uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

// The extended linear address record for the upper 16 address bits.
inline std::string Ext(uint32_t upper) {
  return Record(4, 0, {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)});
}

}  // namespace qm::test

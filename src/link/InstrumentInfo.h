#pragma once
// What the instrument reports about itself: nine unsigned 32-bit words, all zero until it has
// answered (and again after it is lost).
#include <array>
#include <cstdint>

namespace qm {

struct InstrumentInfo {
  static constexpr size_t kWords = 9;
  static constexpr size_t kBytes = kWords * 4;

  std::array<uint32_t, kWords> words{};

  uint32_t serialNumber() const { return words[1]; }  // 0: not identified yet
  // Twelve bytes of key material in memory order: words 2 to 4, each little-endian.
  std::array<uint8_t, 12> imageKey() const {
    std::array<uint8_t, 12> key{};
    for (size_t i = 0; i < 12; ++i) key[i] = static_cast<uint8_t>(words[2 + i / 4] >> (8 * (i % 4)));
    return key;
  }
  uint32_t hardwareVersion() const { return words[5]; }   // major * 100 + minor
  uint32_t biosVersion() const { return words[6]; }       // major * 100 + minor
  uint32_t firmwareDate() const { return words[7]; }      // YYYYMMDD
  uint32_t firmwareChecksum() const { return words[8]; }  // 0: the instrument is in update mode

  void Clear() { words.fill(0); }
};

}  // namespace qm

#pragma once
// What the status bar shows for each connection state (UTF-8 text and an RGB colour).
#include <cstdint>
#include <string>

#include "link/InstrumentLink.h"

namespace qm {

struct ConnectionStatus {
  std::string text;
  uint32_t rgb;  // 0xRRGGBB
};

inline constexpr uint32_t kStatusGreen = 0x008000;  // the classic clGreen
inline constexpr uint32_t kStatusRed = 0xFF0000;    // clRed

ConnectionStatus StatusFor(ConnectionState state, int languageIndex);

}  // namespace qm

#pragma once
// The enumerations of the serial port component, members in ordinal order. The ordinals matter:
// the port number is ordinal + 1, the data bits 5 + ordinal, and parity and stop bits are handed
// to the port by ordinal as the Windows device control block numbers them.
#include <cstdint>

namespace qm {

enum class TComPortNumber : uint8_t {
  pnCOM1,
  pnCOM2,
  pnCOM3,
  pnCOM4,
  pnCOM5,
  pnCOM6,
  pnCOM7,
  pnCOM8,
  pnCOM9,
  pnCOM10,
  pnCOM11,
  pnCOM12,
  pnCOM13,
  pnCOM14,
  pnCOM15,
  pnCOM16
};
inline constexpr int kComPortCount = 16;

enum class THwHandShaking : uint8_t { hhNone, hhNoneRTSON, hhRTSCTS };
enum class TSwHandShaking : uint8_t { shNone, shXonXoff };
enum class TDataBits : uint8_t { DB5, DB6, DB7, DB8 };
enum class TParity : uint8_t { None, Odd, Even, Mark, Space };
enum class TStopBits : uint8_t { SB1, SB1_5, SB2 };

}  // namespace qm

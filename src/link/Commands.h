#pragma once
// Command numbers of the frames exchanged with the instrument. The two directions have separate
// number spaces: 3, 8 and 9 mean different things to and from the instrument.
#include <cstdint>

namespace qm::cmd {

// To the instrument.
inline constexpr uint8_t kFirmwareBlock = 1;   // FirmwareBlock, 2060 bytes; no answer
inline constexpr uint8_t kFirmwareEnd = 2;     // 1 byte 0x00; no answer
inline constexpr uint8_t kUpdateMode = 3;      // 1 byte 0x00; no answer
inline constexpr uint8_t kReadAccessory = 5;   // 2 bytes 0x20 0x20; the result comes later as 4
inline constexpr uint8_t kRequestLayouts = 8;  // 1 byte 0x20; answered by 8
inline constexpr uint8_t kStoreLayouts = 9;    // PrintLayoutBlock, 8524 bytes; no answer
inline constexpr uint8_t kInfoRequest = 15;    // 4-byte challenge; answered by 17

// From the instrument.
inline constexpr uint32_t kLogText = 3;         // NUL-terminated text for the engineering log
inline constexpr uint32_t kReadResult = 4;      // ReadResult, 1280 bytes
inline constexpr uint32_t kLayouts = 8;         // PrintLayoutBlock, 8524 bytes
inline constexpr uint32_t kClearResult = 9;     // empties the displayed result
inline constexpr uint32_t kTraceSent = 10;      // bytes sent to the accessory
inline constexpr uint32_t kTraceReceived = 11;  // bytes received from the accessory
inline constexpr uint32_t kInfoReply = 17;      // InstrumentInfo, 36 bytes, masked

}  // namespace qm::cmd

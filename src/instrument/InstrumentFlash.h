#pragma once
// The instrument's flash memory and its firmware update.
//
// The flash holds 512 KiB at 0x08000000 in 2 KiB pages. The first 0x4000 bytes are the boot
// loader, which is never written. The firmware starts at 0x4000; its header word at 0x4200 holds
// its length L (the firmware ends at E = 0x4000 + L), the word at 0x4204 its checksum: the sum,
// modulo 2^32, of the little-endian words at 0x4000, 0x4004, ... for every offset below E, with the
// word at 0x4204 taken as 0.
//
// A firmware block (payload of command 1, 2060 bytes) holds the flash address (u32), a progress
// value in percent (u32, not needed by the instrument), the block key (u32) and 512 words, each
// sent as (word XOR key) + serialNumber modulo 2^32. The instrument restores word :=
// (sent - serialNumber) XOR key and writes the 2048 bytes at the address.
//
// Choices of this instrument where the host side leaves room:
// - A block is accepted only when its address is page-aligned and the whole page lies in
//   0x08004000 .. 0x0807FFFF; other blocks are ignored.
// - The firmware runs only when its header is sound (0 < L <= 0x7C000) and the stored checksum
//   equals the computed one; otherwise the instrument stays in its update mode. The reported
//   checksum is the computed one.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qm::instrument {

inline constexpr uint32_t kFlashBaseAddress = 0x08000000;
inline constexpr size_t kFlashSize = 0x80000;
inline constexpr size_t kFlashPageSize = 0x800;
inline constexpr size_t kFirmwareStart = 0x4000;
inline constexpr size_t kFirmwareLengthOffset = 0x4200;
inline constexpr size_t kFirmwareChecksumOffset = 0x4204;
inline constexpr size_t kFirmwareBlockSize = 2060;
inline constexpr size_t kFirmwareBlockDataOffset = 12;
inline constexpr uint8_t kErasedByte = 0xFF;

// The checksum of the firmware in the flash as described above; nullopt when the header's length
// is 0 or reaches past the end of the flash.
std::optional<uint32_t> ComputeFirmwareChecksum(std::span<const uint8_t> flash);
// True when the header is sound and the stored checksum matches the computed one.
bool FirmwareValid(std::span<const uint8_t> flash);
// Unmasks one command-1 payload and writes it into the flash; false (flash untouched) when the
// payload is not 2060 bytes or its address is not acceptable.
bool WriteFirmwareBlock(std::span<uint8_t> flash, std::span<const uint8_t> block, uint32_t serialNumber);
// Sets every byte of the firmware area (0x4000 to the end) to the erased value.
void EraseFirmwareArea(std::span<uint8_t> flash);
// The flash a new instrument leaves the factory with: a valid firmware of made-up content.
std::vector<uint8_t> FactoryFlashImage();

}  // namespace qm::instrument

#pragma once
// The firmware image an instrument should hold, and the blocks it is sent in.
//
// The ARM image is 512 KiB; byte i belongs at flash address 0x08000000 + i. The first 0x4000
// bytes (the instrument's boot loader) are never sent. From 0x4000 up to the image end E lies the
// firmware read from the ARM HEX text; the word at 0x4200 is set to E - 0x4000, the word at 0x4204
// to the checksum: the sum modulo 2^32 of the little-endian words at 0x4000, 0x4004, ... below E,
// with the word at 0x4204 taken as 0. The 2048-byte image of the second controller (MiniMCU),
// masked with the instrument's key, goes to 0x8000.
//
// The image is sent in 2048-byte blocks from 0x4000 while the offset is below E; each block is a
// 2060-byte payload: flash address, progress in percent, block key, and 512 words each sent as
// (word XOR key) + serialNumber modulo 2^32 (all little-endian).
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "firmware/HexImage.h"

namespace qm {

inline constexpr uint32_t kArmImageSize = 0x80000;
inline constexpr uint32_t kArmFlashBase = 0x08000000;
inline constexpr uint32_t kArmFirmwareStart = 0x4000;
inline constexpr uint32_t kArmLengthOffset = 0x4200;
inline constexpr uint32_t kArmChecksumOffset = 0x4204;
inline constexpr uint32_t kMiniMcuImageSize = 2048;
inline constexpr uint32_t kMiniMcuImageOffset = 0x8000;
inline constexpr uint32_t kFirmwareBlockStep = 0x800;
inline constexpr size_t kFirmwareBlockWords = kFirmwareBlockStep / 4;
inline constexpr size_t kFirmwareBlockPayloadSize = 12 + kFirmwareBlockStep;  // 2060

using ImageKey = std::array<uint8_t, 12>;  // as InstrumentInfo::imageKey() gives it
using FirmwareBlock = std::array<uint8_t, kFirmwareBlockPayloadSize>;

// What the MiniMCU image holds where its HEX text names no byte: 0xFF, the value of erased flash.
const std::array<uint8_t, kMiniMcuImageSize> &MiniMcuFillPattern();

// XORs the 16-bit little-endian value i of the image (bytes 2i, 2i + 1) with value i mod 6 of the
// key, the key's twelve bytes read as six 16-bit little-endian values. Masking twice restores it.
void MaskMiniMcuImage(std::span<uint8_t, kMiniMcuImageSize> image, const ImageKey &key);

// The sum modulo 2^32 of the little-endian words at 0x4000, 0x4004, ... below `end` (bytes past
// the image count as 0). The caller zeroes the checksum word first.
uint32_t FirmwareChecksum(std::span<const uint8_t> image, uint32_t end);

// Blocks sent for an image that ends at `end`: offsets 0x4000, 0x4800, ... below end.
uint32_t FirmwareBlockCount(uint32_t end);

enum class FirmwarePart { kMiniMcu, kArm };

struct FirmwareBuildError {
  FirmwarePart part = FirmwarePart::kArm;
  HexError hex;  // line 0 when the text was read but holds no firmware
};

// The program's message for a part that could not be loaded, GBK-encoded:
// "打开MiniMCU程序失败！" or "打开ARM程序失败！".
std::string FirmwareLoadFailedMessage(FirmwarePart part);

struct FirmwareImage {
  std::vector<uint8_t> bytes;  // kArmImageSize bytes
  uint32_t end = 0;            // E
  uint32_t checksum = 0;       // also stored at 0x4204
  uint32_t blockCount = 0;
};

// Builds the image from the two HEX texts (already decompressed) and the instrument's key:
// the MiniMCU image is the fill pattern overwritten by miniMcuHex (base 0), then masked; the ARM
// image is zeroed and loaded from armHex (base 0x08000000); then the header words, the masked
// MiniMCU image at 0x8000 and the checksum. On failure returns nullopt and says which text failed
// and why. An ARM text that writes nothing at or above 0x4000 also fails: its length word would
// wrap and the instrument would get no block.
std::optional<FirmwareImage> BuildFirmwareImage(std::string_view armHex, std::string_view miniMcuHex,
                                                const ImageKey &imageKey,
                                                FirmwareBuildError *error = nullptr);

// The payload of the block at `offset` of an image that ends at `end`: address 0x08000000 + offset,
// progress (offset - 0x4000) * 100 / (end - 0x4000) in unsigned 32-bit arithmetic (0 when the
// divisor is 0), the key, and the 512 masked words. Bytes past the image are sent as 0.
FirmwareBlock MakeFirmwareBlock(std::span<const uint8_t> image, uint32_t end, uint32_t offset,
                                uint32_t blockKey, uint32_t serialNumber);

// Block keys: a pseudo-random number below 2^31 - 1 plus the caller's millisecond tick, modulo 2^32.
class BlockKeyGenerator {
 public:
  BlockKeyGenerator();  // seeded from std::random_device
  explicit BlockKeyGenerator(uint32_t seed);
  uint32_t Next(uint32_t tickMs);

 private:
  std::minstd_rand random_;  // values 1 .. 2^31 - 2
};

}  // namespace qm

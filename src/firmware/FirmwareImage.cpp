/*
 * Builds the image an instrument with a given key should hold, and the blocks it is sent in. The
 * MiniMCU HEX is loaded into an area pre-filled with 0xFF and masked with the key. The ARM HEX is
 * loaded into a zeroed buffer; then the length, the MiniMCU area and a checksum are written into
 * it. MakeFirmwareBlock then cuts that image into keyed blocks, starting at kArmFirmwareStart and
 * stepping by kFirmwareBlockStep, with keys from BlockKeyGenerator.
 */
#include "firmware/FirmwareImage.h"

#include <algorithm>

namespace qm {

namespace {

// Reads a little-endian word; bytes past the end of the span read as zero, so a word cut off at
// the end is padded with zeros.
uint32_t LoadU32(std::span<const uint8_t> bytes, size_t offset) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i)
    if (offset < bytes.size() && i < bytes.size() - offset) value |= uint32_t(bytes[offset + i]) << (8 * i);
  return value;
}

void StoreU32(std::span<uint8_t> bytes, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

// Built once on first use; C++ makes the initialization of a function-local static thread-safe.
const std::array<uint8_t, kMiniMcuImageSize> &MiniMcuFillPattern() {
  static const auto pattern = [] {
    std::array<uint8_t, kMiniMcuImageSize> bytes{};
    bytes.fill(0xFF);
    return bytes;
  }();
  return pattern;
}

// XORs byte pairs with key bytes 0..11, taking the pair index modulo 6: at i = 7, k = 1, so
// image[14] and image[15] take key[2] and key[3].
void MaskMiniMcuImage(std::span<uint8_t, kMiniMcuImageSize> image, const ImageKey &key) {
  for (size_t i = 0; i < kMiniMcuImageSize / 2; ++i) {
    const size_t k = i % 6;
    image[2 * i] ^= key[2 * k];
    image[2 * i + 1] ^= key[2 * k + 1];
  }
}

// Sums little-endian words from kArmFirmwareStart up to end, wrapping modulo 2^32.
uint32_t FirmwareChecksum(std::span<const uint8_t> image, uint32_t end) {
  uint32_t sum = 0;
  for (uint32_t offset = kArmFirmwareStart; offset < end; offset += 4) sum += LoadU32(image, offset);
  return sum;
}

// Rounds up: a firmware one byte longer than kFirmwareBlockStep needs 2 blocks.
uint32_t FirmwareBlockCount(uint32_t end) {
  if (end <= kArmFirmwareStart) return 0;
  return (end - kArmFirmwareStart + kFirmwareBlockStep - 1) / kFirmwareBlockStep;
}

std::string FirmwareLoadFailedMessage(FirmwarePart part) {
  // GBK bytes of "打开MiniMCU程序失败！" and "打开ARM程序失败！".
  return part == FirmwarePart::kMiniMcu ? "\xB4\xF2\xBF\xAA"
                                          "MiniMCU"
                                          "\xB3\xCC\xD0\xF2\xCA\xA7\xB0\xDC\xA3\xA1"
                                        : "\xB4\xF2\xBF\xAA"
                                          "ARM"
                                          "\xB3\xCC\xD0\xF2\xCA\xA7\xB0\xDC\xA3\xA1";
}

std::optional<FirmwareImage> BuildFirmwareImage(std::string_view armHex, std::string_view miniMcuHex,
                                                const ImageKey &imageKey, FirmwareBuildError *error) {
  auto fail = [error](FirmwarePart part, HexError hex) -> std::optional<FirmwareImage> {
    if (error) *error = {part, std::move(hex)};
    return std::nullopt;
  };

  // Bytes the HEX text does not write stay 0xFF before masking.
  std::array<uint8_t, kMiniMcuImageSize> miniMcu = MiniMcuFillPattern();
  HexError hexError;
  if (LoadHexImage(miniMcu, 0, miniMcuHex, &hexError) == 0) return fail(FirmwarePart::kMiniMcu, hexError);
  MaskMiniMcuImage(miniMcu, imageKey);

  FirmwareImage result;
  result.bytes.assign(kArmImageSize, 0);
  // A return of 0 means the load failed; otherwise it gives the end offset of the loaded data.
  const uint32_t end = LoadHexImage(result.bytes, kArmFlashBase, armHex, &hexError);
  if (end == 0) return fail(FirmwarePart::kArm, hexError);
  if (end <= kArmFirmwareStart)
    return fail(FirmwarePart::kArm, {0, "no firmware data at or above 0x08004000"});

  StoreU32(result.bytes, kArmLengthOffset, end - kArmFirmwareStart);
  // The field is zeroed before summing, so whatever the HEX text wrote there does not enter the
  // sum. The sum, taken after the MiniMCU copy, also covers the masked MiniMCU bytes where they
  // fall below end.
  StoreU32(result.bytes, kArmChecksumOffset, 0);
  std::copy(miniMcu.begin(), miniMcu.end(), result.bytes.begin() + kMiniMcuImageOffset);
  result.end = end;
  result.checksum = FirmwareChecksum(result.bytes, end);
  StoreU32(result.bytes, kArmChecksumOffset, result.checksum);
  result.blockCount = FirmwareBlockCount(end);
  return result;
}

FirmwareBlock MakeFirmwareBlock(std::span<const uint8_t> image, uint32_t end, uint32_t offset,
                                uint32_t blockKey, uint32_t serialNumber) {
  FirmwareBlock block{};
  const uint32_t span = end - kArmFirmwareStart;
  // The percentage of the firmware before this block: a block halfway from kArmFirmwareStart to
  // end gives 50.
  const uint32_t progress = span == 0 ? 0 : (offset - kArmFirmwareStart) * 100u / span;
  StoreU32(block, 0, kArmFlashBase + offset);
  StoreU32(block, 4, progress);
  StoreU32(block, 8, blockKey);
  for (size_t i = 0; i < kFirmwareBlockWords; ++i) {
    const uint32_t word = LoadU32(image, size_t(offset) + 4 * i);
    // Each word is XORed with the block key, then the serial number is added, wrapping modulo
    // 2^32.
    StoreU32(block, 12 + 4 * i, (word ^ blockKey) + serialNumber);
  }
  return block;
}

BlockKeyGenerator::BlockKeyGenerator() : random_(std::random_device{}()) {}

BlockKeyGenerator::BlockKeyGenerator(uint32_t seed) : random_(seed) {}

// Adds the tick to the random value, wrapping modulo 2^32.
uint32_t BlockKeyGenerator::Next(uint32_t tickMs) {
  return static_cast<uint32_t>(random_()) + tickMs;
}

}  // namespace qm

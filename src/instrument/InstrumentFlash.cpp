#include "instrument/InstrumentFlash.h"

#include <algorithm>

#include "instrument/InstrumentFrames.h"

namespace qm::instrument {

std::optional<uint32_t> ComputeFirmwareChecksum(std::span<const uint8_t> flash) {
  if (flash.size() < kFlashSize) return std::nullopt;
  const uint32_t length = LoadU32(flash, kFirmwareLengthOffset);
  if (length == 0 || length > kFlashSize - kFirmwareStart) return std::nullopt;
  const size_t end = kFirmwareStart + length;
  uint32_t sum = 0;
  // end <= kFlashSize and kFlashSize is a multiple of 4, so the last word lies inside the flash.
  for (size_t offset = kFirmwareStart; offset < end; offset += 4)
    if (offset != kFirmwareChecksumOffset) sum += LoadU32(flash, offset);
  return sum;
}

bool FirmwareValid(std::span<const uint8_t> flash) {
  const auto sum = ComputeFirmwareChecksum(flash);
  return sum && *sum == LoadU32(flash, kFirmwareChecksumOffset);
}

bool WriteFirmwareBlock(std::span<uint8_t> flash, std::span<const uint8_t> block, uint32_t serialNumber) {
  if (flash.size() < kFlashSize || block.size() != kFirmwareBlockSize) return false;
  const uint32_t offset = LoadU32(block, 0) - kFlashBaseAddress;  // wraps for addresses below the base
  if (offset < kFirmwareStart || offset > kFlashSize - kFlashPageSize || offset % kFlashPageSize != 0)
    return false;
  const uint32_t key = LoadU32(block, 8);
  for (size_t i = 0; i < kFlashPageSize; i += 4) {
    const uint32_t sent = LoadU32(block, kFirmwareBlockDataOffset + i);
    StoreU32(flash, offset + i, (sent - serialNumber) ^ key);
  }
  return true;
}

void EraseFirmwareArea(std::span<uint8_t> flash) {
  if (flash.size() > kFirmwareStart) std::fill(flash.begin() + kFirmwareStart, flash.end(), kErasedByte);
}

std::vector<uint8_t> FactoryFlashImage() {
  std::vector<uint8_t> flash(kFlashSize, kErasedByte);
  // A boot loader and a firmware of made-up content; the firmware's last page is zero-filled past
  // its end, as an update leaves it.
  constexpr uint32_t kLength = 0xB7A4;
  uint32_t state = 0x0738A5C3;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return uint8_t(state >> 24);
  };
  for (size_t i = 0; i < kFirmwareStart; ++i) flash[i] = next();
  const size_t end = kFirmwareStart + kLength;
  const size_t pageEnd = (end + kFlashPageSize - 1) / kFlashPageSize * kFlashPageSize;
  for (size_t i = kFirmwareStart; i < pageEnd; ++i) flash[i] = i < end ? next() : 0;
  StoreU32(flash, kFirmwareLengthOffset, kLength);
  StoreU32(flash, kFirmwareChecksumOffset, 0);
  StoreU32(flash, kFirmwareChecksumOffset, *ComputeFirmwareChecksum(flash));
  return flash;
}

}  // namespace qm::instrument

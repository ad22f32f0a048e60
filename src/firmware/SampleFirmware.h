#pragma once
// Made-up firmware for builds and tests, since the maker's images are not ours to ship: an ARM
// image that looks like Thumb code (a vector table, functions with literal pools, string and
// lookup tables, repeated code as compilers and libraries produce it) and a small image for the
// second controller. The same seed always gives the same bytes, on every platform.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qm {

inline constexpr uint32_t kSampleArmStart = 0x08004000;
inline constexpr uint32_t kSampleArmEnd = 0x08078800;  // exclusive: 0x74800 bytes
inline constexpr uint32_t kSampleMiniMcuSize = 0x6C0;  // 1728 bytes at address 0

// Intel HEX text of `bytes` placed at `address`: 16 data bytes per record, a type-4 record before
// the first record and wherever the upper 16 address bits change, the end record, CR LF line ends,
// upper-case digits.
std::string EncodeIntelHex(std::span<const uint8_t> bytes, uint32_t address);

// The bytes of the sample images (ARM from kSampleArmStart, MiniMCU from 0).
std::vector<uint8_t> SampleArmFirmware(uint32_t seed);
std::vector<uint8_t> SampleMiniMcuFirmware(uint32_t seed);

struct SampleFirmwareHex {
  std::string arm;
  std::string miniMcu;
};
SampleFirmwareHex MakeSampleFirmwareHex(uint32_t seed);

}  // namespace qm

#pragma once
// The firmware the program carries: the LZHUF-compressed Intel HEX texts of entries 3 (ARM) and 4
// (MiniMCU) of the container appended to the program's file, built into the image that an
// instrument with a given key should hold.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "firmware/FirmwareImage.h"

namespace qm {

// Reads one container entry; empty when there is none. The program reads its own file anew at every
// call; tests and benchmarks hand in entries of their own.
using ResourceReader = std::function<std::vector<uint8_t>(int32_t index)>;
ResourceReader OwnResourceReader();

// A decompressed text larger than this is refused: no firmware text comes near it, and a corrupt
// size field must not make the program allocate gigabytes.
inline constexpr uint32_t kMaxCarriedTextSize = 64u << 20;

// Decodes entry `index` to its text; nullopt when the entry is missing or cannot be decoded.
std::optional<std::string> DecodeCarriedText(const ResourceReader &reader, int32_t index);

// The image for an instrument with this key, built as the update does: the MiniMCU text first,
// then the ARM text. On failure *error names the part that failed (an entry that cannot be decoded
// fails at line 0 with the reason "cannot be decoded").
std::optional<FirmwareImage> BuildCarriedFirmware(const ResourceReader &reader, const ImageKey &imageKey,
                                                  FirmwareBuildError *error = nullptr);

}  // namespace qm

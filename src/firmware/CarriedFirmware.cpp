/*
 * Turns entries of the program's resource container into a firmware image: each entry is
 * size-checked and LZHUF-decoded to text, and the two texts go to BuildFirmwareImage.
 */
#include "firmware/CarriedFirmware.h"

#include "resources/Lzhuf.h"
#include "resources/ResourceContainer.h"

namespace qm {

ResourceReader OwnResourceReader() {
  return [](int32_t index) { return ReadResourceEntry(index); };
}

std::optional<std::string> DecodeCarriedText(const ResourceReader &reader, int32_t index) {
  // A null reader is treated as an empty entry, which then goes through the same size check.
  const std::vector<uint8_t> stored = reader ? reader(index) : std::vector<uint8_t>();
  const std::optional<uint32_t> size = LzhufStoredSize(stored);
  // The stored size is checked before decoding, so a corrupt header is refused before any buffer
  // is allocated for it.
  if (!size || *size > kMaxCarriedTextSize) return std::nullopt;
  std::optional<std::vector<uint8_t>> text = LzhufDecodeBytes(stored);
  if (!text) return std::nullopt;
  return std::string(text->begin(), text->end());
}

std::optional<FirmwareImage> BuildCarriedFirmware(const ResourceReader &reader, const ImageKey &imageKey,
                                                  FirmwareBuildError *error) {
  const auto fail = [error](FirmwarePart part) {
    if (error) *error = {part, {0, "cannot be decoded"}};
    return std::nullopt;
  };
  // The MiniMCU text is decoded first, so when both entries fail, the error names the MiniMCU
  // part.
  const std::optional<std::string> mini = DecodeCarriedText(reader, kResourceMiniMcuFirmware);
  if (!mini) return fail(FirmwarePart::kMiniMcu);
  const std::optional<std::string> arm = DecodeCarriedText(reader, kResourceArmFirmware);
  if (!arm) return fail(FirmwarePart::kArm);
  return BuildFirmwareImage(*arm, *mini, imageKey, error);
}

}  // namespace qm

// Arbitrary text into a small image through the Intel HEX loader, with the base picked by the
// first byte. The end must lie inside the image, and a rejection must say where and why. The text
// also goes through the whole image building as the MiniMCU text, and blocks are cut at offsets
// and ends taken from the input, which must never read outside the image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "firmware/FirmwareImage.h"
#include "firmware/HexImage.h"

namespace {

uint32_t WordFrom(const uint8_t *data, size_t size, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i)
    if (at + i < size) v |= uint32_t(data[at + i]) << (8 * i);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  static constexpr uint32_t kBases[] = {0, 0x08000000, 0xFFFFFFF0, 0x00000100};
  const uint32_t base = size ? kBases[data[0] % 4] : 0;

  std::vector<uint8_t> image(64, 0);
  qm::HexError error;
  const uint32_t end = qm::LoadHexImage(image, base, text, &error);
  if (end > image.size()) std::abort();
  if (end == 0 && (error.line == 0 || error.reason.empty())) std::abort();

  // As the MiniMCU text of a whole image (with a sound ARM text): accepted exactly when the loader
  // accepts it, since only the end, never the verdict, depends on the base and capacity.
  static const std::string kArm = ":020000040800F2\r\n:044040000102030472\r\n:00000001FF\r\n";
  qm::FirmwareBuildError buildError;
  const auto built = qm::BuildFirmwareImage(kArm, text, qm::ImageKey{}, &buildError);
  if (built.has_value() != (end != 0)) std::abort();
  if (!built && (buildError.part != qm::FirmwarePart::kMiniMcu || buildError.hex.line != error.line))
    std::abort();

  // Blocks over a small image: any end and offset.
  const qm::FirmwareBlock block =
      qm::MakeFirmwareBlock(image, WordFrom(data, size, 1), WordFrom(data, size, 5), 0x1234, 99);
  if (block.size() != qm::kFirmwareBlockPayloadSize) std::abort();
  return 0;
}

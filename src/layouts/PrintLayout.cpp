/*
 * Implements the byte-level parts of the layout records: GBK-aware cutting for the text setters,
 * building records and blocks from byte spans, and the block's index and slot copies. Slot n
 * starts at byte 4 + n * 284.
 */
#include "layouts/PrintLayout.h"

#include <algorithm>

namespace qm {

namespace {

bool IsDoubleByte(std::string_view s, size_t i) {
  // A lead byte in the last position has no trail byte, so it counts as a single byte.
  if (i + 1 >= s.size()) return false;
  const auto lead = static_cast<unsigned char>(s[i]);
  const auto trail = static_cast<unsigned char>(s[i + 1]);
  return lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE && trail != 0x7F;
}

}  // namespace

std::string_view CutGbkText(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  size_t end = 0;
  while (end < maxBytes) {
    const size_t width = IsDoubleByte(text, end) ? 2 : 1;
    // With maxBytes 50 and a double-byte character starting at byte 49, the cut would end at 51,
    // so it stops at 49.
    if (end + width > maxBytes) break;
    end += width;
  }
  return text.substr(0, end);
}

PrintLayout PrintLayout::FromBytes(std::span<const uint8_t> data) {
  PrintLayout layout;
  std::copy_n(data.begin(), std::min(data.size(), kPrintLayoutSize), layout.bytes.begin());
  return layout;
}

PrintLayoutBlock PrintLayoutBlock::FromBytes(std::span<const uint8_t> data) {
  PrintLayoutBlock block;
  std::copy_n(data.begin(), std::min(data.size(), kPrintLayoutBlockSize), block.bytes.begin());
  return block;
}

int32_t PrintLayoutBlock::CurrentLayout() const {
  uint32_t v = 0;
  // The index is assembled least significant byte first, so the result does not depend on the
  // host's byte order.
  for (size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  return static_cast<int32_t>(v);
}

void PrintLayoutBlock::SetCurrentLayout(int32_t index) {
  const auto v = static_cast<uint32_t>(index);
  for (size_t i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(v >> (8 * i));
}

PrintLayout PrintLayoutBlock::Layout(size_t n) const {
  if (n >= kPrintLayoutCount) return {};
  return PrintLayout::FromBytes(std::span(bytes).subspan(4 + n * kPrintLayoutSize, kPrintLayoutSize));
}

void PrintLayoutBlock::SetLayout(size_t n, const PrintLayout &layout) {
  if (n >= kPrintLayoutCount) return;
  std::copy(layout.bytes.begin(), layout.bytes.end(), bytes.begin() + 4 + n * kPrintLayoutSize);
}

}  // namespace qm

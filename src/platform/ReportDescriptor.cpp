/*
 * Walks a HID report descriptor item by item, keeping the global Report Size, Count and ID with a
 * bounded Push/Pop stack. Each Input, Output or Feature main item adds size times count bits to
 * the report of the current ID in its own map. The largest report of each kind, rounded up to
 * bytes, plus one gives that kind's length.
 */
#include "platform/ReportDescriptor.h"

#include <algorithm>
#include <map>
#include <vector>

namespace qm {

namespace {

constexpr uint64_t kMaxLength = 65535;
// 65536 bytes' worth of bits: any capped total already yields the largest length, and the caps
// keep the sums from overflowing.
constexpr uint64_t kBitCap = (kMaxLength + 1) * 8;  // beyond this the exact count no longer matters
constexpr size_t kMaxGlobalStack = 256;

struct GlobalState {
  uint32_t reportSize = 0;   // bits per field
  uint32_t reportCount = 0;  // fields
  uint32_t reportId = 0;
};

using BitsPerReport = std::map<uint32_t, uint64_t>;  // report ID -> bits

void AddBits(BitsPerReport &reports, const GlobalState &g) {
  // Example: size 8 and count 64 add 512 bits to the current report ID's total.
  const uint64_t bits = std::min<uint64_t>(uint64_t{g.reportSize} * g.reportCount, kBitCap);
  uint64_t &total = reports[g.reportId];
  total = std::min(total + bits, kBitCap);
}

int LengthOf(const BitsPerReport &reports) {
  if (reports.empty()) return 0;
  uint64_t largest = 0;
  for (const auto &[id, bits] : reports) largest = std::max(largest, (bits + 7) / 8);
  // Example: 512 bits give 64 bytes and a length of 65. The ID byte is counted even when every
  // item used ID 0.
  return static_cast<int>(std::min(largest + 1, kMaxLength));
}

}  // namespace

ReportLengths ReportLengthsFromDescriptor(std::span<const uint8_t> d) {
  GlobalState g;
  std::vector<GlobalState> stack;
  BitsPerReport input, output, feature;
  size_t i = 0;
  while (i < d.size()) {
    const uint8_t prefix = d[i];
    if (prefix == 0xFE) {  // long item: prefix, data size, tag, data
      // A long item is skipped whole; its data size is its second byte.
      if (d.size() - i < 3) break;
      const size_t length = 3 + size_t{d[i + 1]};
      if (d.size() - i < length) break;
      i += length;
      continue;
    }
    // Size code 3 means four data bytes and 0 to 2 mean that many; the data are little-endian.
    const size_t n = (prefix & 3) == 3 ? 4 : (prefix & 3);
    if (d.size() - i < 1 + n) break;  // truncated item
    uint32_t value = 0;
    for (size_t k = 0; k < n; ++k) value |= uint32_t{d[i + 1 + k]} << (8 * k);
    const int type = (prefix >> 2) & 3;
    const int tag = prefix >> 4;
    if (type == 1) {  // global
      switch (tag) {
        case 7:  // Report Size
          g.reportSize = value;
          break;
        case 8:  // Report ID
          g.reportId = value;
          break;
        case 9:  // Report Count
          g.reportCount = value;
          break;
        case 10:  // Push
          // Pushes past 256 levels are dropped and a Pop on an empty stack is ignored, so the
          // stack stays bounded.
          if (stack.size() < kMaxGlobalStack) stack.push_back(g);
          break;
        case 11:  // Pop
          if (!stack.empty()) {
            g = stack.back();
            stack.pop_back();
          }
          break;
        default:
          break;
      }
    } else if (type == 0) {  // main
      if (tag == 8)
        AddBits(input, g);
      else if (tag == 9)
        AddBits(output, g);
      else if (tag == 11)
        AddBits(feature, g);
    }
    i += 1 + n;
  }
  return {LengthOf(input), LengthOf(output), LengthOf(feature)};
}

}  // namespace qm

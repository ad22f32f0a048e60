#pragma once
// Number parsing and image limits shared by the barcode and label commands.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qmtool {

// Images are held whole in memory (4 bytes a pixel): at most 20000 pixels a side and 64 Mi pixels
// (256 MiB) in all, which still holds an A4 page at 600 dpi.
inline constexpr int kMaxImageSide = 20000;
inline constexpr int64_t kMaxImageArea = int64_t{64} << 20;

inline std::optional<int> ParseInt(std::string_view s, int min, int max) {
  int v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v < min || v > max) return std::nullopt;
  return v;
}

}  // namespace qmtool

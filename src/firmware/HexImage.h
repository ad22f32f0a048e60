#pragma once
// Loading an Intel HEX text into a memory image, as the firmware images are built.
//
// The subset read: lines end with CR LF, LF or CR; every line is ':' and pairs of upper-case hex
// digits (one record of at most 260 bytes: count, address high, address low, type, data, check
// byte). A record with count 0 ends the text, whatever its type. Otherwise the record's bytes must
// add up to 0 modulo 256. Type 4 with count 2 and address 0 sets the upper 16 address bits; type 0
// stores its data at (upper << 16) + address - base, counted in unsigned 32-bit arithmetic, where
// bytes that fall outside the image are skipped. Other types are ignored.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qm {

inline constexpr size_t kMaxHexRecordBytes = 260;

// Why a text was rejected: the line (counted from 1) and a short English reason.
struct HexError {
  uint32_t line = 0;
  std::string reason;
};

// Loads `text` into `image`, whose size is the capacity. Bytes not named by a data record keep
// their value. Returns the image end (one past the highest offset written; 1 when nothing was
// written), or 0 when the text is rejected, in which case *error says where and why. A text
// without a count-0 record is rejected; so are records shorter than their count promises.
uint32_t LoadHexImage(std::span<uint8_t> image, uint32_t base, std::string_view text,
                      HexError *error = nullptr);

}  // namespace qm

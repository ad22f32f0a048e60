#include "platform/Gbk.h"

#include <cstdint>

namespace qm {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kEuro = 0x20AC;
constexpr char32_t kPrivateFf = 0xF8F5;  // what code page 936 makes of the single byte 0xFF

// The next code point of a UTF-8 text, advancing i; nothing for a broken or overlong sequence,
// a surrogate or a value beyond U+10FFFF (i then skips the broken bytes).
std::optional<char32_t> NextCodePoint(std::string_view s, size_t &i) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t first = byte(i);
  if (first < 0x80) {
    ++i;
    return first;
  }
  size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if ((first & 0xE0) == 0xC0) {
    length = 2, value = first & 0x1F, minimum = 0x80;
  } else if ((first & 0xF0) == 0xE0) {
    length = 3, value = first & 0x0F, minimum = 0x800;
  } else if ((first & 0xF8) == 0xF0) {
    length = 4, value = first & 0x07, minimum = 0x10000;
  } else {
    ++i;
    return std::nullopt;
  }
  size_t k = 1;
  for (; k < length; ++k) {
    if (i + k >= s.size() || (byte(i + k) & 0xC0) != 0x80) break;
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  i += k;
  if (k < length || value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    return std::nullopt;
  return value;
}

void AppendUtf8(char32_t c, std::string &out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Code page 936's user-defined areas map onto the private use area in order: AAA1-AFFE to
// U+E000-U+E233, F8A1-FEFE to U+E234-U+E4C5 (94 cells a row), A140-A7A0 to U+E4C6-U+E765 (96 cells
// a row, trail bytes 40-7E and 80-A0). Windows has them; glibc's GBK does not, so they are
// converted here on every system.
constexpr char32_t kUserAreaFirst = 0xE000;
constexpr char32_t kUserAreaSecond = 0xE234;
constexpr char32_t kUserAreaThird = 0xE4C6;
constexpr char32_t kUserAreaEnd = 0xE766;

std::optional<char32_t> UserAreaCodePoint(uint8_t lead, uint8_t trail) {
  if (lead >= 0xAA && lead <= 0xAF && trail >= 0xA1 && trail <= 0xFE)
    return kUserAreaFirst + (lead - 0xAA) * 94u + (trail - 0xA1);
  if (lead >= 0xF8 && lead <= 0xFE && trail >= 0xA1 && trail <= 0xFE)
    return kUserAreaSecond + (lead - 0xF8) * 94u + (trail - 0xA1);
  if (lead >= 0xA1 && lead <= 0xA7 && trail >= 0x40 && trail <= 0xA0 && trail != 0x7F)
    return kUserAreaThird + (lead - 0xA1) * 96u + (trail < 0x7F ? trail - 0x40 : trail - 0x41);
  return std::nullopt;
}

bool EncodeUserArea(char32_t c, std::string &out) {
  if (c < kUserAreaFirst || c >= kUserAreaEnd) return false;
  unsigned lead = 0;
  unsigned trail = 0;
  if (c < kUserAreaSecond) {
    lead = 0xAA + (c - kUserAreaFirst) / 94, trail = 0xA1 + (c - kUserAreaFirst) % 94;
  } else if (c < kUserAreaThird) {
    lead = 0xF8 + (c - kUserAreaSecond) / 94, trail = 0xA1 + (c - kUserAreaSecond) % 94;
  } else {
    lead = 0xA1 + (c - kUserAreaThird) / 96, trail = 0x40 + (c - kUserAreaThird) % 96;
    if (trail >= 0x7F) ++trail;
  }
  out.push_back(static_cast<char>(lead));
  out.push_back(static_cast<char>(trail));
  return true;
}

// Converts to GBK; counts the characters that had to become '?'.
std::string Encode(std::string_view utf8, size_t &replaced) {
  std::string out;
  out.reserve(utf8.size());
  replaced = 0;
  for (size_t i = 0; i < utf8.size();) {
    const std::optional<char32_t> c = NextCodePoint(utf8, i);
    if (!c) {
      out.push_back('?');
      ++replaced;
    } else if (*c < 0x80) {
      out.push_back(static_cast<char>(*c));
    } else if (*c == kEuro) {
      out.push_back('\x80');
    } else if (*c == kPrivateFf) {
      out.push_back('\xFF');
    } else if (!EncodeUserArea(*c, out) && !gbk_detail::EncodeCodePoint(*c, out)) {
      out.push_back('?');
      ++replaced;
    }
  }
  return out;
}

bool IsTrailByte(uint8_t b) {
  return b >= 0x40 && b <= 0xFE && b != 0x7F;
}

}  // namespace

std::string GbkFromUtf8(std::string_view utf8) {
  size_t replaced = 0;
  return Encode(utf8, replaced);
}

std::optional<std::string> GbkFromUtf8Strict(std::string_view utf8) {
  size_t replaced = 0;
  std::string gbk = Encode(utf8, replaced);
  if (replaced != 0) return std::nullopt;
  return gbk;
}

std::string Utf8FromGbk(std::string_view gbk) {
  std::string out;
  out.reserve(gbk.size() + gbk.size() / 2);
  for (size_t i = 0; i < gbk.size();) {
    const auto b = static_cast<uint8_t>(gbk[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
    } else if (b == 0x80) {
      AppendUtf8(kEuro, out);
      ++i;
    } else if (b == 0xFF) {
      AppendUtf8(kPrivateFf, out);
      ++i;
    } else if (i + 1 >= gbk.size()) {
      break;  // a lead byte cut off at the end: the rest of the character is missing
    } else if (const auto trail = static_cast<uint8_t>(gbk[i + 1]); IsTrailByte(trail)) {
      // A well-formed pair: one character, or one U+FFFD when the code page leaves it unassigned.
      char32_t c = 0;
      if (const std::optional<char32_t> user = UserAreaCodePoint(b, trail))
        c = *user;
      else if (!gbk_detail::DecodePair(b, trail, c))
        c = kReplacement;
      AppendUtf8(c, out);
      i += 2;
    } else {
      // Not a trail byte: the lead byte alone is wrong, the next byte is read again on its own.
      AppendUtf8(kReplacement, out);
      ++i;
    }
  }
  return out;
}

bool GbkAvailable() {
  return gbk_detail::ConverterAvailable();
}

}  // namespace qm

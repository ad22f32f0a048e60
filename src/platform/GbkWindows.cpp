// GBK through Windows' code page 936, one character at a time (Gbk.cpp decides what a character
// the code page lacks becomes, so that Windows and POSIX give the same bytes).
#include <windows.h>

#include "platform/Gbk.h"

namespace qm::gbk_detail {

namespace {
constexpr UINT kCodePage = 936;
}

bool EncodeCodePoint(char32_t codePoint, std::string &out) {
  wchar_t wide[2];
  int units = 1;
  if (codePoint >= 0x10000) {
    wide[0] = static_cast<wchar_t>(0xD800 + ((codePoint - 0x10000) >> 10));
    wide[1] = static_cast<wchar_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
    units = 2;
  } else {
    wide[0] = static_cast<wchar_t>(codePoint);
  }
  char bytes[8];
  BOOL usedDefault = FALSE;
  // No best fit: a character without its own GBK form must not turn into a look-alike.
  const int n = WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, wide, units, bytes, sizeof bytes,
                                    nullptr, &usedDefault);
  if (n <= 0 || n > 2 || usedDefault) return false;
  out.append(bytes, static_cast<size_t>(n));
  return true;
}

bool DecodePair(unsigned char lead, unsigned char trail, char32_t &codePoint) {
  const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  wchar_t wide[4];
  const int n = MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, bytes, 2, wide, 4);
  if (n != 1) return false;
  // MB_ERR_INVALID_CHARS makes an unassigned pair fail instead of giving the default character.
  codePoint = static_cast<char32_t>(wide[0]);
  return codePoint != 0xFFFD;
}

bool ConverterAvailable() {
  CPINFO info;
  return GetCPInfo(kCodePage, &info) != 0;
}

}  // namespace qm::gbk_detail

// GBK through iconv. glibc's "GBK" stops at the first character it cannot convert, so Gbk.cpp
// hands it one character at a time and decides itself what a failure becomes.
#include <iconv.h>

#include <cerrno>

#include "platform/Gbk.h"

namespace qm::gbk_detail {

namespace {

// One pair of converters per thread (iconv descriptors keep state and are not shared).
class Converters {
 public:
  Converters() : toGbk_(iconv_open("GBK", "UTF-32LE")), fromGbk_(iconv_open("UTF-32LE", "GBK")) {}
  ~Converters() {
    if (Valid(toGbk_)) iconv_close(toGbk_);
    if (Valid(fromGbk_)) iconv_close(fromGbk_);
  }
  Converters(const Converters &) = delete;
  Converters &operator=(const Converters &) = delete;

  static bool Valid(iconv_t cd) { return cd != reinterpret_cast<iconv_t>(-1); }

  // Converts in[0..inSize) whole into out; false unless every byte was converted.
  static bool Convert(iconv_t cd, const char *in, size_t inSize, char *out, size_t &outSize) {
    if (!Valid(cd)) return false;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char *inPtr = const_cast<char *>(in);
    char *outPtr = out;
    size_t outLeft = outSize;
    const size_t result = iconv(cd, &inPtr, &inSize, &outPtr, &outLeft);
    if (result == static_cast<size_t>(-1) || inSize != 0) return false;
    outSize -= outLeft;
    return true;
  }

  iconv_t toGbk_;
  iconv_t fromGbk_;
};

Converters &ThreadConverters() {
  thread_local Converters converters;
  return converters;
}

}  // namespace

bool EncodeCodePoint(char32_t codePoint, std::string &out) {
  const char in[4] = {static_cast<char>(codePoint & 0xFF), static_cast<char>((codePoint >> 8) & 0xFF),
                      static_cast<char>((codePoint >> 16) & 0xFF), static_cast<char>(codePoint >> 24)};
  char bytes[8];
  size_t size = sizeof bytes;
  if (!Converters::Convert(ThreadConverters().toGbk_, in, sizeof in, bytes, size) || size == 0 || size > 2)
    return false;
  out.append(bytes, size);
  return true;
}

bool DecodePair(unsigned char lead, unsigned char trail, char32_t &codePoint) {
  const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  unsigned char bytes[8];
  size_t size = sizeof bytes;
  if (!Converters::Convert(ThreadConverters().fromGbk_, in, sizeof in, reinterpret_cast<char *>(bytes),
                           size) ||
      size != 4)
    return false;
  codePoint = static_cast<char32_t>(bytes[0]) | static_cast<char32_t>(bytes[1]) << 8 |
              static_cast<char32_t>(bytes[2]) << 16 | static_cast<char32_t>(bytes[3]) << 24;
  return true;
}

bool ConverterAvailable() {
  Converters &c = ThreadConverters();
  return Converters::Valid(c.toGbk_) && Converters::Valid(c.fromGbk_);
}

}  // namespace qm::gbk_detail

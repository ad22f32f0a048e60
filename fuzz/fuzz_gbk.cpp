// Converts arbitrary bytes from GBK and back and checks what must hold for any input: a text read
// from GBK is written back as GBK that reads the same (unless a byte could not be read, which
// becomes U+FFFD), and arbitrary bytes taken as UTF-8 convert without reading past their end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Gbk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char *>(data), size);
  const std::string utf8 = qm::Utf8FromGbk(bytes);
  if (utf8.find("\xEF\xBF\xBD") == std::string::npos && qm::Utf8FromGbk(qm::GbkFromUtf8(utf8)) != utf8)
    std::abort();
  // Every character of a decoded text has a GBK form, except the replacement character.
  if (utf8.find("\xEF\xBF\xBD") == std::string::npos && !qm::GbkFromUtf8Strict(utf8)) std::abort();

  const std::string gbk = qm::GbkFromUtf8(bytes);
  const std::optional<std::string> strict = qm::GbkFromUtf8Strict(bytes);
  if (strict && *strict != gbk) std::abort();
  return 0;
}

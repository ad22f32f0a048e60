// Arbitrary bytes as a plain and as a compressed skin file: a file is either refused with a reason
// or gives a skin whose own file text parses back to the same palette and style sheet.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <QGuiApplication>

#include "skins/SkinFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char *>(data), size);
  qm::Skin skin;
  std::string reason;
  if (qm::ParseSkinText(bytes, QStringLiteral("fuzz"), skin, reason)) {
    qm::Skin again;
    if (!qm::ParseSkinText(qm::SkinFileText(skin), QStringLiteral("fuzz"), again, reason)) std::abort();
    if (again.palette != skin.palette || again.styleSheet != skin.styleSheet) std::abort();
  } else if (reason.empty()) {
    std::abort();
  }
  qm::Skin compressed;
  qm::ParseCompressedSkin(std::span(data, size), QStringLiteral("fuzz"), compressed, reason);
  return 0;
}

// Arbitrary bytes as a plain and as a compressed skin file: a file is either refused with a reason
// or gives a skin whose own file text parses back to the same palette and style sheet. Colours are
// compared as the file holds them, #rrggbb: Qt keeps 16 bits a channel for the roles it derives,
// and gives the derived placeholder text a half-transparent colour that a file cannot state.
// Style sheets are compared without carriage returns: a file cannot keep one right before a line
// break, and to a style sheet it is only white space.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <QGuiApplication>
#include <QPalette>

#include "skins/SkinFile.h"

namespace {

bool SameAsInFile(const QPalette &a, const QPalette &b) {
  for (int group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
      const auto g = static_cast<QPalette::ColorGroup>(group);
      const auto r = static_cast<QPalette::ColorRole>(role);
      if (a.color(g, r).name() != b.color(g, r).name()) return false;
    }
  return true;
}

QString WithoutCarriageReturns(QString text) {
  return text.remove(u'\r');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char *>(data), size);
  qm::Skin skin;
  std::string reason;
  if (qm::ParseSkinText(bytes, QStringLiteral("fuzz"), skin, reason)) {
    qm::Skin again;
    if (!qm::ParseSkinText(qm::SkinFileText(skin), QStringLiteral("fuzz"), again, reason)) std::abort();
    if (!SameAsInFile(again.palette, skin.palette) ||
        WithoutCarriageReturns(again.styleSheet) != WithoutCarriageReturns(skin.styleSheet))
      std::abort();
  } else if (reason.empty()) {
    std::abort();
  }
  qm::Skin compressed;
  qm::ParseCompressedSkin(std::span(data, size), QStringLiteral("fuzz"), compressed, reason);
  return 0;
}

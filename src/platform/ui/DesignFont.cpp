/*
 * Builds the windows' font from an ordered list of families, so Qt falls back to the later ones
 * where the earlier are missing.
 */
#include "platform/ui/DesignFont.h"

#include <QStringList>

namespace qm {

QFont SongFont(int pixelSize, bool bold) {
  QFont font;
  font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("NSimSun"),
                    QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Noto Sans CJK SC")});
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  return font;
}

}  // namespace qm

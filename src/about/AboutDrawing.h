#pragma once
// Draws the about box picture from its description (QPainter on a QImage: Qt Gui, no window code).
// Only the build tool qm738-docs draws it; the program carries the result.
#include <QImage>
#include <QString>

#include "about/AboutPicture.h"

namespace qm {

// The picture, or a null image with error set when a row's text does not fit its link area.
QImage DrawAboutPicture(const AboutDescription &description, const QString &version, QString &error);

}  // namespace qm

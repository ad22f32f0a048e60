#pragma once
// Draws the about box picture from its description.
#include <QImage>
#include <QString>

#include "app/AboutPicture.h"

namespace qmdocs {

// The picture, or a null image with error set when a row's text does not fit its link area.
QImage DrawAboutPicture(const qm::AboutDescription &description, const QString &version, QString &error);

}  // namespace qmdocs

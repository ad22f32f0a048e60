#pragma once
// The design font of the program's windows.
#include <QFont>

namespace qm {

// "宋体" (SimSun) as designed, with fall-backs that hold the Chinese glyphs where SimSun is not
// installed, at a pixel size.
QFont SongFont(int pixelSize, bool bold = false);

}  // namespace qm

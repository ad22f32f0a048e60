#pragma once
// Fonts and geometry shared by the program's windows.
#include <QFont>
#include <QRect>

namespace qm {

// The design font "宋体" with fall-backs that exist where SimSun is not installed.
QFont SongFont(int pixelSize, bool bold = false);

inline constexpr int kMainClientWidth = 770;
inline constexpr int kMainClientHeight = 478;

}  // namespace qm

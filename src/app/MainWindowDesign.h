#pragma once
// Geometry of the main window; its fonts are the design font of every window.
#include <QRect>

#include "platform/ui/DesignFont.h"

namespace qm {

inline constexpr int kMainClientWidth = 770;
inline constexpr int kMainClientHeight = 478;

}  // namespace qm

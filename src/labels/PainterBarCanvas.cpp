#include "labels/PainterBarCanvas.h"

#include <QPainter>
#include <QRect>
#include <algorithm>

namespace qm {

void PainterBarCanvas::SetSolidBrush(uint32_t rgb) {
  colour_ = QColor::fromRgb(rgb & 0xFFFFFFu);
}

void PainterBarCanvas::FillRect(int left, int top, int right, int bottom) {
  if (right <= left || bottom <= top) return;
  // Edges far outside any page are pulled in so that the width and height fit a QRect.
  constexpr int kFar = (1 << 30) - 1;
  left = std::clamp(left, -kFar, kFar);
  right = std::clamp(right, -kFar, kFar);
  top = std::clamp(top, -kFar, kFar);
  bottom = std::clamp(bottom, -kFar, kFar);
  if (right <= left || bottom <= top) return;
  painter_.fillRect(QRect(left, top, right - left, bottom - top), colour_);
}

}  // namespace qm

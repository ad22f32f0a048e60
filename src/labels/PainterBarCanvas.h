#pragma once
// BarCanvas on a QPainter: the bar code painter's two operations as solid integer rectangle fills
// in the painter's current coordinate system.
#include <QColor>

#include "labels/Code128.h"

class QPainter;

namespace qm {

class PainterBarCanvas : public BarCanvas {
 public:
  explicit PainterBarCanvas(QPainter &painter) : painter_(painter) {}

  void SetSolidBrush(uint32_t rgb) override;
  // Fills nothing for an empty or inverted rectangle, like a GDI fill.
  void FillRect(int left, int top, int right, int bottom) override;

 private:
  QPainter &painter_;
  QColor colour_{Qt::black};
};

}  // namespace qm

#include "labels/ui/LabelPreview.h"

#include <QPainter>
#include <cmath>

#include "labels/Code128.h"

namespace qm {

PreviewPlacement PlacePreview(QSize box, int pageW, int pageH) {
  PreviewPlacement p;
  if (pageW <= 0 || pageH <= 0) return p;
  const float scaleX = static_cast<float>(box.width() - 10) / static_cast<float>(pageW);
  const float scaleY = static_cast<float>(box.height() - 10) / static_cast<float>(pageH);
  p.scale = scaleX < scaleY ? scaleX : scaleY;
  if (!(p.scale > 0)) {  // a paint box too small to show anything
    p.scale = 0;
    return p;
  }
  // The product is taken in double: the single-precision scale 1.2875 is a hair above 103/80,
  // so 400 x scale stays 515 and does not fall to 514.
  const int w = static_cast<int>(std::trunc(static_cast<double>(pageW) * p.scale));
  const int h = static_cast<int>(std::trunc(static_cast<double>(pageH) * p.scale));
  p.rect = QRect((box.width() - w) / 2, (box.height() - h) / 2, w, h);
  return p;
}

const LabelPreview::Frame &LabelPreview::Update(const LabelSettings &settings, const PrinterPage &page,
                                                QSize box, bool smooth, const LabelOutput &output) {
  Key key{settings, output, page, box, smooth};
  if (key_ && *key_ == key) return frame_;
  key_ = std::move(key);
  ++renders_;

  frame_ = Frame{};
  frame_.rect = PlacePreview(box, page.widthPx, page.heightPx).rect;
  if (frame_.rect.isEmpty() || page.dpiX <= 0 || page.dpiY <= 0) return frame_;

  // The whole printable page at the printer's resolution, as the print job lays it out. A label
  // is black on white, and 8-bit grey renders it pixel for pixel as 32-bit colour does, in a
  // quarter of the memory: the plain stretch samples it directly. The smooth scaler works on
  // 32-bit pixels only and would convert a grey page first, which costs more than it saves.
  QImage full(page.widthPx, page.heightPx, smooth ? QImage::Format_RGB32 : QImage::Format_Grayscale8);
  if (full.isNull()) return frame_;  // more pixels than memory: nothing to show
  {
    QPainter painter(&full);
    try {
      DrawLabel(settings, painter, page.widthPx, page.heightPx, PageMillimetres(page.widthPx, page.dpiX),
                PageMillimetres(page.heightPx, page.dpiY), output);
    } catch (const Code128Error &) {
      // DrawLabel has filled the page white before the encoder ran.
      frame_.rejected = true;
    }
  }
  // Kept in the screen's own pixel format, so that an exposure is a plain copy.
  frame_.image = full.scaled(frame_.rect.size(), Qt::IgnoreAspectRatio,
                             smooth ? Qt::SmoothTransformation : Qt::FastTransformation)
                     .convertToFormat(QImage::Format_RGB32);
  return frame_;
}

void PaintPreviewFrame(QPainter &painter, const LabelPreview::Frame &frame) {
  const QRect &r = frame.rect;
  if (r.isEmpty()) return;
  if (!frame.image.isNull()) painter.drawImage(r.topLeft(), frame.image);
  // Frame: columns left - 1 and right, rows top - 1 and bottom (right and bottom exclusive of the
  // page, as a rectangle's far edges are).
  const int left = r.x(), top = r.y(), right = r.x() + r.width(), bottom = r.y() + r.height();
  painter.fillRect(QRect(left - 1, top - 1, r.width() + 2, 1), Qt::black);
  painter.fillRect(QRect(left - 1, bottom, r.width() + 2, 1), Qt::black);
  painter.fillRect(QRect(left - 1, top, 1, r.height()), Qt::black);
  painter.fillRect(QRect(right, top, 1, r.height()), Qt::black);
  // Shadow two pixels wide along the bottom from left + 2 and up the right side to top + 2.
  painter.fillRect(QRect(left + 2, bottom + 1, right + 1 - (left + 2) + 2, 2), Qt::black);
  painter.fillRect(QRect(right + 1, top + 2, 2, bottom + 1 - (top + 2)), Qt::black);
}

}  // namespace qm

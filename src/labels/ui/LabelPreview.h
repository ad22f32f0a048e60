#pragma once
// The print dialog's preview: the label is rendered on a bitmap of the printer's whole printable
// page at the printer's own resolution (so it is the page the printer gets), scaled into the
// paint box with its aspect ratio kept, centred, framed and given a shadow.
//
// Rendering a page of several million dots takes a while, so the scaled image is kept and made
// again only when the settings, the printer's page, the size of the paint box or the scaling mode
// change; an exposure of the paint box just draws it again.
#include <QImage>
#include <QRect>
#include <QSize>
#include <optional>

#include "labels/LabelRenderer.h"
#include "labels/ui/LabelPrinter.h"

class QPainter;

namespace qm {

// Where the page is shown in a paint box: the largest scale at which it fits with 5 pixels to
// spare on each side of the limiting dimension (single precision, as the page is laid out), and
// the rectangle of trunc(page size x scale) centred in the box (halves truncated).
struct PreviewPlacement {
  float scale = 0;
  QRect rect;

  bool operator==(const PreviewPlacement &) const = default;
};
PreviewPlacement PlacePreview(QSize box, int pageW, int pageH);

class LabelPreview {
 public:
  struct Frame {
    QRect rect;             // where the page goes in the paint box
    QImage image;           // the page scaled to rect.size(); null when it cannot be shown
    bool rejected = false;  // the encoder refused the text: the image is the blank page
  };

  // The preview of the label for this page in a paint box of this size; smooth selects bilinear
  // scaling instead of a plain stretch; output puts the label on the printer's dots as the print
  // job does (dot alignment, calibration offset). Rendered only when one of the inputs changed.
  const Frame &Update(const LabelSettings &settings, const PrinterPage &page, QSize box, bool smooth,
                      const LabelOutput &output = {});
  // How many times a page has been rendered (a measure of the cache for tests and benchmarks).
  int RenderCount() const { return renders_; }
  // Forgets the kept image, so that the next Update renders again.
  void Invalidate() { key_.reset(); }

 private:
  struct Key {
    LabelSettings settings;
    LabelOutput output;
    PrinterPage page;
    QSize box;
    bool smooth = false;
    bool operator==(const Key &) const = default;
  };
  std::optional<Key> key_;
  Frame frame_;
  int renders_ = 0;
};

// Draws a frame: the scaled page, a one-pixel black frame just outside it and a two-pixel shadow
// below and to the right of the frame, offset by two pixels. Nothing else is painted.
void PaintPreviewFrame(QPainter &painter, const LabelPreview::Frame &frame);

}  // namespace qm

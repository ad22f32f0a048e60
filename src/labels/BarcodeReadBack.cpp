#include "labels/BarcodeReadBack.h"

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "labels/Code128.h"

namespace qm {

namespace {

// Quiet zone the standard asks for on both ends of a Code 128 symbol, in modules.
constexpr int64_t kQuietZoneModules = 10;

struct Box {
  int64_t left = 0, top = 0, right = 0, bottom = 0;
  bool Empty() const { return right <= left || bottom <= top; }
};

// The rectangle DrawCode128 fills for a geometry (see DrawBarModules).
Box SymbolBox(const LabelGeometry &g) {
  const int64_t x = g.barX, y = g.barY, len = g.barLength, h = g.barHeight;
  switch (g.barRotation) {
    case 0:
      return {x, y, x + len, y + h};
    case 1:
      return {x, y - len, x + h, y};
    case 2:
      return {x - len, y - h, x, y};
    case 3:
      return {x - h, y, x, y + len};
    default:
      return {};
  }
}

}  // namespace

std::optional<std::string> DecodeCode128(const QImage &image) {
  if (image.isNull()) return std::nullopt;
  const QImage grey =
      image.format() == QImage::Format_Grayscale8 ? image : image.convertToFormat(QImage::Format_Grayscale8);
  if (grey.isNull()) return std::nullopt;
  const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                              static_cast<int>(grey.bytesPerLine()));
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::Code128);
  hints.setTryHarder(true);
  hints.setTryRotate(true);
  try {
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid()) return std::nullopt;
    const auto &bytes = result.bytes();
    return std::string(bytes.begin(), bytes.end());
  } catch (...) {
    // The decoder is a library of its own; whatever it throws means "not read".
    return std::nullopt;
  }
}

BarcodeReadBack ReadBackBarcode(const LabelSettings &settings, int widthPx, int heightPx, float widthMm,
                                float heightMm, const LabelOutput &output) {
  BarcodeReadBack r;
  if (settings.text.empty() || !settings.printBarcode) return r;
  const std::optional<LabelGeometry> g =
      ComputeLabelGeometry(settings, widthPx, heightPx, widthMm, heightMm, output);
  if (!g) return r;
  CheckLabel(settings);  // a text the encoder refuses throws here, as DrawLabel would
  r.status = BarcodeReadBack::Status::kUnreadable;

  const int modules = Code128ModuleCount(settings.text);
  Box box = SymbolBox(*g);
  if (modules == 0 || box.Empty()) return r;  // nothing is painted: nothing can be read
  const int64_t moduleDots = std::max<int64_t>(1, (int64_t{g->barLength} + modules - 1) / modules);
  const int64_t quiet = kQuietZoneModules * moduleDots;
  box.left = std::max<int64_t>(0, box.left - quiet);
  box.top = std::max<int64_t>(0, box.top - quiet);
  box.right = std::min<int64_t>(widthPx, box.right + quiet);
  box.bottom = std::min<int64_t>(heightPx, box.bottom + quiet);
  if (box.Empty()) return r;  // the symbol lies entirely off the page

  // The part of the page around the symbol, pixel for pixel as the page would be rendered: the
  // painter is moved by whole pixels only.
  QImage region(static_cast<int>(box.right - box.left), static_cast<int>(box.bottom - box.top),
                QImage::Format_Grayscale8);
  if (region.isNull()) return r;
  {
    QPainter painter(&region);
    painter.translate(static_cast<qreal>(-box.left), static_cast<qreal>(-box.top));
    DrawLabel(settings, painter, widthPx, heightPx, widthMm, heightMm, output);
  }
  r.decoded = DecodeCode128(region);
  if (r.decoded && *r.decoded == settings.text) r.status = BarcodeReadBack::Status::kReadable;
  return r;
}

}  // namespace qm

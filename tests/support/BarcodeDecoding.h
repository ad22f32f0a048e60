#pragma once
// Test helper: decodes a Code 128 symbol in an image with ZXing-C++, an implementation independent
// of ours.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <QImage>
#include <optional>
#include <string>

namespace qmtest {

struct Decoded {
  std::string bytes;  // the decoded content, byte for byte
  int orientation = 0;
};

inline std::optional<Decoded> DecodeCode128(const QImage &image) {
  const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
  const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                              static_cast<int>(gray.bytesPerLine()));
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::Code128);
  hints.setTryHarder(true);
  const ZXing::Result result = ZXing::ReadBarcode(view, hints);
  if (!result.isValid()) return std::nullopt;
  const auto &bytes = result.bytes();
  return Decoded{std::string(bytes.begin(), bytes.end()), result.orientation()};
}

// Just the decoded bytes, for comparing with an expected text.
inline std::optional<std::string> DecodedText(const QImage &image) {
  if (auto decoded = DecodeCode128(image)) return decoded->bytes;
  return std::nullopt;
}

}  // namespace qmtest

#pragma once
// Reading a label's bar code back before it is printed: the label is rendered exactly as the
// printer gets it (its page, resolution, dot alignment and calibration offset) and the symbol is
// decoded with ZXing-C++, a decoder independent of our encoder. A label that does not read back as
// its text is one that a scanner at the bench will not read either.
#include <QImage>
#include <optional>
#include <string>

#include "labels/LabelRenderer.h"

namespace qm {

// The bytes of the one Code 128 symbol found in an image, or nothing. Any image format; it is
// read as 8-bit grey.
std::optional<std::string> DecodeCode128(const QImage &image);

struct BarcodeReadBack {
  enum class Status {
    kNoSymbol,    // no bar code is drawn (empty text, bar code off, no rotation): nothing to check
    kReadable,    // the symbol decodes to the label text
    kUnreadable,  // it does not decode, decodes to another text, or lies off the page
  };
  Status status = Status::kNoSymbol;
  std::optional<std::string> decoded;  // what was read (GBK bytes) when something was read
  bool Unreadable() const { return status == Status::kUnreadable; }
};

// Renders the label on a page of widthPx x heightPx dots measuring widthMm x heightMm, as DrawLabel
// does for the printer, and decodes its symbol. Only the symbol with a quiet zone of ten modules
// around it (as far as the page reaches) is rendered and decoded, so a large page costs no more
// than a small one; text or page edges within that zone count, as they would for a scanner. Throws
// Code128Error when the text cannot be encoded, like DrawLabel.
BarcodeReadBack ReadBackBarcode(const LabelSettings &settings, int widthPx, int heightPx, float widthMm,
                                float heightMm, const LabelOutput &output);

}  // namespace qm

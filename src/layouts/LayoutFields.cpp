/*
 * Converts between a layout record and the values of the layout window's controls, and
 * range-checks the bar code left margin. ShowLayout formats each record field for its control.
 * CollectLayout parses all five millimetre texts before it builds anything, then fills a fresh
 * zeroed record and assigns it whole, so a bad text leaves the edit buffer as it was.
 * ValidateLayout runs before a commit or save, independent of CollectLayout, and reports a
 * non-number with the same message.
 */
#include "layouts/LayoutFields.h"

#include <optional>

#include "layouts/LayoutMessages.h"
#include "layouts/LayoutNumbers.h"

namespace qm {

namespace {

// Puts the user's text, unchanged, in place of the first "%s" of the GBK format.
std::string NotAFloatMessage(const std::string &text) {
  std::string message = kNotAFloatFormat;
  message.replace(message.find("%s"), 2, text);
  return message;
}

// The millimetre text as a float32, or the conversion error.
bool Millimetres(const std::string &text, float &value, std::string &errorText) {
  // On failure value is left untouched and only errorText is set.
  const std::optional<float> parsed = ParseMillimetres(text);
  if (!parsed) {
    errorText = NotAFloatMessage(text);
    return false;
  }
  value = *parsed;
  return true;
}

}  // namespace

LayoutFields ShowLayout(const PrintLayout &layout) {
  LayoutFields f;
  f.name = layout.Name();
  f.printer = layout.Printer();
  f.getCodeMode = layout.GetCodeMode();
  f.printBarcode = layout.PrintBarcode();
  f.barcodeLeftMargin = FormatOneDecimal(layout.BarcodeLeftMargin());
  f.barcodeTopMargin = FormatOneDecimal(layout.BarcodeTopMargin());
  f.barcodeHeight = FormatOneDecimal(layout.BarcodeHeight());
  f.barcodeRotation = layout.BarcodeRotation();
  f.barcodeNarrowDot = std::to_string(layout.BarcodeNarrowDot());
  f.barcodeWideDot = std::to_string(layout.BarcodeWideDot());
  f.printString = layout.PrintString();
  f.stringLeftMargin = FormatOneDecimal(layout.StringLeftMargin());
  f.stringTopMargin = FormatOneDecimal(layout.StringTopMargin());
  f.font = layout.Font();
  f.fontName = layout.FontName();
  f.stringRotation = layout.StringRotation();
  f.horizontalZoomIn = layout.HorizontalZoomIn();
  f.verticalZoomIn = layout.VerticalZoomIn();
  f.memo = layout.Memo();
  return f;
}

// Example with 3 items: 2 shows item 2, while 3, 5 and -1 all show no selection.
int ShownItemIndex(int value, int itemCount) {
  return value >= 0 && value < itemCount ? value : -1;
}

bool CollectLayout(const LayoutFields &fields, PrintLayout &editBuffer, std::string &errorText) {
  float barcodeLeft = 0, barcodeTop = 0, barcodeHeight = 0, stringLeft = 0, stringTop = 0;
  // The || chain stops at the first text that fails, so errorText names that one (checked in the
  // order bar code left, top, height, string left, top), and the later texts are not parsed.
  if (!Millimetres(fields.barcodeLeftMargin, barcodeLeft, errorText) ||
      !Millimetres(fields.barcodeTopMargin, barcodeTop, errorText) ||
      !Millimetres(fields.barcodeHeight, barcodeHeight, errorText) ||
      !Millimetres(fields.stringLeftMargin, stringLeft, errorText) ||
      !Millimetres(fields.stringTopMargin, stringTop, errorText))
    return false;

  // Built in a local record so that bytes not set below stay zero, whatever the edit buffer held.
  PrintLayout layout;  // all zero
  layout.SetName(fields.name);
  layout.SetPrinter(static_cast<int8_t>(fields.printer));
  layout.SetGetCodeMode(static_cast<int8_t>(fields.getCodeMode));
  layout.SetPrintBarcode(fields.printBarcode);
  layout.SetBarcodeLeftMargin(barcodeLeft);
  layout.SetBarcodeTopMargin(barcodeTop);
  layout.SetBarcodeHeight(barcodeHeight);
  layout.SetBarcodeRotation(static_cast<int8_t>(fields.barcodeRotation));
  // A bar width that is not an integer falls back to 1 instead of stopping the operation as a bad
  // millimetre text does.
  layout.SetBarcodeNarrowDot(ParseIntegerText(fields.barcodeNarrowDot).value_or(1));
  layout.SetBarcodeWideDot(ParseIntegerText(fields.barcodeWideDot).value_or(1));
  layout.SetPrintString(fields.printString);
  layout.SetStringLeftMargin(stringLeft);
  layout.SetStringTopMargin(stringTop);
  layout.SetFont(static_cast<int8_t>(fields.font));
  layout.SetFontName(fields.fontName);
  layout.SetStringRotation(static_cast<int8_t>(fields.stringRotation));
  layout.SetHorizontalZoomIn(static_cast<int8_t>(fields.horizontalZoomIn));
  layout.SetVerticalZoomIn(static_cast<int8_t>(fields.verticalZoomIn));
  layout.SetMemo(fields.memo);
  // Reached only when every millimetre text parsed; this is the only write to the edit buffer.
  editBuffer = layout;
  return true;
}

bool ValidateLayout(const LayoutFields &fields, std::string &message) {
  const std::optional<double> margin = ParseDecimalNumber(fields.barcodeLeftMargin);
  if (!margin) {
    message = NotAFloatMessage(fields.barcodeLeftMargin);
    return false;
  }
  // Truncated toward zero the value lies in 0..300 exactly when it lies strictly between -1 and
  // 301; comparing this way needs no conversion of huge values to an integer.
  if (!(*margin > -1.0 && *margin < 301.0)) {
    message = kBarcodeLeftMarginRangeGbk;
    return false;
  }
  return true;
}

}  // namespace qm

#pragma once
// The print layouts window's fields for one layout, and the conversions between them and a
// record: ShowLayout (record to fields), CollectLayout (fields to the edit buffer) and the range
// check ValidateLayout. The window fills its controls from a LayoutFields and reads them back into
// one; everything else happens here.
#include <string>

#include "layouts/PrintLayout.h"

namespace qm {

// The values of the window's controls. Texts are GBK bytes; a drop-down list is its item index,
// -1 for no selection. ShowLayout gives the record's index sign-extended, which may lie outside
// the list (a record from the instrument or a file holds the value as it came): a window shows
// such an index as no selection.
struct LayoutFields {
  std::string name;               // edName (the window limits typing to 50 characters)
  int printer = -1;               // cbPrinter, kLayoutPrinterItems
  int getCodeMode = -1;           // cbGetCodeMode, kLayoutGetCodeModeItems
  bool printBarcode = false;      // cbPrintBarcode ("打印条码")
  std::string barcodeLeftMargin;  // edBarcodeLeftMargin, millimetres
  std::string barcodeTopMargin;   // edBarcodeTopMargin, millimetres
  std::string barcodeHeight;      // edBarcodeHeight, millimetres
  int barcodeRotation = -1;       // cbBarcodeRotation, kLayoutRotationItems
  std::string barcodeNarrowDot;   // edBarcodeNarrowDot, printer dots
  std::string barcodeWideDot;     // edBarcodeWideDot, printer dots
  bool printString = false;       // cbPrintString ("打印字符")
  std::string stringLeftMargin;   // edStringLeftMargin, millimetres
  std::string stringTopMargin;    // edStringTopMargin, millimetres
  int font = -1;                  // cbStringFont, kLayoutFontItems
  std::string fontName;           // edStringFontName
  int stringRotation = -1;        // cbStringRotation, kLayoutRotationItems
  int horizontalZoomIn = -1;      // cbHorizontalZoomIn, factor minus one
  int verticalZoomIn = -1;        // cbVerticalZoomIn, factor minus one
  std::string memo;               // memoMemo, its lines joined by CR LF

  bool operator==(const LayoutFields &) const = default;
};

// The record's values as the fields show them: texts up to their first NUL, the five millimetre
// values with one decimal (FormatOneDecimal), the bar widths in decimal, index fields
// sign-extended, a check box ticked for any byte other than 0.
LayoutFields ShowLayout(const PrintLayout &layout);

// The item index a drop-down list of itemCount items shows for a field value: the value when it
// names an item, otherwise -1 (no selection).
int ShownItemIndex(int value, int itemCount);

// Builds a record from the fields, all other bytes zero: texts cut to 50, 50 and 100 bytes (never
// inside a GBK double-byte character), index fields stored in 8 bits, check boxes as 1 or 0, the
// millimetre texts as numbers (ParseMillimetres: a point or a comma) stored as float32, the bar
// widths as integers (ParseIntegerText; a text that is not one gives 1).
// A millimetre text that is not a number stops the operation: false, the edit buffer is left as it
// was, and errorText receives "'<text>' is not a valid floating point value" (GBK).
bool CollectLayout(const LayoutFields &fields, PrintLayout &editBuffer, std::string &errorText);

// The range check before an edit is committed or a layout is saved: the bar code left margin,
// truncated toward zero, must lie in 0..300 (so 300.9 and -0.5 pass, 301 and -1 do not). On
// failure returns false with the message to show (GBK): the range message, or the conversion
// error of CollectLayout when the text is not a number.
bool ValidateLayout(const LayoutFields &fields, std::string &message);

}  // namespace qm

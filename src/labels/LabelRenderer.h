#pragma once
// The PC label: a Code 128 symbol of the label text and the same text in readable form, each placed
// by margins in millimetres, in one of four orientations, drawn on any QPainter (preview bitmap,
// printer page, image file).
//
// The label design is laid out with margins from its top-left corner and turned counter-clockwise
// by 0, 90, 180 or 270 degrees; its top-left corner then lands in the top-left, bottom-left,
// bottom-right or top-right page corner.
//
// Millimetres become pixels with the factor of the physical page axis, never swapped by the
// rotation: left margins and the bar code length use widthPx / widthMm, top margins, the bar height
// and the font height use heightPx / heightMm. Each conversion is truncated toward zero.
#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <optional>
#include <string>
#include <string_view>

class QPainter;

namespace qm {

// Everything DrawLabel reads. Distances are kept as the text typed into their fields (millimetres,
// read with ReadDecimal when drawing), so that a template stores them unchanged.
struct LabelSettings {
  std::string text;  // bar code content and readable line, GBK bytes
  bool printBarcode = true;
  std::string barcodeLeftMargin;  // mm from the design's left edge
  std::string barcodeTopMargin;   // mm from the design's top edge
  std::string barcodeWidth;       // mm, symbol length along its reading direction (no quiet zones)
  std::string barcodeHeight;      // mm, height of the bars
  bool printText = true;
  std::string textLeftMargin;  // mm to the text's reference point (top-left corner of its cell)
  std::string textTopMargin;
  QString fontName;        // font face; empty means the default face
  std::string fontHeight;  // mm, character height without internal leading
  bool bold = false;
  bool italic = false;
  bool underline = false;
  int rotateIndex = 0;  // 0..3 = 0, 90, 180, 270 degrees; anything else (-1: none) = blank label

  bool operator==(const LabelSettings &) const = default;
};

// The settings of a first start: text "ABCDEF01234567890", no rotation, bar code and text drawn,
// bar code at 1.7/4.2 mm, 5.2 mm high, 41.0 mm long, text at 10.3/10.3 mm in Arial 2.0 mm, plain.
LabelSettings DefaultLabelSettings();

// A decimal number as typed: leading blanks skipped, then the longest prefix of the form
// [sign] digits [. digits] [e|E [sign] digits] is read; 0 when there is none. Independent of the
// locale: "1,5" reads as 1, "abc" as 0, "2.5mm" as 2.5. Out-of-range values give +-infinity or 0.
double ReadDecimal(std::string_view text);
// Characters of the text that ReadDecimal reads, leading blanks included; 0 when it finds no number.
size_t DecimalPrefixLength(std::string_view text);

// Pixels of a distance typed in millimetres on an axis of `px` pixels and `sizeMm` millimetres:
// trunc(mm * px / sizeMm), in extended precision where the compiler has it. The result is clamped
// to +-kMaxLabelPixels; an undefined quotient (0 / 0) gives 0.
inline constexpr int kMaxLabelPixels = 1 << 24;
int MmTextToPixels(std::string_view mmText, int px, float sizeMm);

// Where and how large the parts of a label are drawn on a page of widthPx x heightPx pixels that
// measures widthMm x heightMm.
struct LabelGeometry {
  int barX = 0;  // bar code reference point (the corner named by the rotation code)
  int barY = 0;
  int barRotation = 0;  // rotation code for DrawCode128, equal to the rotate index
  int barLength = 0;    // BW: symbol length in pixels along its reading direction
  int barHeight = 0;    // BH: bar height in pixels
  int textX = 0;        // text reference point: top-left corner of the text cell, in its own frame
  int textY = 0;
  int escapement = 0;  // text angle in tenths of a degree, counter-clockwise
  // Font height as a GDI-style logical height: negative = character height without internal
  // leading (the Qt pixel size), positive = cell height, 0 = the font's default size.
  int fontHeight = 0;

  bool operator==(const LabelGeometry &) const = default;
};

// How one label design is put on a particular printer's dots. Not part of the design (templates do
// not carry it): dot alignment is a choice of the installation, the offset a calibration of one
// printer. The default leaves the designed output unchanged.
struct LabelOutput {
  // Every module of the symbol gets the same whole number of dots: the largest with which the
  // symbol stays within the set length (at least 1), from the same reference point. Off, the
  // symbol is stretched to exactly the set length and its modules are 1 or 2 dots apart in width.
  bool dotAligned = false;
  // The whole label moved on the page, in millimetres along the page's physical axes (right and
  // down are positive), whatever the rotation; rounded to whole dots with the page's factors.
  double offsetXMm = 0;
  double offsetYMm = 0;

  bool operator==(const LabelOutput &) const = default;
};

// Dots of a calibration offset on an axis of `px` pixels and `sizeMm` millimetres: mm * px / sizeMm
// rounded to the nearest dot, clamped to +-kMaxLabelPixels; 0 for an undefined quotient.
int OffsetMmToPixels(double mm, int px, float sizeMm);

// The geometry of the label, or nothing when rotateIndex is not 0..3 (the label stays blank).
std::optional<LabelGeometry> ComputeLabelGeometry(const LabelSettings &settings, int widthPx, int heightPx,
                                                  float widthMm, float heightMm);
// The same put on a printer: with dotAligned, barLength is the aligned symbol length (a whole
// multiple of the text's module count); every reference point is moved by the offset.
std::optional<LabelGeometry> ComputeLabelGeometry(const LabelSettings &settings, int widthPx, int heightPx,
                                                  float widthMm, float heightMm, const LabelOutput &output);

// The font DrawLabel draws the text with: face fontName, size from the GDI-style logical height
// (see LabelGeometry::fontHeight). A logical height of 0 gives 12 points at pixelsPerMm.
QFont LabelFont(const QString &fontName, int logicalHeight, double pixelsPerMm);

// Draws the complete label in (0, 0)-(widthPx, heightPx): a white fill, then (for a non-empty text
// and a rotate index 0..3) the bar code if printBarcode, then the text if printText, on top of the
// symbol with a transparent background. Throws Code128Error (Code128.h) when the bar code is to be
// drawn and the text cannot be encoded; the white fill is done by then, nothing else is drawn. The
// painter's state is restored before returning or throwing.
void DrawLabel(const LabelSettings &settings, QPainter &painter, int widthPx, int heightPx, float widthMm,
               float heightMm);
// The same with the geometry put on a printer (see LabelOutput). The white fill still covers the
// whole page; only the bar code and the text move.
void DrawLabel(const LabelSettings &settings, QPainter &painter, int widthPx, int heightPx, float widthMm,
               float heightMm, const LabelOutput &output);

// Throws the Code128Error that DrawLabel would throw for these settings, and does nothing else.
// A print job calls it before it opens the printer, since a started job cannot always be aborted.
void CheckLabel(const LabelSettings &settings);

// Draws the text (GBK bytes) in the painter's current font face and size, rotated counter-clockwise
// by escapement tenths of a degree about (x, y), with the top-left corner of its cell (in the
// text's own rotated frame) at (x, y). Weight is a GDI/OpenType weight (400 normal, 700 bold).
// Only the glyphs are drawn (no background). The painter's state is restored.
void DrawRotatedText(QPainter &painter, int x, int y, std::string_view text, int escapement, int weight,
                     bool italic, bool underline, const QColor &colour);

// The part of the page the readable text covers when DrawLabel draws it with this geometry: the
// glyphs' ink (and the underline), turned as drawn, in page pixels. Empty for an empty text.
QRectF LabelTextBounds(const LabelSettings &settings, const LabelGeometry &geometry, int heightPx,
                       float heightMm);

// How readable the symbol of a text will be with a geometry: modules along the symbol, printer
// dots per module, and whether it is too narrow or leaves the page.
struct BarcodeReadability {
  int modules = 0;           // 0 when the text is empty or cannot be encoded
  double dotsPerModule = 0;  // barLength / modules
  bool evenModules = false;  // every module gets the same whole number of dots
  bool tooNarrow = false;    // fewer than 2 dots per module
  bool outsidePage = false;  // the symbol's rectangle is not inside 0..widthPx x 0..heightPx
  // The modules come out 1 or 2 dots apart in width, few enough dots each for that to spoil the
  // symbol: dot alignment would make it scan.
  bool alignmentHelps = false;
  bool Warn() const { return tooNarrow || outsidePage || alignmentHelps; }
};

inline constexpr double kMinDotsPerModule = 2.0;
// Below this many dots per module, a stretched symbol whose modules differ by one dot is hard to
// read: on the printer's raster ZXing loses most such labels from about 1.8 dots down and reads all
// of them above (bench_decode_rate), and paper only makes it worse.
inline constexpr double kUnevenModulesMatterBelow = 2.0;

BarcodeReadability AssessBarcode(std::string_view text, const LabelGeometry &geometry, int widthPx,
                                 int heightPx);

// One line for the print dialog, e.g. "模块数 189，每模块 1.73 点", or for whole dots
// "模块数 189，每模块 2 点（模块等宽）"; empty when modules is 0.
QString ReadabilityLine(const BarcodeReadability &readability);
// The warning, e.g. "条码模块过窄，可能无法扫描；条码超出打印区域", with the suggestion
// "建议勾选“条码按打印机点对齐”" when alignment would help; empty when there is none.
QString ReadabilityWarning(const BarcodeReadability &readability);

}  // namespace qm

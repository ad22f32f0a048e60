#include "labels/LabelRenderer.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPointF>
#include <QRect>
#include <QStringList>
#include <QTransform>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

#include "labels/Code128.h"
#include "labels/PainterBarCanvas.h"
#include "platform/qt/QtGbk.h"

namespace qm {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Where the parts of the numeric prefix of a text lie; see ReadDecimal.
struct DecimalPrefix {
  bool found = false;  // at least one digit
  bool negative = false;
  size_t mantissaStart = 0, intEnd = 0, fracStart = 0, fracEnd = 0;
  size_t end = 0;        // one past the number (its exponent included)
  int64_t exponent = 0;  // clamped to +-2^40
};

DecimalPrefix ScanDecimal(std::string_view s) {
  DecimalPrefix d;
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) d.negative = s[i++] == '-';
  d.mantissaStart = i;
  while (i < s.size() && IsDigit(s[i])) ++i;
  d.intEnd = i;
  d.fracStart = i;
  if (i < s.size() && s[i] == '.') {
    d.fracStart = ++i;
    while (i < s.size() && IsDigit(s[i])) ++i;
  }
  d.fracEnd = i;
  if (d.intEnd == d.mantissaStart && d.fracEnd == d.fracStart) return d;  // no digit at all
  d.found = true;
  d.end = d.fracEnd;
  // The exponent counts only when at least one digit follows its letter and sign.
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    bool negativeExponent = false;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) negativeExponent = s[j++] == '-';
    if (j < s.size() && IsDigit(s[j])) {
      while (j < s.size() && IsDigit(s[j])) {
        d.exponent = std::min<int64_t>(d.exponent * 10 + (s[j] - '0'), int64_t{1} << 40);
        ++j;
      }
      if (negativeExponent) d.exponent = -d.exponent;
      d.end = j;
    }
  }
  return d;
}

// std::from_chars into a long double. MinGW's C++ library reads a long double only as precisely as
// a double ("0.3" comes out as 0.29999999999999998890, ten times which truncates to 2), so there the
// C library's own strtold, which reads all 64 bits of the mantissa, does it (on the scanned number,
// so only digits, a point and an exponent reach it).
std::errc LongDoubleFromChars(const char *first, const char *last, long double &value) {
#if defined(__MINGW32__)
  const std::string text(first, last);
  errno = 0;
  const long double v = __mingw_strtold(text.c_str(), nullptr);
  if (errno == ERANGE && (std::isinf(v) || v == 0)) return std::errc::result_out_of_range;
  value = v;
  return std::errc();
#else
  return std::from_chars(first, last, value).ec;
#endif
}

// The longest numeric prefix in extended precision; see ReadDecimal.
long double ReadDecimalExtended(std::string_view s) {
  const DecimalPrefix d = ScanDecimal(s);
  if (!d.found) return 0;
  const size_t mantissaStart = d.mantissaStart, intEnd = d.intEnd, fracStart = d.fracStart,
               fracEnd = d.fracEnd;
  const size_t end = d.end;
  const int64_t exponent = d.exponent;
  const bool negative = d.negative;
  long double value = 0;
  const std::errc ec = LongDoubleFromChars(s.data() + mantissaStart, s.data() + end, value);
  if (ec == std::errc::result_out_of_range) {
    // Only magnitudes beyond about 10^+-4900 get here, so the position of the first significant
    // digit tells overflow from underflow.
    int64_t magnitude = exponent;
    size_t k = mantissaStart;
    while (k < intEnd && s[k] == '0') ++k;
    if (k < intEnd) {
      magnitude += static_cast<int64_t>(intEnd - k);
    } else {
      k = fracStart;
      while (k < fracEnd && s[k] == '0') ++k;
      magnitude -= static_cast<int64_t>(k - fracStart);
    }
    value = magnitude > 0 ? std::numeric_limits<long double>::infinity() : 0.0L;
  } else if (ec != std::errc()) {
    value = 0;
  }
  return negative ? -value : value;
}

int ClampPixels(long double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int>(std::clamp(std::trunc(v), static_cast<long double>(-kMaxLabelPixels),
                                     static_cast<long double>(kMaxLabelPixels)));
}

// a - b for page coordinates, kept inside the int range.
int Minus(int a, int b) {
  return static_cast<int>(
      std::clamp<int64_t>(int64_t{a} - b, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// a + b for page coordinates, kept inside the int range.
int Plus(int a, int b) {
  return static_cast<int>(
      std::clamp<int64_t>(int64_t{a} + b, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

class PainterStateGuard {
 public:
  explicit PainterStateGuard(QPainter &painter) : painter_(painter) { painter_.save(); }
  ~PainterStateGuard() { painter_.restore(); }
  PainterStateGuard(const PainterStateGuard &) = delete;
  PainterStateGuard &operator=(const PainterStateGuard &) = delete;

 private:
  QPainter &painter_;
};

// Beyond this em size glyphs are no longer drawn larger; far bigger than any page.
constexpr int kMaxFontPixels = 1 << 15;

// The face and size of `font` with the style DrawRotatedText draws in.
QFont StyledFont(QFont font, int weight, bool italic, bool underline) {
  font.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 1, 1000)));
  font.setItalic(italic);
  font.setUnderline(underline);
  font.setStrikeOut(false);
  return font;
}

}  // namespace

LabelSettings DefaultLabelSettings() {
  LabelSettings s;
  s.text = "ABCDEF01234567890";
  s.printBarcode = true;
  s.barcodeLeftMargin = "1.7";
  s.barcodeTopMargin = "4.2";
  s.barcodeHeight = "5.2";
  s.barcodeWidth = "41.0";
  s.printText = true;
  s.textLeftMargin = "10.3";
  s.textTopMargin = "10.3";
  s.fontName = QStringLiteral("Arial");
  s.fontHeight = "2.0";
  s.bold = s.italic = s.underline = false;
  s.rotateIndex = 0;
  return s;
}

double ReadDecimal(std::string_view text) {
  return static_cast<double>(ReadDecimalExtended(text));
}

size_t DecimalPrefixLength(std::string_view text) {
  const DecimalPrefix d = ScanDecimal(text);
  return d.found ? d.end : 0;
}

int MmTextToPixels(std::string_view mmText, int px, float sizeMm) {
  const long double mm = ReadDecimalExtended(mmText);
  return ClampPixels(mm * static_cast<long double>(px) / static_cast<long double>(sizeMm));
}

int OffsetMmToPixels(double mm, int px, float sizeMm) {
  const long double v = static_cast<long double>(mm) * px / static_cast<long double>(sizeMm);
  if (std::isnan(v)) return 0;
  return static_cast<int>(std::clamp(std::round(v), static_cast<long double>(-kMaxLabelPixels),
                                     static_cast<long double>(kMaxLabelPixels)));
}

std::optional<LabelGeometry> ComputeLabelGeometry(const LabelSettings &settings, int widthPx, int heightPx,
                                                  float widthMm, float heightMm, const LabelOutput &output) {
  std::optional<LabelGeometry> g = ComputeLabelGeometry(settings, widthPx, heightPx, widthMm, heightMm);
  if (!g) return g;
  if (output.dotAligned) {
    const int modules = Code128ModuleCount(settings.text);
    if (const int moduleDots = DotAlignedModuleWidth(g->barLength, modules)) {
      g->barLength = static_cast<int>(std::min<int64_t>(int64_t{moduleDots} * modules, kMaxLabelPixels));
    }
  }
  const int dx = OffsetMmToPixels(output.offsetXMm, widthPx, widthMm);
  const int dy = OffsetMmToPixels(output.offsetYMm, heightPx, heightMm);
  g->barX = Plus(g->barX, dx), g->barY = Plus(g->barY, dy);
  g->textX = Plus(g->textX, dx), g->textY = Plus(g->textY, dy);
  return g;
}

std::optional<LabelGeometry> ComputeLabelGeometry(const LabelSettings &settings, int widthPx, int heightPx,
                                                  float widthMm, float heightMm) {
  if (settings.rotateIndex < 0 || settings.rotateIndex > 3) return std::nullopt;
  const int bl = MmTextToPixels(settings.barcodeLeftMargin, widthPx, widthMm);
  const int bw = MmTextToPixels(settings.barcodeWidth, widthPx, widthMm);
  const int bt = MmTextToPixels(settings.barcodeTopMargin, heightPx, heightMm);
  const int bh = MmTextToPixels(settings.barcodeHeight, heightPx, heightMm);
  const int tl = MmTextToPixels(settings.textLeftMargin, widthPx, widthMm);
  const int tt = MmTextToPixels(settings.textTopMargin, heightPx, heightMm);

  LabelGeometry g;
  g.barRotation = settings.rotateIndex;
  g.barLength = bw;
  g.barHeight = bh;
  g.escapement = settings.rotateIndex * 900;
  g.fontHeight = -MmTextToPixels(settings.fontHeight, heightPx, heightMm);
  switch (settings.rotateIndex) {
    case 0:
      g.barX = bl, g.barY = bt;
      g.textX = tl, g.textY = tt;
      break;
    case 1:
      g.barX = bt, g.barY = Minus(heightPx, bl);
      g.textX = tt, g.textY = Minus(heightPx, tl);
      break;
    case 2:
      g.barX = Minus(widthPx, bl), g.barY = Minus(heightPx, bt);
      g.textX = Minus(widthPx, tl), g.textY = Minus(heightPx, tt);
      break;
    case 3:
      g.barX = Minus(widthPx, bt), g.barY = bl;
      g.textX = Minus(widthPx, tt), g.textY = tl;
      break;
  }
  return g;
}

QFont LabelFont(const QString &fontName, int logicalHeight, double pixelsPerMm) {
  QFont font;
  if (!fontName.isEmpty()) font.setFamily(fontName);
  int em = 0;
  if (logicalHeight < 0) {
    // Character height without internal leading: the em size, which is what Qt's pixel size is.
    em = logicalHeight == std::numeric_limits<int>::min() ? kMaxFontPixels : -logicalHeight;
  } else if (logicalHeight > 0) {
    // Cell height (ascent + descent): scale the em size by the face's cell-to-em ratio.
    QFont probe = font;
    probe.setPixelSize(1000);
    const QFontMetricsF metrics(probe);
    const double cell = metrics.ascent() + metrics.descent();
    em = cell > 0
             ? static_cast<int>(std::lround(std::min<double>(logicalHeight, kMaxFontPixels) * 1000.0 / cell))
             : logicalHeight;
  } else {
    // No height given: the usual default size of 12 points on this page.
    const double px = 12.0 * 25.4 / 72.0 * pixelsPerMm;
    em = std::isfinite(px) && px > 0 ? static_cast<int>(std::min<double>(px, kMaxFontPixels)) : 1;
  }
  font.setPixelSize(std::clamp(em, 1, kMaxFontPixels));
  return font;
}

void CheckLabel(const LabelSettings &settings) {
  if (settings.text.empty() || !settings.printBarcode) return;
  if (settings.rotateIndex < 0 || settings.rotateIndex > 3) return;
  Code128Encode(settings.text);
}

void DrawLabel(const LabelSettings &settings, QPainter &painter, int widthPx, int heightPx, float widthMm,
               float heightMm) {
  DrawLabel(settings, painter, widthPx, heightPx, widthMm, heightMm, LabelOutput{});
}

void DrawLabel(const LabelSettings &settings, QPainter &painter, int widthPx, int heightPx, float widthMm,
               float heightMm, const LabelOutput &output) {
  PainterStateGuard guard(painter);
  painter.fillRect(QRect(0, 0, widthPx, heightPx), Qt::white);
  if (settings.text.empty()) return;
  const std::optional<LabelGeometry> g =
      ComputeLabelGeometry(settings, widthPx, heightPx, widthMm, heightMm, output);
  if (!g) return;
  painter.setFont(LabelFont(settings.fontName, g->fontHeight, heightPx / static_cast<double>(heightMm)));
  if (settings.printBarcode) {
    PainterBarCanvas canvas(painter);
    DrawCode128(settings.text, canvas, g->barX, g->barY, g->barLength, g->barHeight, g->barRotation);
  }
  if (settings.printText) {
    DrawRotatedText(painter, g->textX, g->textY, settings.text, g->escapement, settings.bold ? 700 : 400,
                    settings.italic, settings.underline, Qt::black);
  }
}

void DrawRotatedText(QPainter &painter, int x, int y, std::string_view text, int escapement, int weight,
                     bool italic, bool underline, const QColor &colour) {
  PainterStateGuard guard(painter);
  const QFont font = StyledFont(painter.font(), weight, italic, underline);
  painter.setFont(font);
  painter.setPen(colour);
  painter.setBrush(Qt::NoBrush);
  painter.setBackgroundMode(Qt::TransparentMode);
  painter.translate(x, y);
  painter.rotate(-escapement / 10.0);  // escapement turns counter-clockwise; Qt's y axis points down
  // The cell's top edge lies one ascent above the baseline.
  const QFontMetricsF metrics(font, painter.device());
  painter.drawText(QPointF(0, metrics.ascent()), FromGbk(text));
}

QRectF LabelTextBounds(const LabelSettings &settings, const LabelGeometry &geometry, int heightPx,
                       float heightMm) {
  if (settings.text.empty()) return {};
  const QFont font =
      StyledFont(LabelFont(settings.fontName, geometry.fontHeight, heightPx / static_cast<double>(heightMm)),
                 settings.bold ? 700 : 400, settings.italic, settings.underline);
  const QFontMetricsF metrics(font);
  const QString text = FromGbk(settings.text);
  // In the text's own frame, with the cell's top-left corner at the origin, as DrawRotatedText
  // puts it: the baseline lies one ascent down.
  QRectF ink = metrics.tightBoundingRect(text).translated(0, metrics.ascent());
  if (settings.underline) {
    const double top = metrics.ascent() + metrics.underlinePos();
    ink |= QRectF(0, top, metrics.horizontalAdvance(text), std::max(1.0, metrics.lineWidth()));
  }
  if (ink.isEmpty()) return {};
  QTransform turn;
  turn.translate(geometry.textX, geometry.textY);
  turn.rotate(-geometry.escapement / 10.0);
  return turn.mapRect(ink);
}

BarcodeReadability AssessBarcode(std::string_view text, const LabelGeometry &geometry, int widthPx,
                                 int heightPx) {
  BarcodeReadability r;
  r.modules = Code128ModuleCount(text);
  if (r.modules == 0) return r;
  r.dotsPerModule = static_cast<double>(geometry.barLength) / r.modules;
  r.evenModules = geometry.barLength > 0 && geometry.barLength % r.modules == 0;
  r.tooNarrow = r.dotsPerModule < kMinDotsPerModule;
  // Alignment gives every module at least one dot; below one dot a module may vanish altogether,
  // which the narrow warning already says.
  r.alignmentHelps = !r.evenModules && r.dotsPerModule >= 1 && r.dotsPerModule < kUnevenModulesMatterBelow;

  const int64_t x = geometry.barX, y = geometry.barY;
  const int64_t len = geometry.barLength, h = geometry.barHeight;
  int64_t left = 0, top = 0, right = 0, bottom = 0;
  switch (geometry.barRotation) {
    case 0:
      left = x, right = x + len, top = y, bottom = y + h;
      break;
    case 1:
      left = x, right = x + h, top = y - len, bottom = y;
      break;
    case 2:
      left = x - len, right = x, top = y - h, bottom = y;
      break;
    case 3:
      left = x - h, right = x, top = y, bottom = y + len;
      break;
    default:
      return r;  // nothing is painted
  }
  if (right > left && bottom > top) {
    r.outsidePage = left < 0 || top < 0 || right > widthPx || bottom > heightPx;
  }
  return r;
}

QString ReadabilityLine(const BarcodeReadability &readability) {
  if (readability.modules == 0) return {};
  if (readability.evenModules) {
    return QStringLiteral("模块数 %1，每模块 %2 点（模块等宽）")
        .arg(readability.modules)
        .arg(static_cast<int64_t>(std::lround(readability.dotsPerModule)));
  }
  return QStringLiteral("模块数 %1，每模块 %2 点")
      .arg(readability.modules)
      .arg(readability.dotsPerModule, 0, 'f', 2);
}

QString ReadabilityWarning(const BarcodeReadability &readability) {
  QStringList parts;
  if (readability.tooNarrow) parts << QStringLiteral("条码模块过窄，可能无法扫描");
  if (readability.outsidePage) parts << QStringLiteral("条码超出打印区域");
  if (readability.alignmentHelps) parts << QStringLiteral("建议勾选“条码按打印机点对齐”");
  return parts.join(QStringLiteral("；"));
}

}  // namespace qm

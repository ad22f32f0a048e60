#include "skins/SkinColours.h"

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

double Linear(double channel) {
  return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

bool MeetsRatio(const QColor &colour, std::initializer_list<QColor> backgrounds, double ratio) {
  return std::all_of(backgrounds.begin(), backgrounds.end(),
                     [&](const QColor &b) { return ContrastRatio(colour, b) >= ratio; });
}

}  // namespace

double RelativeLuminance(const QColor &colour) {
  const QColor c = colour.toRgb();
  return 0.2126 * Linear(c.redF()) + 0.7152 * Linear(c.greenF()) + 0.0722 * Linear(c.blueF());
}

double ContrastRatio(const QColor &a, const QColor &b) {
  const double la = RelativeLuminance(a);
  const double lb = RelativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor Mix(const QColor &a, const QColor &b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  const QColor x = a.toRgb();
  const QColor y = b.toRgb();
  const auto channel = [t](int p, int q) { return static_cast<int>(std::lround(p * (1.0 - t) + q * t)); };
  return QColor(channel(x.red(), y.red()), channel(x.green(), y.green()), channel(x.blue(), y.blue()));
}

QColor WithContrast(const QColor &colour, std::initializer_list<QColor> backgrounds, double ratio) {
  if (backgrounds.size() == 0) return colour;
  double average = 0;
  for (const QColor &b : backgrounds) average += RelativeLuminance(b);
  average /= static_cast<double>(backgrounds.size());
  // Contrast grows monotonically as the colour moves away from backgrounds that all lie on one
  // side of it; 0.01 of HSL lightness is a step well below what the eye tells apart.
  const double step = average > 0.18 ? -0.01 : 0.01;
  const QColor hsl = colour.toHsl();
  const double hue = hsl.hslHueF();
  const double saturation = hsl.hslSaturationF();
  double lightness = hsl.lightnessF();
  QColor current(colour.rgb());
  while (!MeetsRatio(current, backgrounds, ratio)) {
    lightness += step;
    if (lightness < 0 || lightness > 1) break;
    current = QColor(QColor::fromHslF(hue, saturation, lightness).rgb());
  }
  return current;
}

MarkedRowColours MarkedRowColoursOf(const QPalette &palette) {
  const QColor base = palette.color(QPalette::Base);
  const QColor highlight = palette.color(QPalette::Highlight);
  // A dark base needs a stronger tint for the same visible step.
  const double tint = RelativeLuminance(base) > 0.18 ? 0.20 : 0.28;
  MarkedRowColours c;
  c.background = Mix(base, highlight, tint);
  c.text = WithContrast(palette.color(QPalette::Text), {c.background}, 4.6);
  c.accent = WithContrast(palette.color(QPalette::Link), {c.background}, 4.6);
  return c;
}

QString HexColour(const QColor &colour) {
  return colour.toRgb().name(QColor::HexRgb).toLower();
}

namespace {
double g_designedColourContrast = 3.0;  // user-interface thread only
}  // namespace

void SetDesignedColourContrast(double ratio) {
  g_designedColourContrast = ratio;
}

QColor ReadableTextColour(const QColor &designed, const QColor &background) {
  // A little above 4.5, so that a background a shade off (a bar beside the window) still reads.
  return ContrastRatio(designed, background) < g_designedColourContrast
             ? WithContrast(designed, {background}, 4.6)
             : designed;
}

}  // namespace qm

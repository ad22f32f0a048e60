#pragma once
// Colour arithmetic for skins: the WCAG 2 contrast ratio that every built-in skin is held to,
// blending, and pushing a colour lighter or darker until it stands out from its backgrounds.
#include <QColor>
#include <initializer_list>

namespace qm {

// Relative luminance of an sRGB colour (WCAG 2: linearised channels weighted 0.2126, 0.7152,
// 0.0722), 0 for black to 1 for white. Alpha is ignored.
double RelativeLuminance(const QColor &colour);

// (L1 + 0.05) / (L2 + 0.05) with L1 the lighter of the two: 1 for equal colours, 21 for black on
// white. Body text needs 4.5, large text and the parts of controls 3.
double ContrastRatio(const QColor &a, const QColor &b);

// a * (1 - t) + b * t channel by channel (t is clamped to 0..1); the result is opaque.
QColor Mix(const QColor &a, const QColor &b, double t);

// `colour` moved in lightness (hue and saturation kept) away from the backgrounds, in small
// steps, until its contrast against every one of them reaches `ratio`. It turns darker when the
// backgrounds are light on average and lighter when they are dark; black or white is the limit,
// so the result may stay short of `ratio` when no lightness reaches it. The result has whole
// 8-bit channels, as colours are written in style sheets and skin files.
QColor WithContrast(const QColor &colour, std::initializer_list<QColor> backgrounds, double ratio);

// A designed text colour kept as it is unless the background leaves it hard to read (contrast
// below 3:1, as under a dark skin); then the nearest colour with 4.5:1.
QColor ReadableTextColour(const QColor &designed, const QColor &background);

// "#rrggbb" in lower case.
QString HexColour(const QColor &colour);

}  // namespace qm

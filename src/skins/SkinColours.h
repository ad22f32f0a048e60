#pragma once
// Colour arithmetic for skins: the WCAG 2 contrast ratio that every built-in skin is held to,
// blending, and pushing a colour lighter or darker until it stands out from its backgrounds.
#include <QColor>
#include <QPalette>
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

// A designed text colour kept as it is unless the background leaves it hard to read; then the
// nearest colour with 4.5:1. Hard to read is below the contrast set with SetDesignedColourContrast:
// 3:1 at first, which keeps the designed colours of the designed look (red status text on the
// grey window, 3.6:1); the skin engine asks 4.5:1 while a skin is in force, as for all its text.
QColor ReadableTextColour(const QColor &designed, const QColor &background);
void SetDesignedColourContrast(double ratio);

// A marked row of a list (a repeated read, for one), in the colours of the list's palette: its
// base tinted towards the selection colour, so that the row stands out from plain rows and still
// differs from selected ones; the row's text; and an accent for the cell that says why the row is
// marked (the link colour). Text and accent are moved until they read at 4.5:1 on the tint, so
// any skin, a skin file included, gives a readable row.
struct MarkedRowColours {
  QColor background;
  QColor text;
  QColor accent;
};
MarkedRowColours MarkedRowColoursOf(const QPalette &palette);

// "#rrggbb" in lower case.
QString HexColour(const QColor &colour);

}  // namespace qm

#pragma once
// The about box picture and its link areas. The picture is drawn at build time from a small text
// description (data/about/about.ini) and carried in the program LZHUF-compressed; the program
// reads the same description for the link areas, the hand-cursor areas and the link targets, so
// the rows drawn and the areas that react can never disagree.
//
// Description format (UTF-8, INI style; ';' or '#' starts a comment line):
//   [Picture]  Font (font family), Footer (a line at the bottom)
//   [Heading]  Title, Subtitle, Edition ("{version}" is replaced with the program's version)
//   [Caption1], [Caption2], ...  Text, Top: a small heading line drawn across the picture
//   [Link1], [Link2], ...  X=x0-x1, Y=y0-y1 (pixels, both bounds inclusive), Label (drawn left
//                          of the area), Text (drawn inside it), Target (the link a click opens)
//   [Hand1], [Hand2], ...  X=x0-x1, Y=y0-y1: where the pointer shows the hand cursor
// Numbered sections are taken in order from 1 until the first number that is missing. The
// picture is always 489 x 458 pixels, the size of the about box.
#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qm {

inline constexpr int kAboutPictureWidth = 489;
inline constexpr int kAboutPictureHeight = 458;

struct AboutLink {
  QRect area;      // reacts to clicks; left(), top(), right(), bottom() all belong to it
  QString label;   // drawn to the left of the area, e.g. "邮箱："
  QString text;    // drawn inside the area
  QString target;  // URL opened by a click (mailto:, https:, a messenger's own scheme)
};

struct AboutCaption {
  QString text;
  int top = 0;
};

struct AboutDescription {
  QSize size{kAboutPictureWidth, kAboutPictureHeight};
  QString fontFamily;
  QString title, subtitle, edition, footer;
  std::vector<AboutCaption> captions;
  std::vector<AboutLink> links;
  std::vector<QRect> handAreas;
};

// Reads a description. On a mistake (a missing key, a bad range, an area outside the picture, two
// link areas that overlap) it returns nullopt and, when error is given, says which line or
// section is wrong.
std::optional<AboutDescription> ParseAboutDescription(const QByteArray &text, QString *error = nullptr);

// Index of the link area that contains p, or -1.
int AboutLinkAt(const AboutDescription &description, QPoint p);
// Whether the pointer at p shows the hand cursor.
bool AboutHandCursorAt(const AboutDescription &description, QPoint p);

// Decodes the carried picture (LZHUF stored form of a BMP file). A null image when the stream is
// too short, announces an absurd size, does not decode to a BMP, or the BMP is not of the
// expected size.
QImage DecodeAboutPicture(std::span<const uint8_t> stored, QSize expected);

// A 24-bit bottom-up BMP file of the image, as the program carries it.
QByteArray EncodeBmp24(const QImage &image);

}  // namespace qm

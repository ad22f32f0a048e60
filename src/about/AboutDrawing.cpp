/*
 * Draws the About picture. It first checks that every link's text fits its area in the 15-pixel
 * link font; if one does not, it returns an empty image and sets the error. Otherwise it paints,
 * in order, the background, a gradient heading band with an instrument pictogram, the title,
 * subtitle and edition lines, the captions each followed by a rule, the links with their labels
 * right-aligned to a fixed column and their texts underlined, and a footer under a rule. Vertical
 * positions come from fixed pixel constants and from the description's caption tops and link
 * areas; only the widths of rules and the footer follow d.size.
 */
#include "about/AboutDrawing.h"

#include <QFont>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace qm {

namespace {

// These are fixed pixel positions in the image and do not scale with d.size.
constexpr int kBandHeight = 156;  // the dark heading band
constexpr int kTextLeft = 142;    // where the title and the link column start
constexpr int kLinkPadding = 4;   // space between an area's left edge and its text
constexpr int kLabelRight = 134;  // labels end here, left of the link column
constexpr int kFooterRule = 392;  // the line above the footer

const QColor kBandTop(0x14, 0x31, 0x5a);
const QColor kBandBottom(0x24, 0x5a, 0x96);
const QColor kBackground(0xf7, 0xf9, 0xfc);
const QColor kCaptionColour(0x24, 0x5a, 0x96);
const QColor kRuleColour(0xc9, 0xd5, 0xe6);
const QColor kLabelColour(0x4a, 0x55, 0x68);
const QColor kLinkColour(0x1a, 0x56, 0xb0);
const QColor kFooterColour(0x6b, 0x77, 0x85);

// The size is set in pixels, so text measures the same whatever the screen's resolution.
QFont Font(const QString &family, int pixels, bool bold = false) {
  QFont font;
  // The description's family first; the others are what Windows and Linux desktops usually have.
  QStringList families;
  // An empty family is skipped, so the list then starts with the fallbacks.
  if (!family.isEmpty()) families << family;
  families << QStringLiteral("WenQuanYi Zen Hei") << QStringLiteral("Noto Sans CJK SC")
           << QStringLiteral("Microsoft YaHei") << QStringLiteral("SimHei");
  font.setFamilies(families);
  font.setPixelSize(pixels);
  font.setBold(bold);
  font.setHintingPreference(QFont::PreferFullHinting);
  return font;
}

// The instrument as a small pictogram: a bench unit with a display, two keys and a socket with a
// cable plugged in.
void DrawInstrument(QPainter &p, QRectF box) {
  // save and restore keep the translation and scale from reaching the drawing that follows.
  p.save();
  p.translate(box.topLeft());
  // The pictogram is drawn in a 100-unit square and scaled by the box width for both axes. For a
  // 96-wide box, s is 0.96.
  const qreal s = box.width() / 100.0;
  p.scale(s, s);

  // Cable leaving the socket at the top right, curling away.
  QPainterPath cable;
  cable.moveTo(78, 24);
  // The end point at y = -6 lies above the box. With the box at y = 34 and s = 0.96, the cable
  // ends near y = 28.2 in the image.
  cable.cubicTo(84, 4, 96, 6, 98, -6);
  p.setPen(QPen(QColor(0xd6, 0xe2, 0xf2), 4, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  p.drawPath(cable);

  // The body is drawn after the cable, so it covers the cable's start.
  p.setPen(QPen(QColor(0x0c, 0x22, 0x40), 1.5));
  p.setBrush(QColor(0xee, 0xf3, 0xfa));
  p.drawRoundedRect(QRectF(6, 22, 88, 70), 10, 10);
  p.setBrush(QColor(0xb8, 0xc8, 0xde));
  p.drawRoundedRect(QRectF(70, 18, 16, 10), 2, 2);  // socket with the plug

  QLinearGradient screen(0, 32, 0, 62);
  screen.setColorAt(0, QColor(0x12, 0x4a, 0x3a));
  screen.setColorAt(1, QColor(0x0a, 0x2e, 0x24));
  p.setBrush(screen);
  p.drawRoundedRect(QRectF(16, 32, 68, 30), 4, 4);
  p.setPen(QColor(0x7c, 0xf0, 0xb4));
  QFont digits;
  digits.setFamilies(
      {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Consolas"), QStringLiteral("Monospace")});
  digits.setPixelSize(17);
  digits.setBold(true);
  p.setFont(digits);
  p.drawText(QRectF(16, 32, 68, 30), Qt::AlignCenter, QStringLiteral("OK 738"));

  p.setPen(QPen(QColor(0x0c, 0x22, 0x40), 1.2));
  p.setBrush(QColor(0x2f, 0x80, 0xd0));
  p.drawEllipse(QPointF(30, 77), 6, 6);
  p.setBrush(QColor(0xe0, 0x6c, 0x3c));
  p.drawEllipse(QPointF(50, 77), 6, 6);
  p.setBrush(QColor(0x9a, 0xa9, 0xbd));
  p.drawRoundedRect(QRectF(64, 73, 20, 8), 3, 3);
  p.restore();
}

}  // namespace

QImage DrawAboutPicture(const AboutDescription &d, const QString &version, QString &error) {
  const QFont linkFont = Font(d.fontFamily, 15);
  const QFontMetrics linkMetrics(linkFont);
  // Every link is measured before anything is drawn, so a failure gives no partial image. The
  // width includes kLinkPadding because the text is drawn that far right of the area's left edge:
  // text 120 pixels wide needs an area at least 124 wide.
  for (size_t i = 0; i < d.links.size(); ++i) {
    const AboutLink &link = d.links[i];
    const int width = linkMetrics.horizontalAdvance(link.text) + kLinkPadding;
    if (width > link.area.width() || linkMetrics.height() > link.area.height()) {
      // i + 1 numbers the links from 1.
      error = QStringLiteral("[Link%1]: the text \"%2\" needs %3 x %4 pixels, its area is %5 x %6")
                  .arg(i + 1)
                  .arg(link.text)
                  .arg(width)
                  .arg(linkMetrics.height())
                  .arg(link.area.width())
                  .arg(link.area.height());
      return {};
    }
  }

  QImage image(d.size, QImage::Format_RGB32);
  image.fill(kBackground);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);

  QLinearGradient band(0, 0, 0, kBandHeight);
  band.setColorAt(0, kBandTop);
  band.setColorAt(1, kBandBottom);
  p.fillRect(QRect(0, 0, d.size.width(), kBandHeight), band);
  DrawInstrument(p, QRectF(26, 34, 96, 96));

  p.setPen(Qt::white);
  p.setFont(Font(d.fontFamily, 42, true));
  p.drawText(QPoint(kTextLeft, 78), d.title);
  p.setPen(QColor(0xdb, 0xe6, 0xf5));
  p.setFont(Font(d.fontFamily, 19));
  p.drawText(QPoint(kTextLeft, 109), d.subtitle);
  p.setPen(QColor(0xa9, 0xc0, 0xdf));
  p.setFont(Font(d.fontFamily, 14));
  QString edition = d.edition;
  // The copy is edited because d is const; every occurrence of {version} is replaced.
  p.drawText(QPoint(kTextLeft, 136), edition.replace(QStringLiteral("{version}"), version));

  const QFont captionFont = Font(d.fontFamily, 14, true);
  const QFontMetrics captionMetrics(captionFont);
  for (const AboutCaption &caption : d.captions) {
    // caption.top is the top of the text. The rule starts 10 pixels after the text, at half the
    // ascent above the baseline, and stops 24 pixels from the right edge.
    const int baseline = caption.top + captionMetrics.ascent() + 2;
    p.setFont(captionFont);
    p.setPen(kCaptionColour);
    p.drawText(QPoint(24, baseline), caption.text);
    const int ruleX = 24 + captionMetrics.horizontalAdvance(caption.text) + 10;
    const int ruleY = baseline - captionMetrics.ascent() / 2;
    p.setPen(QPen(kRuleColour, 1));
    p.drawLine(ruleX, ruleY, d.size.width() - 24, ruleY);
  }

  for (const AboutLink &link : d.links) {
    // This centres the font's line height in the area. For top 200, height 30, metrics height 20
    // and ascent 16, the baseline is 200 + 5 + 16 = 221.
    const int baseline =
        link.area.top() + (link.area.height() - linkMetrics.height()) / 2 + linkMetrics.ascent();
    p.setFont(linkFont);
    p.setPen(kLabelColour);
    p.drawText(QPoint(kLabelRight - linkMetrics.horizontalAdvance(link.label), baseline), link.label);
    QFont underlined = linkFont;
    underlined.setUnderline(true);
    p.setFont(underlined);
    p.setPen(kLinkColour);
    p.drawText(QPoint(link.area.left() + kLinkPadding, baseline), link.text);
  }

  p.setPen(QPen(kRuleColour, 1));
  p.drawLine(24, kFooterRule, d.size.width() - 24, kFooterRule);
  p.setPen(kFooterColour);
  p.setFont(Font(d.fontFamily, 13));
  // The footer's rectangle runs from 8 pixels below the rule to 8 pixels above the image's bottom.
  p.drawText(QRect(0, kFooterRule + 8, d.size.width(), d.size.height() - kFooterRule - 16), Qt::AlignCenter,
             d.footer);
  // Ending the painter before returning finishes all drawing into the image.
  p.end();
  return image;
}

}  // namespace qm

/*
 * Parses the INI-style about description into an AboutDescription, finds which link or hand-cursor
 * area holds a point, and converts the carried picture between its LZHUF-stored BMP form and a
 * QImage. Parsing runs in two passes. SplitSections turns the text into named sections with
 * lower-cased keys. ParseAboutDescription then looks up the fixed sections by name and walks the
 * numbered Caption, Link and Hand sections through ForNumbered, stopping at the first failure with
 * its message in error. AboutLinkAt and AboutHandCursorAt search only the areas that passed these
 * checks.
 */
#include "about/AboutPicture.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <map>

#include "resources/Lzhuf.h"

namespace qm {

namespace {

// The picture is 489 x 458 x 3 bytes and a header; anything far beyond is not our picture.
constexpr uint32_t kMaxBitmapBytes = 4u << 20;

// One bracketed block of the description and the line of its header. Keys are lower-cased when
// stored and when looked up, so "title" and "Title" are the same key. Value gives an empty string
// for a missing key, so callers that use Value cannot tell a missing key from an empty one.
struct Section {
  QString name;
  int line = 0;
  std::map<QString, QString> values;  // keys in lower case
  std::map<QString, int> lines;       // line of each key, for messages

  QString Value(const char *key) const {
    const auto it = values.find(QString::fromLatin1(key).toLower());
    return it == values.end() ? QString() : it->second;
  }
  bool Has(const char *key) const { return values.count(QString::fromLatin1(key).toLower()) != 0; }
};

// Always returns false, so a bool function can end with return Fail(...); the message is stored
// only when a destination is given.
bool Fail(QString *error, const QString &text) {
  if (error) *error = text;
  return false;
}

// Lines are split on '\n' only; trimming removes a trailing '\r'. A key repeated within a section
// keeps its last value and line. The first bad line ends the whole parse with nullopt.
std::optional<std::vector<Section>> SplitSections(const QByteArray &text, QString *error) {
  QString all = QString::fromUtf8(text);
  if (all.startsWith(QChar(0xFEFF))) all.remove(0, 1);
  std::vector<Section> sections;
  const QStringList lines = all.split(u'\n');
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const int number = static_cast<int>(i + 1);
    const QString line = lines[i].trimmed();
    if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#')) continue;
    if (line.startsWith(u'[')) {
      if (!line.endsWith(u']')) {
        Fail(error, QStringLiteral("line %1: a section header must end with ]").arg(number));
        return std::nullopt;
      }
      // The name is trimmed inside the brackets, so "[ Link1 ]" names Link1. The duplicate test
      // ignores case, so [link1] after [Link1] is refused.
      const QString name = line.mid(1, line.size() - 2).trimmed();
      for (const Section &s : sections) {
        if (s.name.compare(name, Qt::CaseInsensitive) == 0) {
          Fail(error, QStringLiteral("line %1: section [%2] appears twice").arg(number).arg(name));
          return std::nullopt;
        }
      }
      sections.push_back({name, number, {}, {}});
      continue;
    }
    const qsizetype equals = line.indexOf(u'=');
    // Catches both a line with no '=' (index -1) and one that starts with '=' (an empty key, index
    // 0).
    if (equals <= 0) {
      Fail(error, QStringLiteral("line %1: expected key=value").arg(number));
      return std::nullopt;
    }
    if (sections.empty()) {
      Fail(error, QStringLiteral("line %1: key outside any section").arg(number));
      return std::nullopt;
    }
    // Only the first '=' splits, so "Text=a=b" gives key "text" and value "a=b".
    const QString key = line.left(equals).trimmed().toLower();
    sections.back().values[key] = line.mid(equals + 1).trimmed();
    sections.back().lines[key] = number;
  }
  return sections;
}

// The first section whose name matches regardless of case, as a pointer into the vector, or
// nullptr.
const Section *Find(const std::vector<Section> &sections, const QString &name) {
  for (const Section &s : sections)
    if (s.name.compare(name, Qt::CaseInsensitive) == 0) return &s;
  return nullptr;
}

// "142-255" -> 142, 255; at most five digits each, so nothing can overflow.
bool ParseRange(const QString &text, int &low, int &high) {
  // No sign is accepted, so both bounds are at least 0. "142 - 255" matches; "255-142" matches the
  // pattern but fails low <= high.
  static const QRegularExpression pattern(QStringLiteral("^(\\d{1,5})\\s*-\\s*(\\d{1,5})$"));
  const QRegularExpressionMatch m = pattern.match(text);
  if (!m.hasMatch()) return false;
  low = m.captured(1).toInt();
  high = m.captured(2).toInt();
  return low <= high;
}

// The rectangle of a section's X and Y ranges, which must lie inside the picture.
bool ParseArea(const Section &s, QSize size, QRect &area, QString *error) {
  int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  if (!ParseRange(s.Value("X"), x0, x1) || !ParseRange(s.Value("Y"), y0, y1))
    return Fail(
        error,
        QStringLiteral("[%1] (line %2): X and Y must be ranges such as 142-255").arg(s.name).arg(s.line));
  // Built from two corner points, so both bounds are inclusive: X=142-255 gives a width of 114.
  area = QRect(QPoint(x0, y0), QPoint(x1, y1));
  // Only the upper bounds need testing, since the ranges are non-negative and ordered. For a
  // 489-wide picture, x1 = 488 passes and x1 = 489 fails.
  if (x1 >= size.width() || y1 >= size.height())
    return Fail(error, QStringLiteral("[%1] (line %2): the area leaves the %3 x %4 picture")
                           .arg(s.name)
                           .arg(s.line)
                           .arg(size.width())
                           .arg(size.height()));
  return true;
}

// Visits prefix1, prefix2, ... until a number has no section (true) or each returns false (false).
// A gap ends the walk: with Link1, Link2 and Link4, Link4 is never read.
template <typename Each>
bool ForNumbered(const std::vector<Section> &sections, const char *prefix, Each each) {
  for (int n = 1;; ++n) {
    const Section *s = Find(sections, QString::fromLatin1(prefix) + QString::number(n));
    if (!s) return true;
    if (!each(*s)) return false;
  }
}

}  // namespace

// [Picture] is optional; [Heading] with a non-empty Title is not. Because the three walks are
// joined by &&, links are read only after every caption passes, and hand areas only after every
// link passes.
std::optional<AboutDescription> ParseAboutDescription(const QByteArray &text, QString *error) {
  const std::optional<std::vector<Section>> sections = SplitSections(text, error);
  if (!sections) return std::nullopt;
  AboutDescription d;

  if (const Section *picture = Find(*sections, QStringLiteral("Picture"))) {
    d.fontFamily = picture->Value("Font");
    d.footer = picture->Value("Footer");
  }
  const Section *heading = Find(*sections, QStringLiteral("Heading"));
  if (!heading || heading->Value("Title").isEmpty()) {
    Fail(error, QStringLiteral("[Heading] with a Title is missing"));
    return std::nullopt;
  }
  d.title = heading->Value("Title");
  d.subtitle = heading->Value("Subtitle");
  d.edition = heading->Value("Edition");

  const bool ok =
      ForNumbered(
          *sections, "Caption",
          [&](const Section &s) {
            bool number = false;
            // Top must be a whole number from 0 to height - 1, that is 0 to 457 for the default
            // size.
            const int top = s.Value("Top").toInt(&number);
            if (!number || top < 0 || top >= d.size.height())
              return Fail(
                  error,
                  QStringLiteral("[%1] (line %2): Top must be a row of the picture").arg(s.name).arg(s.line));
            d.captions.push_back({s.Value("Text"), top});
            return true;
          }) &&
      ForNumbered(
          *sections, "Link",
          [&](const Section &s) {
            AboutLink link;
            if (!ParseArea(s, d.size, link.area, error)) return false;
            link.label = s.Value("Label");
            link.text = s.Value("Text");
            link.target = s.Value("Target");
            if (link.target.isEmpty())
              return Fail(error, QStringLiteral("[%1] (line %2): Target is missing").arg(s.name).arg(s.line));
            // Checking each new link against the earlier ones covers every pair. The rectangles
            // are inclusive, so X=0-10 and X=10-20 on the same rows share column 10 and are
            // refused. Hand areas are not checked against anything.
            for (const AboutLink &other : d.links)
              if (other.area.intersects(link.area))
                return Fail(error, QStringLiteral("[%1] (line %2): the area overlaps an earlier link area")
                                       .arg(s.name)
                                       .arg(s.line));
            d.links.push_back(link);
            return true;
          }) &&
      ForNumbered(*sections, "Hand", [&](const Section &s) {
        QRect area;
        if (!ParseArea(s, d.size, area, error)) return false;
        d.handAreas.push_back(area);
        return true;
      });
  if (!ok) return std::nullopt;
  // Captions and hand areas may be absent; at least one link is required.
  if (d.links.empty()) {
    Fail(error, QStringLiteral("no [Link1] section"));
    return std::nullopt;
  }
  return d;
}

// Returns the first match. Link areas never overlap, so at most one can match. The right and
// bottom edges count as inside.
int AboutLinkAt(const AboutDescription &description, QPoint p) {
  for (size_t i = 0; i < description.links.size(); ++i)
    if (description.links[i].area.contains(p)) return static_cast<int>(i);
  return -1;
}

bool AboutHandCursorAt(const AboutDescription &description, QPoint p) {
  return std::any_of(description.handAreas.begin(), description.handAreas.end(),
                     [p](const QRect &area) { return area.contains(p); });
}

// The size announced in the stored stream is checked before any decoding: zero, or more than 4
// MiB, is refused at once. The decoded length must then equal that announcement, and Qt must read
// the bytes as a BMP of the expected size; any failure gives a null image.
QImage DecodeAboutPicture(std::span<const uint8_t> stored, QSize expected) {
  const std::optional<uint32_t> size = LzhufStoredSize(stored);
  if (!size || *size == 0 || *size > kMaxBitmapBytes) return {};
  const std::optional<std::vector<uint8_t>> bitmap = LzhufDecodeBytes(stored);
  if (!bitmap || bitmap->size() != *size) return {};
  QImage image;
  if (!image.loadFromData(bitmap->data(), static_cast<int>(bitmap->size()), "BMP")) return {};
  if (image.size() != expected) return {};
  return image;
}

QByteArray EncodeBmp24(const QImage &source) {
  const QImage image = source.convertToFormat(QImage::Format_RGB888);
  const int width = image.width(), height = image.height();
  // Each row is padded to a multiple of 4 bytes. For the 489-wide picture, 1467 bytes become 1468,
  // so 458 rows take 672,344 bytes.
  const int rowBytes = (width * 3 + 3) & ~3;
  const uint32_t pixelBytes = static_cast<uint32_t>(rowBytes) * static_cast<uint32_t>(height);
  QByteArray out;
  out.reserve(static_cast<qsizetype>(54 + pixelBytes));
  auto put16 = [&out](uint32_t v) {
    out.append(static_cast<char>(v & 0xFF));
    out.append(static_cast<char>((v >> 8) & 0xFF));
  };
  auto put32 = [&](uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  // File header, then the 40-byte information header: no compression, 96 dpi.
  out.append("BM", 2);
  // The total file size: 54 header bytes (14 for the file header, 40 for the information header)
  // plus the pixels, which gives 672,398 for the about picture.
  put32(54 + pixelBytes);
  put32(0);
  // The offset of the pixel data, which follows directly after the two headers.
  put32(54);
  put32(40);
  put32(static_cast<uint32_t>(width));
  put32(static_cast<uint32_t>(height));  // positive: rows stored bottom-up
  // One plane, 24 bits per pixel.
  put16(1);
  put16(24);
  put32(0);
  put32(pixelBytes);
  // 3780 pixels per metre, horizontally and vertically.
  put32(3780);
  put32(3780);
  // Colours used and important colours are both 0, since a 24-bit image has no palette.
  put32(0);
  put32(0);
  for (int y = height - 1; y >= 0; --y) {
    const uchar *row = image.constScanLine(y);
    for (int x = 0; x < width; ++x) {
      // RGB888 holds R, G, B for each pixel; BMP expects B, G, R, so the bytes are written in
      // reverse order.
      out.append(static_cast<char>(row[3 * x + 2]));
      out.append(static_cast<char>(row[3 * x + 1]));
      out.append(static_cast<char>(row[3 * x]));
    }
    for (int pad = width * 3; pad < rowBytes; ++pad) out.append('\0');
  }
  return out;
}

}  // namespace qm

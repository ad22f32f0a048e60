#include "ManualPdf.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QUrl>
#include <optional>
#include <set>
#include <vector>

namespace qmdocs {

namespace {

constexpr int kDpi = 300;
constexpr double kMarginMm = 20.0;        // left and right
constexpr double kTopMarginMm = 24.0;     // leaves room for the running head
constexpr double kBottomMarginMm = 22.0;  // and for the page number
constexpr int kMaxLayoutPasses = 12;
constexpr double kSliver = 2.0;  // dots

double MmToDots(double mm) {
  return mm / 25.4 * kDpi;
}

QFont BodyFont(double points) {
  QFont font;
  font.setFamilies({QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Noto Sans CJK SC"),
                    QStringLiteral("Microsoft YaHei"), QStringLiteral("SimSun")});
  font.setPointSizeF(points);
  return font;
}

struct Chapter {
  QString title;
  int page = 0;  // 1-based
};

QString PlainText(QString html) {
  static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
  html.remove(tags);
  QTextDocument converter;
  converter.setHtml(html);  // resolves entities such as &amp;
  return converter.toPlainText().simplified();
}

std::vector<Chapter> FindChapters(const QString &html) {
  static const QRegularExpression h1(
      QStringLiteral("<h1[^>]*>(.*?)</h1>"),
      QRegularExpression::DotMatchesEverythingOption | QRegularExpression::CaseInsensitiveOption);
  std::vector<Chapter> chapters;
  for (auto it = h1.globalMatch(html); it.hasNext();)
    chapters.push_back({PlainText(it.next().captured(1)), 0});
  return chapters;
}

QString TocHtml(const std::vector<Chapter> &chapters) {
  QString rows;
  for (const Chapter &c : chapters)
    rows += QStringLiteral(
                "<tr><td class=\"toc-title\">%1</td><td class=\"toc-page\" align=\"right\">%2</td></tr>")
                .arg(c.title.toHtmlEscaped())
                .arg(c.page);
  return QStringLiteral("<table class=\"toc\" width=\"100%\" cellspacing=\"0\" cellpadding=\"5\">%1</table>")
      .arg(rows);
}

// Loads every image the source names into the document (cropped where asked) and gives each
// <img> that has only a width the height that keeps the picture's proportions, so that the space
// laid out for it is the space it takes.
std::optional<QString> LoadImages(QTextDocument &doc, const QString &html, const QStringList &folders,
                                  QString &error) {
  static const QRegularExpression img(QStringLiteral("<img\\b[^>]*>"),
                                      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression src(QStringLiteral("\\bsrc=\"([^\"]+)\""),
                                      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression width(QStringLiteral("\\bwidth=\"(\\d{1,5})\""),
                                        QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression height(QStringLiteral("\\bheight="),
                                         QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression crop(QStringLiteral("^crop=(\\d{1,5}),(\\d{1,5}),(\\d{1,5}),(\\d{1,5})$"));
  QString out;
  qsizetype copied = 0;
  for (auto it = img.globalMatch(html); it.hasNext();) {
    const QRegularExpressionMatch tag = it.next();
    const QString name = src.match(tag.captured()).captured(1);
    if (name.isEmpty()) {
      error = QStringLiteral("%1 has no src").arg(tag.captured());
      return std::nullopt;
    }
    const qsizetype hash = name.indexOf(u'#');
    const QString file = hash < 0 ? name : name.left(hash);
    QImage image;
    for (const QString &folder : folders) {
      const QString path = QDir(folder).filePath(file);
      if (QFileInfo(path).isFile() && image.load(path)) break;
    }
    if (image.isNull()) {
      error = QStringLiteral("image %1 not found in %2").arg(file, folders.join(QStringLiteral(", ")));
      return std::nullopt;
    }
    if (hash >= 0) {
      const QRegularExpressionMatch m = crop.match(name.mid(hash + 1));
      const QRect rect = m.hasMatch() ? QRect(m.captured(1).toInt(), m.captured(2).toInt(),
                                              m.captured(3).toInt(), m.captured(4).toInt())
                                      : QRect();
      if (rect.isEmpty() || !image.rect().contains(rect)) {
        error = QStringLiteral("%1: expected #crop=X,Y,W,H inside the %2 x %3 image")
                    .arg(name)
                    .arg(image.width())
                    .arg(image.height());
        return std::nullopt;
      }
      image = image.copy(rect);
    }
    doc.addResource(QTextDocument::ImageResource, QUrl(name), image);

    QString rewritten = tag.captured();
    const QRegularExpressionMatch w = width.match(rewritten);
    if (w.hasMatch() && !height.match(rewritten).hasMatch()) {
      const int h = qRound(w.captured(1).toDouble() * image.height() / image.width());
      rewritten.insert(rewritten.size() - 1, QStringLiteral(" height=\"%1\"").arg(h));
    }
    out += html.mid(copied, tag.capturedStart() - copied) + rewritten;
    copied = tag.capturedEnd();
  }
  return out + html.mid(copied);
}

// The page (0-based) that shows the block's first line. A line that does not fit at the foot of a
// page is moved to the next one while its block stays where it began, so the line decides. A
// block that starts a page starts exactly at the page's top, which rounding may put a hair above.
int PageOf(QAbstractTextDocumentLayout *layout, const QTextBlock &block, double bodyHeight) {
  double top = layout->blockBoundingRect(block).top();
  if (const QTextLayout *lines = block.layout(); lines && lines->lineCount() > 0) top += lines->lineAt(0).y();
  return static_cast<int>((top + 0.5) / bodyHeight);
}

// Section headings (<h2>, <h3>, counted in document order) that end up alone at the foot of a
// page: they are to start the next page instead.
std::set<int> LoneHeadings(QTextDocument &doc, double bodyHeight) {
  std::set<int> lone;
  QAbstractTextDocumentLayout *layout = doc.documentLayout();
  int index = 0;
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    const int level = block.blockFormat().headingLevel();
    if (level != 2 && level != 3) continue;
    const QTextBlock next = block.next();
    if (next.isValid() && PageOf(layout, block, bodyHeight) != PageOf(layout, next, bodyHeight))
      lone.insert(index);
    ++index;
  }
  return lone;
}

// The source with a page break before each heading in breaks.
QString BreakBefore(const QString &html, const std::set<int> &breaks) {
  static const QRegularExpression heading(QStringLiteral("<h[23]\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
  QString out;
  qsizetype copied = 0;
  int index = 0;
  for (auto it = heading.globalMatch(html); it.hasNext(); ++index) {
    const QRegularExpressionMatch m = it.next();
    if (!breaks.count(index)) continue;
    out +=
        html.mid(copied, m.capturedEnd() - copied) + QStringLiteral(" style=\"page-break-before: always\"");
    copied = m.capturedEnd();
  }
  return out + html.mid(copied);
}

// The page (1-based) on which each chapter starts.
std::vector<int> ChapterPages(QTextDocument &doc, double bodyHeight) {
  std::vector<int> pages;
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
    if (block.blockFormat().headingLevel() == 1)
      pages.push_back(PageOf(doc.documentLayout(), block, bodyHeight) + 1);
  return pages;
}

}  // namespace

bool BuildManualPdf(const ManualOptions &options, QString &error) {
  QFile file(options.source);
  if (!file.open(QIODevice::ReadOnly)) {
    error = QStringLiteral("cannot read %1").arg(options.source);
    return false;
  }
  QString source = QString::fromUtf8(file.readAll());
  source.replace(QStringLiteral("{version}"), options.version);
  std::vector<Chapter> chapters = FindChapters(source);
  if (chapters.empty()) {
    error = QStringLiteral("%1 has no <h1> chapter").arg(options.source);
    return false;
  }

  // Written to a temporary file that replaces the output only when complete.
  QSaveFile out(options.output);
  if (!out.open(QIODevice::WriteOnly)) {
    error = QStringLiteral("cannot write %1").arg(options.output);
    return false;
  }
  QPdfWriter writer(&out);
  writer.setResolution(kDpi);
  writer.setPageSize(QPageSize(QPageSize::A4));
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  writer.setTitle(options.title);
  writer.setCreator(QStringLiteral("qm738-docs"));

  const QSizeF page(writer.width(), writer.height());
  const QRectF body(MmToDots(kMarginMm), MmToDots(kTopMarginMm), page.width() - 2 * MmToDots(kMarginMm),
                    page.height() - MmToDots(kTopMarginMm) - MmToDots(kBottomMarginMm));

  QTextDocument doc;
  // Laid out for the PDF's resolution: point sizes become dots, images are scaled from screen
  // pixels to the same physical size.
  doc.documentLayout()->setPaintDevice(&writer);
  doc.setDefaultFont(BodyFont(10.5));
  doc.setDocumentMargin(0);
  const std::optional<QString> withImages = LoadImages(doc, source, options.imageFolders, error);
  if (!withImages) return false;
  source = *withImages;

  // The table of contents needs the pages, which need the layout, and a heading moved to the next
  // page moves everything after it: lay out afresh until nothing changes.
  std::vector<int> pages;
  std::set<int> breaks;
  for (int pass = 0;; ++pass) {
    QString html = BreakBefore(source, breaks);
    html.replace(QStringLiteral("<!--toc-->"), TocHtml(chapters));
    doc.setHtml(html);
    doc.setPageSize(body.size());
    const std::vector<int> found = ChapterPages(doc, body.height());
    if (found.size() != chapters.size()) {
      error = QStringLiteral("%1 chapters in the source, %2 laid out").arg(chapters.size()).arg(found.size());
      return false;
    }
    const std::set<int> lone = LoneHeadings(doc, body.height());
    const size_t breakCount = breaks.size();
    breaks.insert(lone.begin(), lone.end());
    if (found == pages && breaks.size() == breakCount) break;
    if (pass == kMaxLayoutPasses) {
      error = QStringLiteral("the page layout does not settle");
      return false;
    }
    pages = found;
    for (size_t i = 0; i < chapters.size(); ++i) chapters[i].page = pages[i];
  }

  QPainter painter;
  if (!painter.begin(&writer)) {
    error = QStringLiteral("cannot write %1").arg(options.output);
    return false;
  }
  const int pageCount = doc.pageCount();
  if (const QTextLayout *last = doc.lastBlock().layout(); !last || last->lineCount() == 0) {
    error = QStringLiteral("the layout stopped before the end of the manual");
    return false;
  }
  size_t chapter = 0;
  for (int i = 0; i < pageCount; ++i) {
    if (i > 0) writer.newPage();
    while (chapter + 1 < chapters.size() && chapters[chapter + 1].page <= i + 1) ++chapter;

    painter.save();
    painter.translate(body.left(), body.top() - i * body.height());
    QAbstractTextDocumentLayout::PaintContext context;
    // The page's slice of the document, a hair higher than its place: what was moved to the next
    // page may start a rounding error above the boundary and must not show as a sliver here.
    context.clip = QRectF(0, i * body.height() - kSliver, body.width(), body.height());
    painter.setClipRect(context.clip);
    doc.documentLayout()->draw(&painter, context);
    painter.restore();

    painter.setFont(BodyFont(8.5));
    painter.setPen(QColor(0x55, 0x60, 0x70));
    if (i > 0 && chapters[chapter].page <= i + 1) {
      const QRectF head(body.left(), MmToDots(10), body.width(), MmToDots(7));
      painter.drawText(head, Qt::AlignLeft | Qt::AlignBottom, options.title);
      painter.drawText(head, Qt::AlignRight | Qt::AlignBottom, chapters[chapter].title);
      painter.setPen(QPen(QColor(0xb0, 0xbc, 0xcc), MmToDots(0.2)));
      painter.drawLine(QPointF(body.left(), MmToDots(18)), QPointF(body.right(), MmToDots(18)));
      painter.setPen(QColor(0x55, 0x60, 0x70));
    }
    const QRectF foot(body.left(), page.height() - MmToDots(15), body.width(), MmToDots(6));
    painter.drawText(foot, Qt::AlignHCenter | Qt::AlignVCenter, QString::number(i + 1));
  }
  if (!painter.end() || !out.commit()) {
    error = QStringLiteral("cannot write %1").arg(options.output);
    return false;
  }
  return true;
}

}  // namespace qmdocs
